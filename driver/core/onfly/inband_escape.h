#pragma once
// The byte that opens an in-band command inside the data of a device server's data connection,
// both ways; a data byte of the same value travels doubled.

#include <cstdint>

constexpr std::uint8_t kEscape = 0xFF;
