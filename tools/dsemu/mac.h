#pragma once
// MAC address text: six decimal numbers joined by dots ("0.1.2.3.4.5"), the form the device
// servers use on the wire.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dsemu {

using MacAddress = std::array<std::uint8_t, 6>;

struct MacReading {
    MacAddress mac{};
    std::size_t length = 0; // characters consumed
};

// Reads six dot-separated decimal numbers at the start of `text` the way the tools do:
// white space before a number and a sign are allowed, each number keeps its low byte, and any
// text may follow. Fewer than six numbers give nothing.
std::optional<MacReading> ReadMac(std::string_view text);
// The whole text must be a MAC with numbers 0-255 (for configuration).
std::optional<MacAddress> ParseMacStrict(std::string_view text);
std::string FormatMac(const MacAddress& mac);
// The MAC a device server started without one takes: 0.1 and the four numbers of its IP
// address ("0.1.127.0.0.9"), so that device servers on distinct addresses never share one.
// An IP that is no dotted address gives the fixed "0.1.2.3.4.5".
std::string MacFromAddress(const std::string& ip);

} // namespace dsemu
