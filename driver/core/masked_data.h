#pragma once
// Received data with the port's data bits applied. The bytes a receive stage is given belong
// to the stage above it (a transport's receive buffer, a constant of the in-band parser), so
// the mask goes into a bounded copy, one piece at a time, never into the caller's bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

// Hands `bytes`, masked with `mask`, to `store` (which returns how many of a piece it took) and
// stops at the first piece not taken whole. The number of bytes taken.
template <typename Store>
std::uint32_t StoreMasked(std::span<const std::uint8_t> bytes, std::uint8_t mask, Store&& store) {
    if (mask == 0xFF)
        return store(bytes);
    std::array<std::uint8_t, 256> piece{};
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        std::size_t length = std::min(piece.size(), bytes.size() - taken);
        std::transform(
            bytes.begin() + static_cast<std::ptrdiff_t>(taken),
            bytes.begin() + static_cast<std::ptrdiff_t>(taken + length), piece.begin(),
            [mask](std::uint8_t byte) { return static_cast<std::uint8_t>(byte & mask); });
        std::uint32_t stored = store(std::span<const std::uint8_t>(piece.data(), length));
        taken += stored;
        if (stored < length)
            break;
    }
    return static_cast<std::uint32_t>(taken);
}
