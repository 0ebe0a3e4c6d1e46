#pragma once
// Firmware arriving over the network: "D" blocks of 128 bytes by index, collected until "T",
// "N" or a reboot in the loader takes them as one image.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace dsemu {

// Largest image taken (2 MiB); blocks beyond it are refused.
constexpr std::size_t kMaxFirmwareBlocks = 16384;

class FirmwareUpload {
public:
    // Stores a block at its index (a repeated index overwrites); false beyond the limit.
    bool Store(std::uint16_t index, std::span<const std::uint8_t> data);
    bool Empty() const { return m_blocks.empty(); }
    // The image from block 0 to the highest index received (gaps zero); the upload is emptied.
    std::vector<std::uint8_t> Take();
    void Clear() { m_blocks.clear(); }

private:
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_blocks;
};

} // namespace dsemu
