#pragma once
// The byte that opens an in-band command inside the data of a device server's data connection,
// both ways; a data byte of the same value travels doubled.

#include <cstdint>
#include <cstring>
#include <span>

constexpr std::uint8_t kEscape = 0xFF;

// Where the next escape byte is in `bytes`, or null. Searched, not walked byte by byte: every
// byte sent on an in-band connection is looked at for it.
inline const std::uint8_t* FindEscape(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return nullptr;
    return static_cast<const std::uint8_t*>(std::memchr(bytes.data(), kEscape, bytes.size()));
}
