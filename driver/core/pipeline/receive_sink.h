#pragma once
// The end of a port's receive chain, a member of the port. Each kind of port has its sink: it
// stores what it is given in the port's ring, masked to the port's data bits as it copies them
// in, and makes one MON_DATA_RECEIVED record for each piece it stores.
//
// The record of received bytes comes before any read can take them, so an application that
// reads them, closes the port and opens it again finds the record in the session it read them
// in. The record is posted outside the ring's lock (posting allocates and calls into the
// monitoring driver), before the bytes go in: the sink takes the ring's room under the lock,
// records the bytes that fit, then stores them under the lock again. In between the room only
// grows (reads and purges take bytes out, and the sink is the ring's only writer: the
// transports deliver from one context at a time), so what was recorded is what is stored.

#include "driver/core/pipeline/filter_node.h"

#include <atomic>
#include <cstdint>
#include <span>

class IPortCore;

class CReceiveSink : public CFilterNode {
public:
    explicit CReceiveSink(IPortCore& port) : CFilterNode(StageOwnership::Member), m_port(port) {}

    // Whether the sink records what it stores: the port's RXTXLogging, set each time the
    // receive chain is built (the network thread reads it as it delivers).
    void SetRecording(bool recording) { m_recording.store(recording, std::memory_order_relaxed); }

protected:
    bool Recording() const { return m_recording.load(std::memory_order_relaxed); }

    // Posts MON_DATA_RECEIVED for `bytes` masked with `mask` (the port's data bits), when the
    // sink records; without the ring's lock held, before the bytes are stored.
    void RecordReceived(std::span<const std::uint8_t> bytes, std::uint8_t mask);

private:
    IPortCore& m_port;
    std::atomic<bool> m_recording = false;
};
