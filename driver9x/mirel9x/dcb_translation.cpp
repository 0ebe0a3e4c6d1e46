/*
 * Reads a ring-0 DCB for the port driver: it copies the fields a set-state action mask selects,
 * turns a CBR_* index into its rate, and maps rate, parity, byte size and RTS flow onto
 * device-server command values. Lookups are linear scans of two constant tables, and a value
 * missing from either falls back to the rate itself or to kNoCommandValue.
 */
#include "driver9x/mirel9x/dcb_translation.h"

#include "driver/core/onfly/onfly_commands.h"

namespace {

template <typename Field> void CopyIf(ULONG mask, ULONG bit, Field& to, const Field& from) {
    if ((mask & bit) != 0)
        to = from;
}

// The Windows 3.1 baud-rate indexes with their rates.
struct IndexedRate {
    ULONG index;
    ULONG rate;
};
constexpr IndexedRate kIndexedRates[] = {
    {CBR_110, 110},   {CBR_300, 300},   {CBR_600, 600},     {CBR_1200, 1200},   {CBR_2400, 2400},
    {CBR_4800, 4800}, {CBR_9600, 9600}, {CBR_14400, 14400}, {CBR_19200, 19200}, {CBR_38400, 38400},
};

// The rates the device server has a command value for.
struct RateCommand {
    ULONG rate;
    std::int32_t command;
};
constexpr RateCommand kRateCommands[] = {
    {1200, 0},  {2400, 1},   {4800, 2}, {9600, 3}, {19200, 4}, {38400, 5},
    {57600, 6}, {115200, 7}, {150, 8},  {300, 9},  {600, 10},  {28800, 11},
};

} // namespace

// The fields in action-mask bit order.
void TakeDcbFields(_DCB& current, const _DCB& given, ULONG actionMask) {
    CopyIf(actionMask, fBaudRate, current.BaudRate, given.BaudRate);
    CopyIf(actionMask, fBitMask, current.BitMask, given.BitMask);
    CopyIf(actionMask, fXonLim, current.XonLim, given.XonLim);
    CopyIf(actionMask, fXoffLim, current.XoffLim, given.XoffLim);
    CopyIf(actionMask, fByteSize, current.ByteSize, given.ByteSize);
    CopyIf(actionMask, fbParity, current.Parity, given.Parity);
    CopyIf(actionMask, fStopBits, current.StopBits, given.StopBits);
    CopyIf(actionMask, fXonChar, current.XonChar, given.XonChar);
    CopyIf(actionMask, fXoffChar, current.XoffChar, given.XoffChar);
    CopyIf(actionMask, fErrorChar, current.ErrorChar, given.ErrorChar);
    CopyIf(actionMask, fEofChar, current.EofChar, given.EofChar);
    CopyIf(actionMask, fEvtChar1, current.EvtChar1, given.EvtChar1);
    CopyIf(actionMask, fEvtChar2, current.EvtChar2, given.EvtChar2);
    CopyIf(actionMask, fRlsTimeout, current.RlsTimeout, given.RlsTimeout);
    CopyIf(actionMask, fCtsTimeout, current.CtsTimeout, given.CtsTimeout);
    CopyIf(actionMask, fDsrTimeout, current.DsrTimeout, given.DsrTimeout);
    CopyIf(actionMask, fTxDelay, current.TxDelay, given.TxDelay);
}

ULONG DcbBaudRate(ULONG baudRate) {
    for (const IndexedRate& entry : kIndexedRates)
        if (entry.index == baudRate)
            return entry.rate;
    // A value equal to no index is taken as a rate already and returned unchanged.
    return baudRate;
}

std::int32_t DcbBaudToIndex(ULONG baudRate) {
    // The value is turned into a rate first, so an index and its plain rate reach the same
    // command: CBR_9600 becomes 9600, then 3. A rate absent from kRateCommands, such as 110 or
    // 14400, yields kNoCommandValue.
    ULONG rate = DcbBaudRate(baudRate);
    for (const RateCommand& entry : kRateCommands)
        if (entry.rate == rate)
            return entry.command;
    return kNoCommandValue;
}

std::int32_t DcbParityToCode(UCHAR parity) {
    return ParityCode(parity);
}

std::int32_t DcbByteSizeToCode(UCHAR byteSize) {
    // Only 7 and 8 data bits have codes (0 and 1); 5, 6 or any other size yields kNoCommandValue.
    return byteSize == 7 ? 0 : byteSize == 8 ? 1 : kNoCommandValue;
}

std::int32_t DcbFlowToCode(ULONG bitMask) {
    // Only the RTS flow bit counts: set gives 1 and clear gives 0, and other handshake bits are
    // ignored.
    return (bitMask & DCB_RTS_FLOW) != 0 ? 1 : 0;
}
