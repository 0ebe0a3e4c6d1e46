// The ring-0 DCB as the port driver reads it: the fields each action-mask bit takes, and the
// command values of its rates, parities, byte sizes and flow control.

#include "driver/core/onfly/onfly_commands.h"
#include "driver9x/mirel9x/dcb_translation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace mirel9x_test {
namespace {

// One action-mask bit and the byte span, as offset and size within _DCB, of the only field that
// bit may copy; the name appears only in failure messages.
struct FieldCase {
    const char* name;
    ULONG bit;
    std::size_t offset;
    std::size_t size;
};

// The field name is stringized and its offset and size come from the struct itself, so a row
// always matches the real _DCB layout.
#define DCB_FIELD(bit, field)                                                                      \
    { #field, bit, offsetof(_DCB, field), sizeof(_DCB::field) }
constexpr FieldCase kFields[] = {
    DCB_FIELD(fBaudRate, BaudRate),     DCB_FIELD(fBitMask, BitMask),
    DCB_FIELD(fXonLim, XonLim),         DCB_FIELD(fXoffLim, XoffLim),
    DCB_FIELD(fByteSize, ByteSize),     DCB_FIELD(fbParity, Parity),
    DCB_FIELD(fStopBits, StopBits),     DCB_FIELD(fXonChar, XonChar),
    DCB_FIELD(fXoffChar, XoffChar),     DCB_FIELD(fErrorChar, ErrorChar),
    DCB_FIELD(fEofChar, EofChar),       DCB_FIELD(fEvtChar1, EvtChar1),
    DCB_FIELD(fEvtChar2, EvtChar2),     DCB_FIELD(fRlsTimeout, RlsTimeout),
    DCB_FIELD(fCtsTimeout, CtsTimeout), DCB_FIELD(fDsrTimeout, DsrTimeout),
    DCB_FIELD(fTxDelay, TxDelay),
};
#undef DCB_FIELD

// Two DCBs that differ in every byte.
void Fill(_DCB& dcb, unsigned char start) {
    // Byte i becomes start + i, wrapping at 256; with the starts 0x01 and 0x80 used below, the two
    // DCBs differ by 0x7F at every index, so any equal byte must have been copied.
    auto* bytes = reinterpret_cast<unsigned char*>(&dcb);
    for (std::size_t i = 0; i < sizeof(dcb); ++i)
        bytes[i] = static_cast<unsigned char>(start + i);
}

// Which bytes of `current` came from `given`.
std::string Taken(const _DCB& current, const _DCB& given) {
    // Gives one character per DCB byte: 'x' where current equals given, '-' elsewhere; for
    // example, a four-byte field at offset 8 shows as eight dashes, then "xxxx", then dashes.
    std::string taken(sizeof(_DCB), '-');
    for (std::size_t i = 0; i < sizeof(_DCB); ++i)
        if (reinterpret_cast<const unsigned char*>(&current)[i] ==
            reinterpret_cast<const unsigned char*>(&given)[i])
            taken[i] = 'x';
    return taken;
}

TEST(DcbTranslation, EachActionMaskBitTakesItsFieldOnly) {
    _DCB given;
    Fill(given, 0x80);
    for (const FieldCase& c : kFields) {
        _DCB current;
        Fill(current, 0x01);
        // Copies into current only the fields that the mask selects from given; current starts
        // fresh for each row, so each check sees one bit alone.
        TakeDcbFields(current, given, c.bit);
        std::string expected(sizeof(_DCB), '-');
        // The expected pattern has 'x' over exactly the field's c.size bytes at c.offset and '-'
        // everywhere else.
        expected.replace(c.offset, c.size, c.size, 'x');
        EXPECT_EQ(Taken(current, given), expected) << c.name;
    }
    // Together the bits take every field; the length and the reserved bytes stay.
    _DCB current;
    Fill(current, 0x01);
    TakeDcbFields(current, given, fAllDcbFields);
    std::string all = Taken(current, given);
    EXPECT_EQ(all.substr(offsetof(_DCB, DCBLength), 4), "----");
    EXPECT_EQ(all.substr(offsetof(_DCB, wReserved), 2), "--");
    EXPECT_EQ(all[offsetof(_DCB, bReserved)], '-');
    // The seven bytes left out are DCBLength (4), wReserved (2) and bReserved (1); the count shows
    // that every other byte, including any padding, was copied.
    EXPECT_EQ(std::count(all.begin(), all.end(), 'x'), static_cast<long>(sizeof(_DCB) - 7));
    Fill(current, 0x01);
    // A mask of zero must leave every byte of current untouched.
    TakeDcbFields(current, given, 0);
    EXPECT_EQ(Taken(current, given), std::string(sizeof(_DCB), '-'));
}

struct ValueCase {
    ULONG input;
    std::int32_t expected;
};

TEST(DcbTranslation, RatesAndBaudRateIndexesGiveTheirCommandValues) {
    // A plain rate and its CBR_ index give the same command value, and the values do not follow
    // the order of the rates; any rate or index with no command value gives kNoCommandValue.
    constexpr ValueCase kCases[] = {
        {1200, 0},
        {CBR_1200, 0},
        {2400, 1},
        {CBR_2400, 1},
        {4800, 2},
        {CBR_4800, 2},
        {9600, 3},
        {CBR_9600, 3},
        {19200, 4},
        {CBR_19200, 4},
        {38400, 5},
        {CBR_38400, 5},
        {57600, 6},
        {115200, 7},
        {150, 8},
        {300, 9},
        {CBR_300, 9},
        {600, 10},
        {CBR_600, 10},
        {28800, 11},
        // Rates and indexes the device server has no value for.
        {14400, kNoCommandValue},
        {CBR_14400, kNoCommandValue},
        {110, kNoCommandValue},
        {CBR_110, kNoCommandValue},
        {0, kNoCommandValue},
        {9601, kNoCommandValue},
        {0xFF19, kNoCommandValue},
        {0xFFFFFFFF, kNoCommandValue},
    };
    // std::hex makes a failure print the input in hex, which is easier to read for CBR_ indexes.
    for (const ValueCase& c : kCases)
        EXPECT_EQ(DcbBaudToIndex(c.input), c.expected) << std::hex << c.input;
}

TEST(DcbTranslation, BaudRateIndexesStandForTheirRates) {
    constexpr ValueCase kCases[] = {
        {CBR_110, 110},     {CBR_300, 300},     {CBR_600, 600},   {CBR_1200, 1200},
        {CBR_2400, 2400},   {CBR_4800, 4800},   {CBR_9600, 9600}, {CBR_14400, 14400},
        {CBR_19200, 19200}, {CBR_38400, 38400}, {57600, 57600},   {0xFF19, 0xFF19},
    };
    // Indexes map back to their rates, while the plain 57600 and 0xFF19 rows show that a value
    // that is not an index comes back unchanged.
    for (const ValueCase& c : kCases)
        EXPECT_EQ(DcbBaudRate(c.input), static_cast<ULONG>(c.expected)) << std::hex << c.input;
}

TEST(DcbTranslation, ParityByteSizeAndFlowGiveTheirCodes) {
    constexpr ValueCase kParities[] = {
        {0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 4}, {5, kNoCommandValue}, {0xFF, kNoCommandValue}};
    // Parity codes 1 and 2 swap, 0, 3 and 4 keep their value, and anything above 4 has no code.
    for (const ValueCase& c : kParities)
        EXPECT_EQ(DcbParityToCode(static_cast<UCHAR>(c.input)), c.expected) << c.input;
    constexpr ValueCase kByteSizes[] = {{7, 0},
                                        {8, 1},
                                        {5, kNoCommandValue},
                                        {6, kNoCommandValue},
                                        {0, kNoCommandValue},
                                        {9, kNoCommandValue}};
    // Only 7- and 8-bit bytes have codes, 0 and 1; 5, 6 and any other size give kNoCommandValue.
    for (const ValueCase& c : kByteSizes)
        EXPECT_EQ(DcbByteSizeToCode(static_cast<UCHAR>(c.input)), c.expected) << c.input;
    // Only RTS flow control counts; other flow bits are not the device server's.
    constexpr ValueCase kFlows[] = {{DCB_RTS_FLOW, 1},
                                    {0, 0},
                                    {DCB_DTR_FLOW | DCB_OUTX_CTS_FLOW | DCB_OUTX | DCB_INX, 0},
                                    {~DCB_RTS_FLOW, 0},
                                    {0xFFFFFFFF, 1}};
    // The code depends only on the DCB_RTS_FLOW bit: 0xFFFFFFFF contains it and gives 1, while
    // ~DCB_RTS_FLOW sets every other bit and gives 0.
    for (const ValueCase& c : kFlows)
        EXPECT_EQ(DcbFlowToCode(c.input), c.expected) << std::hex << c.input;
}

} // namespace
} // namespace mirel9x_test
