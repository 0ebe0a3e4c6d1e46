#pragma once
// The destination address of a port as text, the way every Address property reads and
// writes it: a MAC address (the device server is found by it) or an IPv4 address.

#include "platform/win32/types.h"

#include <array>
#include <string>
#include <string_view>

namespace portman {

constexpr DWORD kLoopbackIp = 0x7F000001; // 127.0.0.1, first octet most significant
constexpr LONG kDefaultDataPort = 1001;

struct DestinationAddress {
    bool macIpMapping = false;
    DWORD ip = kLoopbackIp;
    std::array<BYTE, 6> ethernet{};
    LONG port = kDefaultDataPort;
};

// Six dotted decimal groups (when the text holds a "."), or six groups of one or two
// hexadecimal digits each ended by "-", ":" or the end. On success: MAC-to-IP mapping on,
// the IP 127.0.0.1, the MAC set.
bool ParseMacAddress(std::string_view text, DestinationAddress* address);
// Four dotted decimal groups; groups after the end of the text count as 0 ("1.2" is 1.2.0.0).
// On success: mapping off, the IP set, a zero MAC.
bool ParseIpAddress(std::string_view text, DestinationAddress* address);
// The MAC form, else the IPv4 form; texts of 260 characters or more and every other text are
// refused and leave the address unchanged.
bool ParseAddress(std::string_view text, DestinationAddress* address);
// "00:0a:0b:01:02:03" with mapping on, else "127.0.0.1".
std::string FormatAddress(const DestinationAddress& address);

// The MAC text of the registry: six decimal numbers joined by "." ("0.0.0.0.0.0").
std::string MacRegistryText(const std::array<BYTE, 6>& mac);

} // namespace portman
