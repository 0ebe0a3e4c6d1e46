/*
 * Gathers transmitted bytes into packets of at most MaxLength bytes and passes each packet on as
 * one write. With start and stop characters, bytes before a start character are dropped, and an
 * end character closes the packet after its post count of further bytes. A max-delay timer sends a
 * partial packet, and SendImmediatly passes each write on at once.
 */
#include "driver/core/pipeline/packetizer.h"

#include "driver/core/core_memory.h"
#include "driver/core/pipeline/connection.h"

#include <algorithm>
#include <cstring>

CPacketizer::CPacketizer(IPortCore& port, const PacketOptions& options)
    : m_options(options), m_timer(port, &CPacketizer::OnMaxDelay) {
    // -1 marks a byte that ends no packet.
    m_endEntry.fill(-1);
    for (std::uint32_t i = 0; i < options.StartCharCount(); ++i)
        m_isStart[options.StartChars[i]] = true;
    // Walking the entries downward lets the lowest index win for a character listed twice.
    for (std::uint32_t i = options.EndCharCount(); i-- > 0;)
        m_endEntry[options.EndChar(i).character] = static_cast<std::int32_t>(i);
}

CPacketizer::~CPacketizer() {
    m_timer.Cancel();
    CoreFree(m_buffer);
}

bool CPacketizer::Initialize() {
    // The settings never hand over 0; one byte is the least a packet can hold.
    m_length = std::max<std::uint32_t>(m_options.MaxLength, 1);
    m_buffer = static_cast<std::uint8_t*>(CoreAllocate(m_length));
    return m_buffer != nullptr;
}

std::optional<std::size_t> CPacketizer::FindStart(std::span<const std::uint8_t> bytes) const {
    if (m_options.UseStartStopChars == 0 || m_options.StartOnAny != 0)
        return 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (m_isStart[bytes[i]])
            return i;
    return std::nullopt;
}

std::uint32_t CPacketizer::Write(std::span<const std::uint8_t> bytes) {
    auto count = static_cast<std::uint32_t>(bytes.size());
    if (m_options.SendImmediatly != 0) {
        Append(bytes);
        FlushPacket();
        return count;
    }
    while (!bytes.empty()) {
        if ((m_flags & kPacketStarted) == 0) {
            std::optional<std::size_t> start = FindStart(bytes);
            if (!start)
                break; // no start: the rest of the write is dropped
            bytes = bytes.subspan(*start);
            m_flags |= kPacketStarted;
        }
        std::size_t take = bytes.size();
        // After an end character, only its post count is taken: with 2 left and 5 bytes, 2 bytes
        // complete the packet and the other 3 look for a new start.
        if ((m_flags & kEndSeen) != 0) {
            take = std::min<std::size_t>(m_postRemaining, bytes.size());
            m_postRemaining -= static_cast<std::uint32_t>(take);
        } else if (m_options.UseStartStopChars != 0) {
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                std::int32_t entry = m_endEntry[bytes[i]];
                if (entry < 0)
                    continue;
                m_flags |= kEndSeen;
                m_postRemaining = m_options.EndChar(static_cast<std::uint32_t>(entry)).postCount;
                // The end character belongs to the packet; with a post count of 0, the packet is
                // sent at once.
                take = i + 1;
                break;
            }
        }
        Append(bytes.first(take));
        bytes = bytes.subspan(take);
        if ((m_flags & kEndSeen) != 0 && m_postRemaining == 0) {
            FlushPacket();
            m_flags = 0;
        }
    }
    // The timer is restarted only when a partial packet is held.
    if (m_fill != 0 && m_options.UseMaxDelay != 0 && m_options.MaxDelay != 0)
        m_timer.Restart(m_options.MaxDelay);
    // The whole write counts as taken, including bytes dropped for lack of a start character.
    return count;
}

void CPacketizer::Append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // A whole packet at hand with nothing held before it goes on from the caller's bytes:
        // the next stages get the same bytes, without a copy through the buffer.
        if (m_fill == 0 && bytes.size() >= m_length) {
            PassOn(bytes.first(m_length));
            bytes = bytes.subspan(m_length);
            continue;
        }
        // With a 4-byte packet, 10 bytes into an empty buffer go on as 4 and 4 directly and 2 are
        // kept; with 1 byte held, 5 bytes fill and send the buffer, then 2 are kept.
        std::size_t take = std::min<std::size_t>(bytes.size(), m_length - m_fill);
        std::memcpy(m_buffer + m_fill, bytes.data(), take);
        m_fill += static_cast<std::uint32_t>(take);
        bytes = bytes.subspan(take);
        if (m_fill == m_length)
            FlushPacket();
    }
}

void CPacketizer::FlushPacket() {
    if (m_fill == 0)
        return;
    std::uint32_t fill = m_fill;
    m_fill = 0;
    PassOn(std::span<const std::uint8_t>(m_buffer, fill));
}

void CPacketizer::Flush() {
    FlushPacket();
    CFilterNode::Flush();
}

// The timer reaches the packetiser through the connection, so it does nothing when the connection
// has none.
void CPacketizer::OnMaxDelay(CConnection* connection, void*) {
    if (connection != nullptr && connection->Packetizer() != nullptr)
        connection->Packetizer()->FlushPacket();
}
