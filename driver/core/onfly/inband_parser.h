#pragma once
// In-band receive stage: splits the device server's command replies off the received stream
// before the receive ring, and undoes the 0xFF escaping of the data.
//
// 0xFF 0xFF is one data byte 0xFF; 0xFF 0x02 starts a reply, which runs up to the next CR (not
// included) and of which at most 32 bytes are kept; 0xFF before any other byte is dropped and
// the byte is data. A reply or an escape cut by the end of a block continues in the next one.
//
// The count returned is the number of received bytes consumed, so a TCP transport can keep
// what the ring had no room for: bytes are consumed only as far as the stages below took the
// data they carry. A UDP transport hands the rest of such a datagram to Discard, which still
// takes the replies out of it and keeps the escape state right for the next datagram.
//
// Concurrency: runs in the transport's receive context; the transport delivers one block at a
// time, so the parser's state needs no lock.

#include "driver/core/pipeline/filter_node.h"

#include <array>
#include <cstdint>

class COnFlyControl;

class CInbandParser : public CFilterNode {
public:
    explicit CInbandParser(COnFlyControl& control)
        : CFilterNode(StageOwnership::Member), m_control(control) {}

    std::uint32_t Write(std::span<const std::uint8_t> bytes) override;
    std::uint32_t Discard(std::span<const std::uint8_t> bytes) override;

    static constexpr std::size_t kReplyCapacity = 32;

private:
    enum class State { Data, AfterEscape, Reply };

    // Goes through the bytes; each run of data bytes goes to `deliver`, which returns how many
    // it took; parsing stops where a run was not taken whole. The bytes consumed.
    template <typename Deliver>
    std::uint32_t Parse(std::span<const std::uint8_t> bytes, Deliver&& deliver);

    COnFlyControl& m_control;
    State m_state = State::Data;
    std::array<std::uint8_t, kReplyCapacity> m_reply{};
    std::size_t m_replyLength = 0;
};
