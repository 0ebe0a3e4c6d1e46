#pragma once
// The request parser: one command text, as it arrives on any transport with its framing
// removed, read into what the device server acts on. Pure and total: any bytes give a
// Request, malformed ones a kind with `wellFormed` false or Unknown.

#include "tools/dsemu/mac.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dsemu {

enum class RequestKind {
    Empty,          // nothing at all: ignored
    Status,         // "X"
    Select,         // "W" MAC
    Login,          // "L" password
    Logout,         // "O"
    Reboot,         // "E"
    Initialize,     // "I"
    SwitchToLoader, // "N"
    Version,        // "V"
    Identification, // "H"
    Buzz,           // "B"
    ChangeIp,       // "A" MAC "/" password "/" IP
    RoutingStatus,  // "U"
    GetSetting,     // "G" name
    SetSetting,     // "S" name value
    LoaderReset,    // "Q"
    FirmwareBlock,  // "D" index(2, big-endian) data(128)
    Commit,         // "T"
    OnFly,          // "P" command: three-character name and an optional decimal value
    Connect,        // "C": a converter connects to its destination now
    Unknown,
};

// Setting names are always two characters: "S" carries the name and the value without a
// separator.
constexpr std::size_t kSettingNameLength = 2;
constexpr std::size_t kFirmwareBlockSize = 128;
// "D", two index bytes and one block.
constexpr std::size_t kFirmwareRequestSize = 3 + kFirmwareBlockSize;
// Longest request taken at all; a longer one is dropped unanswered, as a device with a fixed
// receive buffer would.
constexpr std::size_t kMaxRequestSize = 300;

struct Request {
    RequestKind kind = RequestKind::Empty;
    // False when the command letter is known but its text does not parse.
    bool wellFormed = true;
    // The hexadecimal number of an asynchronous "|<hex>" suffix, echoed on the reply.
    std::optional<std::string> sequence;

    std::string name;               // GetSetting, SetSetting, OnFly ("PBR", "PG2", ...)
    std::string value;              // SetSetting value text
    std::optional<long> number;     // OnFly value, when one was given
    std::optional<MacAddress> mac;  // Select, ChangeIp
    std::string password;           // Login, ChangeIp
    std::string address;            // ChangeIp: the new IP text
    std::uint16_t blockIndex = 0;   // FirmwareBlock
    std::vector<std::uint8_t> data; // FirmwareBlock
};

Request ParseRequest(std::span<const std::uint8_t> bytes);

// Splits "text|<hex>" into the text and the hexadecimal digits (1 to 8, either case) after the
// last bar; without such a suffix the text is returned whole.
std::string_view SplitSequence(std::string_view text, std::optional<std::string>& sequence);

} // namespace dsemu
