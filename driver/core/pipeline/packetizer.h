#pragma once
// Transmit stage that cuts the written bytes into packets: at once (send immediately), by
// maximum length, by the delay since the last write, and by start and end characters with
// their post-character counts.
//
// Concurrency: runs only in the port's worker (writes, immediate characters, the delay flush
// posted by its timer), so it takes no lock.

#include "driver/core/pipeline/filter_node.h"
#include "driver/core/pipeline/packetizer_timer.h"
#include "driver/core/settings/packet_options.h"

#include <array>
#include <cstdint>
#include <optional>

class CConnection;
class IPortCore;

class CPacketizer : public CFilterNode {
public:
    CPacketizer(IPortCore& port, const PacketOptions& options);
    ~CPacketizer() override;

    // Allocates the packet buffer of `MaxLength` bytes; false when it cannot be had.
    bool Initialize();

    std::uint32_t Write(std::span<const std::uint8_t> bytes) override;
    // Sends the bytes held in the buffer (the packet goes on without a new start), then passes
    // the flush on.
    void Flush() override;

    // Work item posted by the delay timer: flushes the packet of the connection's packetiser.
    static void OnMaxDelay(CConnection* connection, void* argument);

private:
    static constexpr std::uint8_t kPacketStarted = 1;
    static constexpr std::uint8_t kEndSeen = 2;

    std::optional<std::size_t> FindStart(std::span<const std::uint8_t> bytes) const;
    void Append(std::span<const std::uint8_t> bytes);
    void FlushPacket();

    const PacketOptions& m_options;
    std::uint8_t m_flags = 0;
    std::uint32_t m_postRemaining = 0; // post-characters still to take after the end character
    std::uint8_t* m_buffer = nullptr;  // m_length bytes from CoreAllocate
    std::uint32_t m_length = 0;
    std::uint32_t m_fill = 0;
    // Start characters, and for each byte the first end-character entry that names it.
    std::array<bool, 256> m_isStart{};
    std::array<std::int32_t, 256> m_endEntry{};
    CPacketizerTimer m_timer;
};
