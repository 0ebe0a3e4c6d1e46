/*
 * Translates the port's serial settings into the values and text of on-the-fly commands, and reads
 * the device server's replies back into a letter, a number and a port status. Each function is a
 * separate mapping with no shared state, and kNoCommandValue marks a setting that has no command
 * value.
 */
#include "driver/core/onfly/onfly_commands.h"

#include "driver/core/decimal_text.h"
#include "driver/core/port_core.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::array<const char*, 9> kCommandNames = {"PBR", "PPR", "PBB", "PFC", "PG2",
                                                      "PS3", "PG4", "PS5", "PNB"};

} // namespace

const char* OnFlyCommandName(std::uint32_t command) {
    // Command numbers start at 1: 1 gives the first name and 9 the last, while 0 and anything
    // above 9 give null.
    if (command < 1 || command > kCommandNames.size())
        return nullptr;
    return kCommandNames[command - 1];
}

std::int32_t BaudRateIndex(std::uint32_t baudRate) {
    // A setting matches an entry either by its rate or by the entry's nonzero bit value, and the
    // first match wins.
    for (std::size_t i = 0; i < kBaudRateTable.size(); ++i)
        if (kBaudRateTable[i].rate == baudRate ||
            (kBaudRateTable[i].bit != 0 && kBaudRateTable[i].bit == baudRate))
            return static_cast<std::int32_t>(i);
    return kNoCommandValue;
}

std::int32_t ParityCode(std::uint32_t parity) {
    // The device server numbers even before odd; the serial interface and the DCB number odd
    // first.
    constexpr std::array<std::int32_t, 5> kCodes = {0, 2, 1, 3, 4};
    // For example, parity 1 gives code 2 and parity 2 gives code 1; parity 5 and above have no
    // code.
    return parity < kCodes.size() ? kCodes[parity] : kNoCommandValue;
}

std::int32_t DataBitsCode(std::uint32_t wordLength) {
    if (wordLength == 7)
        return 0;
    if (wordLength == 8)
        return 1;
    return kNoCommandValue;
}

std::int32_t FlowControlValue(std::uint32_t flowReplace) {
    return (flowReplace & kSerialRtsHandshake) != 0 ? 1 : 0;
}

std::size_t FormatOnFlyText(std::span<char> out, const char* name, std::int32_t value) {
    // snprintf returns the length it would have needed, so a result equal to the buffer size means
    // the NUL did not fit. A three-letter name with 9600 needs eight bytes, and a seven-byte
    // buffer gives 0.
    int length = std::snprintf(out.data(), out.size(), "%s%d", name, value);
    if (length < 0 || static_cast<std::size_t>(length) >= out.size())
        return 0;
    return static_cast<std::size_t>(length);
}

bool ReadOnFlyReply(std::span<const std::uint8_t> bytes, OnFlyReply& reply) {
    if (bytes.empty())
        return false;
    // Only the first kReplyBytesRead bytes count; the first byte is the letter, and the digits
    // after it give the value.
    bytes = bytes.first(std::min(bytes.size(), kReplyBytesRead));
    reply.letter = static_cast<char>(bytes[0]);
    DecimalRead number = ReadDecimal(bytes.subspan(1), 0, BlankSet::CLocale);
    reply.value = number.value;
    reply.hasNumber = number.hasDigits;
    return true;
}

bool ReplyCarriesValue(const OnFlyReply& reply, std::uint32_t command, std::int32_t value) {
    // Replies to the DSR and CTS reads never count as carrying the value.
    if (!reply.hasNumber || command == kCommandReadDsr || command == kCommandReadCts)
        return false;
    // The comparison is unsigned, so a negative value matches the number with the same bit
    // pattern.
    return reply.value == static_cast<std::uint32_t>(value);
}

PortStatus ReplyLetterStatus(char letter) {
    const PortStatusCodes& codes = CoreStatusCodes();
    switch (letter) {
    // Letters are accepted in either case; any letter but A, C or D gives the unsuccessful status.
    case 'A':
    case 'a':
        return codes.success;
    case 'C':
    case 'c':
        return codes.invalidParameter;
    case 'D':
    case 'd':
        return codes.accessDenied;
    default:
        return codes.unsuccessful;
    }
}

std::uint32_t PinReportModemStatus(std::uint32_t value) {
    // DCD is always reported. DSR is added when the value's 4 bit is clear and CTS when its 16 bit
    // is clear, so 4 gives DCD and CTS, and 0 gives all three.
    std::uint32_t status = kModemDcd;
    if ((value & 4) == 0)
        status |= kModemDsr;
    if ((value & 16) == 0)
        status |= kModemCts;
    return status;
}
