/*
 * Feed takes bytes one at a time: between frames it waits for SOH, EOT or CAN, then gathers
 * kXmodemFrameSize bytes and hands the frame to CheckFrame, which stores it or rejects it. Every
 * control reply produced during one call is collected into that call's Result. The partial frame,
 * the image, the expected block number and the count of stored blocks persist across calls; Reset
 * restores the start state.
 */
#include "tools/dsemu/xmodem.h"

namespace dsemu {

XmodemReceiver::Result XmodemReceiver::Feed(std::span<const std::uint8_t> bytes) {
    Result result;
    for (std::uint8_t byte : bytes) {
        // Once a frame completes or cancels the transfer, the rest of this chunk is ignored.
        if (result.outcome != Outcome::Receiving)
            break; // bytes after the end belong to nobody
        if (m_frame.empty()) {
            if (byte == kSoh) {
                m_frame.push_back(byte);
            } else if (byte == kEot) {
                result.reply.push_back(kAck);
                result.outcome = Outcome::Completed;
            } else if (byte == kCan) {
                result.outcome = Outcome::Cancelled;
            }
            // Anything else between frames is line noise.
            continue;
        }
        m_frame.push_back(byte);
        if (m_frame.size() == kXmodemFrameSize)
            CheckFrame(result);
    }
    return result;
}

void XmodemReceiver::CheckFrame(Result& result) {
    // Layout: index 0 is SOH, 1 the block, 2 its complement, 3 to 130 the data, 131 the checksum.
    // For block 1 the complement must be 254. The sum wraps modulo 256: 128 bytes of 0x03 give
    // 384, stored as 0x80.
    std::uint8_t block = m_frame[1];
    std::uint8_t complement = m_frame[2];
    std::uint8_t sum = 0;
    for (std::size_t i = 3; i < 3 + kXmodemBlockSize; ++i)
        sum = static_cast<std::uint8_t>(sum + m_frame[i]);
    bool intact = static_cast<std::uint8_t>(255 - block) == complement &&
                  sum == m_frame[kXmodemFrameSize - 1];
    if (!intact) {
        result.reply.push_back(kNak);
    } else if (block == m_expectedBlock) {
        // With a maximum of 1024 bytes, the eighth block fills the image exactly and is accepted;
        // a ninth would make 1152 and cancels the transfer with two CAN bytes.
        if (m_image.size() + kXmodemBlockSize > m_maxImageSize) {
            result.reply.insert(result.reply.end(), {kCan, kCan});
            result.outcome = Outcome::Cancelled;
        } else {
            m_image.insert(m_image.end(), m_frame.begin() + 3,
                           m_frame.begin() + 3 + kXmodemBlockSize);
            ++m_expectedBlock;
            ++m_blocks;
            result.reply.push_back(kAck);
        }
    } else if (m_blocks > 0 && block == static_cast<std::uint8_t>(m_expectedBlock - 1)) {
        // The sender missed our ACK and sent the block again.
        result.reply.push_back(kAck);
    } else {
        result.reply.insert(result.reply.end(), {kCan, kCan});
        result.outcome = Outcome::Cancelled;
    }
    m_frame.clear();
}

XmodemReceiver::Result XmodemReceiver::AbandonFrame() {
    Result result;
    // A NAK is sent only when a partial frame was actually dropped; otherwise the reply is empty.
    if (!m_frame.empty()) {
        m_frame.clear();
        result.reply.push_back(kNak);
    }
    return result;
}

std::vector<std::uint8_t> XmodemReceiver::TakeImage() {
    std::vector<std::uint8_t> image;
    // The swap leaves m_image empty, so a second call returns nothing.
    image.swap(m_image);
    return image;
}

void XmodemReceiver::Reset() {
    m_frame.clear();
    m_image.clear();
    m_expectedBlock = 1;
    m_blocks = 0;
}

} // namespace dsemu
