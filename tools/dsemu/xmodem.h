#pragma once
// The serial firmware loader's receiving side of XMODEM with the 8-bit checksum: frames of
// SOH, block number (from 1, wrapping to 0 after 255), its complement, 128 data bytes and the
// low byte of their sum. A good block is ACKed, a damaged one NAKed, the previous block again
// is ACKed without being stored, any other block number cancels; EOT ends the transfer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dsemu {

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kCan = 0x18;
constexpr std::size_t kXmodemFrameSize = 132;
constexpr std::size_t kXmodemBlockSize = 128;

class XmodemReceiver {
public:
    enum class Outcome { Receiving, Completed, Cancelled };
    struct Result {
        std::vector<std::uint8_t> reply; // control bytes to send back
        Outcome outcome = Outcome::Receiving;
    };

    explicit XmodemReceiver(std::size_t maxImageSize) : m_maxImageSize(maxImageSize) {}

    Result Feed(std::span<const std::uint8_t> bytes);
    // A frame left unfinished for too long: dropped and NAKed.
    Result AbandonFrame();
    bool InFrame() const { return !m_frame.empty(); }
    bool Started() const { return m_blocks > 0; }
    // The received data; after Completed it is the whole image.
    std::vector<std::uint8_t> TakeImage();
    void Reset();

private:
    void CheckFrame(Result& result);

    std::size_t m_maxImageSize;
    std::vector<std::uint8_t> m_frame;
    std::vector<std::uint8_t> m_image;
    std::uint8_t m_expectedBlock = 1;
    std::size_t m_blocks = 0;
};

} // namespace dsemu
