/*
 * Drives an open COM port as an application does: SetWordLength fixes the line settings,
 * EchoThrough writes and reads the same number of bytes back, and SevenBitEchoFailures runs both
 * to check how escaped 0xFF bytes return at 7 data bits.
 */
#include "tests/support/serial_session.h"

#include "platform/win32/file.h"

namespace vsp::test {

bool SetWordLength(HANDLE port, BYTE dataBits) {
    DCB dcb{};
    // GetCommState fills the DCB first, so fields not set below keep the port's current values.
    if (!GetCommState(port, &dcb))
        return false;
    dcb.BaudRate = 9600;
    dcb.ByteSize = dataBits;
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
    dcb.StopBits = ONESTOPBIT;
    return SetCommState(port, &dcb) != FALSE;
}

std::string EchoThrough(HANDLE port, const std::string& text) {
    DWORD written = 0;
    if (!WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return "(the write failed)";
    // Only the total constant time-out is set; with the interval and multipliers zero, ReadFile
    // waits up to 10000 ms for the full count and returns whatever arrived by then.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = 10000;
    if (!SetCommTimeouts(port, &timeouts))
        return "(the time-outs were refused)";
    std::string back(text.size(), '\0');
    DWORD read = 0;
    if (!ReadFile(port, back.data(), static_cast<DWORD>(back.size()), &read, nullptr))
        return "(the read failed)";
    // A time-out is not a failure: the string shrinks to the bytes read.
    back.resize(read);
    return back;
}

std::string SevenBitEchoFailures(HANDLE port) {
    if (!SetWordLength(port, 7))
        return "7 data bits were refused";
    // Each 0xFF sent leaves escaped, comes back escaped, and is read as 0x7F.
    struct Echo {
        std::string sent;
        std::string expected;
    };
    const Echo kEchoes[] = {{"\xFF\x41\xFF\xFF", "\x7F\x41\x7F\x7F"}, {"on", "on"}};
    std::string failures;
    for (const Echo& echo : kEchoes) {
        std::string back = EchoThrough(port, echo.sent);
        if (back != echo.expected)
            failures += "\"" + back + "\" came back\n";
    }
    return failures;
}

std::string EscapingModeName(const ::testing::TestParamInfo<std::uint32_t>& info) {
    return info.param == 2 ? "InBand" : "EscapeOnly";
}

} // namespace vsp::test
