#pragma once
// An IPv4 address and port as the port core holds them: host order, the first octet in the
// most significant byte of `ip` (127.0.0.1 is 0x7F000001), as the settings store it. On the
// wire and in monitor records it is a TDI_ADDRESS_IP: port and address in network byte order,
// then 8 zero bytes.

#include "devserver/command_port.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct IpEndpoint {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;

    friend bool operator==(const IpEndpoint&, const IpEndpoint&) = default;
};

constexpr std::size_t kTdiAddressIpLength = 14;
using devserver::kCommandPort;

inline void EncodeTdiAddressIp(const IpEndpoint& endpoint,
                               std::span<std::uint8_t, kTdiAddressIpLength> out) {
    out[0] = static_cast<std::uint8_t>(endpoint.port >> 8);
    out[1] = static_cast<std::uint8_t>(endpoint.port);
    out[2] = static_cast<std::uint8_t>(endpoint.ip >> 24);
    out[3] = static_cast<std::uint8_t>(endpoint.ip >> 16);
    out[4] = static_cast<std::uint8_t>(endpoint.ip >> 8);
    out[5] = static_cast<std::uint8_t>(endpoint.ip);
    for (std::size_t i = 6; i < kTdiAddressIpLength; ++i)
        out[i] = 0;
}

inline std::array<std::uint8_t, kTdiAddressIpLength> TdiAddressIpBytes(const IpEndpoint& endpoint) {
    std::array<std::uint8_t, kTdiAddressIpLength> bytes{};
    EncodeTdiAddressIp(endpoint, bytes);
    return bytes;
}
