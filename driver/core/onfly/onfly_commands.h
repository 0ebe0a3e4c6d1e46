#pragma once
// The serial-settings commands of the device-server protocol ("P" commands) as the port
// drivers send them, their value tables, and the reading of a reply.
//
// Request text: the command name and the value in decimal ("PBR3"). Reply: one status letter,
// then a decimal number; 'A'/'a' success, 'C'/'c' invalid value, 'D'/'d' access denied, 'J'
// (upper case only) an unsolicited pin report, any other letter failure.

#include "driver/core/status_codes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

enum OnFlyCommand : std::uint32_t {
    kCommandBaudRate = 1,    // "PBR": baud-rate index
    kCommandParity = 2,      // "PPR": parity code
    kCommandDataBits = 3,    // "PBB": 7 -> 0, 8 -> 1
    kCommandFlowControl = 4, // "PFC": 1 with RTS handshake
    kCommandReadDsr = 5,     // "PG2": reply 0 means DSR active
    kCommandSetDtr = 6,      // "PS3": 0 on, 1 off
    kCommandReadCts = 7,     // "PG4": reply 0 means CTS active
    kCommandSetRts = 8,      // "PS5": 0 on, 1 off
    kCommandPinReports = 9,  // "PNB": inputs reported in 'J' messages
};

// A command value that has no code in the tables: the command is not sent.
constexpr std::int32_t kNoCommandValue = -1;

// The command's name ("PBR"), or null for a number outside 1 to 9.
const char* OnFlyCommandName(std::uint32_t command);

// The baud-rate indexes of PBR, in index order: each rate with its SERIAL_BAUD_* bit (0: the
// rate has none).
struct BaudRateEntry {
    std::uint32_t rate;
    std::uint32_t bit;
};
inline constexpr std::array<BaudRateEntry, 12> kBaudRateTable = {{
    {1200, 0x40},
    {2400, 0x100},
    {4800, 0x200},
    {9600, 0x800},
    {19200, 0x2000},
    {38400, 0x4000},
    {57600, 0x40000},
    {115200, 0x20000},
    {150, 0x8},
    {300, 0x10},
    {600, 0x20},
    {28800, 0},
}};

// Value tables; kNoCommandValue when the setting has no code.
std::int32_t BaudRateIndex(std::uint32_t baudRate); // a rate or a SERIAL_BAUD_* bit
// The rate of a baud-rate index; 0 for an index outside the table.
inline std::uint32_t BaudRateOfIndex(std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < kBaudRateTable.size()
               ? kBaudRateTable[static_cast<std::size_t>(index)].rate
               : 0;
}
// PPR's code for a parity as the serial interface and the DCB give it (NOPARITY 0, ODDPARITY 1,
// EVENPARITY 2, MARKPARITY 3, SPACEPARITY 4): none 0, even 1, odd 2, mark 3, space 4.
std::int32_t ParityCode(std::uint32_t parity);
std::int32_t DataBitsCode(std::uint32_t wordLength);
std::int32_t FlowControlValue(std::uint32_t flowReplace);
// The DTR and RTS commands' value: 0 on, 1 off.
inline std::int32_t LineValue(bool on) {
    return on ? 0 : 1;
}
// PNB: DSR only with flow control on, DSR and CTS with it off.
constexpr std::int32_t kPinReportsFlowOn = 4;
constexpr std::int32_t kPinReportsFlowOff = 20;

constexpr std::uint32_t kSerialRtsHandshake = 0x80; // SERIAL_HANDFLOW FlowReplace bit

// Formats "%s%d" into `out`; the length, 0 when it does not fit.
std::size_t FormatOnFlyText(std::span<char> out, const char* name, std::int32_t value);

// A reply as the drivers read it: at most the first 16 bytes (the letter and 15 more).
constexpr std::size_t kReplyBytesRead = 16;
struct OnFlyReply {
    char letter = 0;
    std::uint32_t value = 0;
    bool hasNumber = false; // digits followed the letter
    bool IsPinReport() const { return letter == 'J'; }
};
// Reads the letter and the number (after blanks, with an optional sign, up to the first
// non-digit; none gives 0). False for an empty reply.
bool ReadOnFlyReply(std::span<const std::uint8_t> bytes, OnFlyReply& reply);
// The status of a reply letter (not 'J').
PortStatus ReplyLetterStatus(char letter);

// Whether a reply carries the value of a request of `command` with `value`: its number is that
// value, and the command is a setting (a read's reply carries the input's level, not the value
// sent). The protocol asks a device server for a number, not for an echo of the value, so a
// value carried ties a reply to a request only where the device server is known to echo.
bool ReplyCarriesValue(const OnFlyReply& reply, std::uint32_t command, std::int32_t value);

// The modem status that a pin report's value gives: DCD, plus DSR when bit 2 is clear, plus
// CTS when bit 4 is clear.
std::uint32_t PinReportModemStatus(std::uint32_t value);
