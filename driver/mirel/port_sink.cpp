// The end of the receive chain: received bytes are recorded and go into the ring, then to a
// waiting read, the XOFF counter or the wait events; receive overruns are counted in the comm
// status.
#include "driver/mirel/port_device.h"

#include <algorithm>
#include <limits>

namespace {

// How many of `bytes`, masked with `mask`, fit in `room` bytes of the ring: with an LSR/MST
// escape character, every occurrence of it is followed by SERIAL_LSRMST_ESCAPE, and a byte is
// stored only with its escape byte, so the ring never holds half a pair.
std::uint32_t DataBytesThatFit(std::span<const std::uint8_t> bytes, UCHAR mask, UCHAR escape,
                               std::uint32_t room) {
    if (escape == 0)
        return static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), room));
    std::uint32_t fitting = 0;
    for (std::uint8_t byte : bytes) {
        std::uint32_t needed = (byte & mask) == escape ? 2 : 1;
        if (room < needed)
            break;
        room -= needed;
        ++fitting;
    }
    return fitting;
}

// Stores what fits of `bytes` in the ring (its lock held), masked as they are copied in, each
// escape character with its escape byte. The number of data bytes stored.
std::uint32_t StoreLocked(CRingQueue& ring, std::span<const std::uint8_t> bytes, UCHAR mask,
                          UCHAR escape) {
    if (escape == 0)
        return ring.Put(bytes, mask);
    std::uint32_t stored = DataBytesThatFit(bytes, mask, escape, ring.FreeSpace());
    for (std::uint8_t byte : bytes.first(stored)) {
        std::uint8_t pair[] = {static_cast<std::uint8_t>(byte & mask), SERIAL_LSRMST_ESCAPE};
        ring.Put(std::span<const std::uint8_t>(pair, pair[0] == escape ? 2 : 1));
    }
    return stored;
}

} // namespace

CPortSink::CPortSink(CPortDevice& port) : CReceiveSink(port), m_port(port) {}

std::uint32_t CPortSink::Write(std::span<const std::uint8_t> bytes) {
    UCHAR mask = 0xFF;
    UCHAR escape = 0;
    UCHAR eventChar = 0;
    {
        CSpinLockGuard port(m_port.m_portLock);
        mask = m_port.m_serial.dataMask;
        escape = m_port.m_serial.escapeChar;
        eventChar = m_port.m_serial.chars.EventChar;
    }
    // When the ring is full, a waiting read takes from it and the rest follows, so that a
    // block larger than the ring still reaches a read that wants it. What no read makes room
    // for is refused: a TCP transport keeps it (and is pumped when room comes), a UDP
    // transport counts it as an overrun.
    std::span<const std::uint8_t> rest = bytes;
    bool eventSeen = false;
    bool lastServiceMadeRoom = true;
    bool pump = false;
    // Only a record has to know beforehand what will fit; without one the store finds out, and
    // a delivery takes the ring's lock once.
    std::uint32_t room = std::numeric_limits<std::uint32_t>::max();
    if (Recording()) {
        CoreLockGuard ring(m_port.m_ring.Lock());
        room = m_port.m_ring.FreeSpace();
    }
    for (;;) {
        std::span<const std::uint8_t> fitting =
            rest.first(DataBytesThatFit(rest, mask, escape, room));
        // Before the bytes are in the ring, so before a read can take them (receive_sink.h).
        RecordReceived(fitting, mask);
        {
            CoreLockGuard ring(m_port.m_ring.Lock());
            std::uint32_t stored = StoreLocked(m_port.m_ring, fitting, mask, escape);
            eventSeen = eventSeen ||
                        std::any_of(fitting.begin(), fitting.begin() + stored,
                                    [&](std::uint8_t byte) { return (byte & mask) == eventChar; });
            rest = rest.subspan(stored);
            if (rest.empty())
                break;
            // A read made room while the bytes were recorded: the rest goes on at once.
            room = m_port.m_ring.FreeSpace();
            if (DataBytesThatFit(rest.first(1), mask, escape, room) != 0)
                continue;
            // Decided under the same lock as the refusal: whoever takes bytes out after this
            // sees the flag and pumps.
            if (!lastServiceMadeRoom) {
                m_port.m_pumpWanted = true;
                break;
            }
        }
        {
            CCancelSpinLockGuard cancel;
            CPortDevice::ReadService service = m_port.ServeWaitingRead(cancel);
            pump = pump || service.pump;
            lastServiceMadeRoom = service.taken != 0;
        }
        CoreLockGuard ring(m_port.m_ring.Lock());
        room = m_port.m_ring.FreeSpace();
    }
    if (pump)
        m_port.PumpTransport();
    m_port.OnRxData(eventSeen);
    return static_cast<std::uint32_t>(bytes.size() - rest.size());
}

void CPortDevice::OnRxData(bool eventCharacterSeen) {
    CCancelSpinLockGuard cancel;
    ReadService service = ServeWaitingRead(cancel);
    if (service.pump)
        PumpTransport();
    if (service.readWaiting)
        return;
    EndXoffCounter(STATUS_SUCCESS, true);
    ULONG events = SERIAL_EV_RXCHAR;
    if (eventCharacterSeen)
        events |= SERIAL_EV_RXFLAG;
    RaiseEvents(events);
}

void CPortDevice::OnReceiveOverrun(std::uint32_t bytesLost) {
    CSpinLockGuard port(m_portLock);
    m_serial.commStatus.Errors |= SERIAL_ERROR_QUEUEOVERRUN;
    SERIALPERF_STATS& statistics = m_serial.statistics;
    // The counter stays at its largest value rather than wrap to a small one.
    statistics.BufferOverrunErrorCount = static_cast<ULONG>(std::min<std::uint64_t>(
        std::uint64_t{statistics.BufferOverrunErrorCount} + bytesLost, 0xFFFFFFFFu));
}
