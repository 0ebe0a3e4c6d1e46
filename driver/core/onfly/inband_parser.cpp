/*
 * Runs one byte-level state machine over each received block, shared by Write and Discard, which
 * differ only in where the data runs go. The state and any partly collected reply persist in the
 * parser between blocks. A finished reply is handed to the on-the-fly control as soon as its CR is
 * seen.
 */
#include "driver/core/onfly/inband_parser.h"

#include "driver/core/onfly/inband_escape.h"
#include "driver/core/onfly/onfly_control.h"

#include <algorithm>

namespace {
constexpr std::uint8_t kReplyStart = 0x02;
constexpr std::uint8_t kReplyEnd = 0x0D;
} // namespace

template <typename Deliver>
std::uint32_t CInbandParser::Parse(std::span<const std::uint8_t> bytes, Deliver&& deliver) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        switch (m_state) {
        case State::Data: {
            auto escape =
                std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), kEscape);
            std::size_t run = static_cast<std::size_t>(escape - bytes.begin()) - at;
            if (run != 0) {
                // When the stage below takes only part of the run, the count returned stops there
                // and the state stays Data, so the rest is parsed again when the transport offers
                // it.
                std::uint32_t taken = deliver(bytes.subspan(at, run));
                if (taken < run)
                    return static_cast<std::uint32_t>(at + taken);
                at += run;
            }
            if (escape != bytes.end()) {
                m_state = State::AfterEscape;
                // The escape byte itself is consumed here; if the block ends now, the next block
                // starts in AfterEscape.
                ++at;
            }
            break;
        }
        case State::AfterEscape: {
            std::uint8_t byte = bytes[at];
            if (byte == kEscape) {
                static constexpr std::uint8_t kDataEscape[] = {kEscape};
                if (deliver(std::span<const std::uint8_t>(kDataEscape)) == 0)
                    return static_cast<std::uint32_t>(at); // the pair is finished later
                m_state = State::Data;
                ++at;
            } else if (byte == kReplyStart) {
                m_state = State::Reply;
                m_replyLength = 0;
                ++at;
            } else {
                // at is not advanced, so the Data case reads this byte again as the start of a
                // data run.
                m_state = State::Data; // the escape is dropped, the byte is data
            }
            break;
        }
        case State::Reply: {
            auto end =
                std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), kReplyEnd);
            std::size_t length = static_cast<std::size_t>(end - bytes.begin()) - at;
            // Reply bytes past the 32 kept are still consumed but dropped; for a 40-byte reply,
            // only the first 32 bytes reach ParseOnFlyReply.
            std::size_t keep = std::min(length, kReplyCapacity - m_replyLength);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), keep,
                        m_reply.begin() + static_cast<std::ptrdiff_t>(m_replyLength));
            m_replyLength += keep;
            at += length;
            if (end != bytes.end()) {
                ++at;
                m_state = State::Data;
                // The reply is handled before any later bytes of the same block are delivered.
                m_control.ParseOnFlyReply(
                    std::span<const std::uint8_t>(m_reply.data(), m_replyLength));
            }
            break;
        }
        }
    }
    return static_cast<std::uint32_t>(bytes.size());
}

std::uint32_t CInbandParser::Write(std::span<const std::uint8_t> bytes) {
    return Parse(bytes, [this](std::span<const std::uint8_t> data) { return PassOn(data); });
}

std::uint32_t CInbandParser::Discard(std::span<const std::uint8_t> bytes) {
    std::uint32_t lost = 0;
    // Every run is taken whole, so parsing always reaches the end of the block. The result counts
    // data bytes only: FF FF 41 FF 02 41 0D gives 2, while its reply still goes to the control.
    Parse(bytes, [&lost](std::span<const std::uint8_t> data) {
        lost += static_cast<std::uint32_t>(data.size());
        return static_cast<std::uint32_t>(data.size());
    });
    return lost;
}
