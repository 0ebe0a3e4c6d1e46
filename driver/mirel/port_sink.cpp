// The end of the receive chain: received bytes go into the ring, then to a waiting read, the
// XOFF counter or the wait events; receive overruns are counted in the comm status.
#include "driver/mirel/port_device.h"

#include "driver/core/masked_data.h"

#include <algorithm>

namespace {

// Stores what fits of `bytes` in the ring (its lock held); with an LSR/MST escape character,
// every occurrence of it is followed by SERIAL_LSRMST_ESCAPE, and a byte is stored only with
// its escape byte, so the ring never holds half a pair. The number of data bytes stored.
std::uint32_t StoreLocked(CRingQueue& ring, std::span<const std::uint8_t> bytes, UCHAR escape) {
    if (escape == 0)
        return ring.Put(bytes);
    std::uint32_t stored = 0;
    for (std::uint8_t byte : bytes) {
        std::uint32_t needed = byte == escape ? 2 : 1;
        if (ring.FreeSpace() < needed)
            break;
        ring.Put(std::span<const std::uint8_t>(&byte, 1));
        if (byte == escape) {
            std::uint8_t marker = SERIAL_LSRMST_ESCAPE;
            ring.Put(std::span<const std::uint8_t>(&marker, 1));
        }
        ++stored;
    }
    return stored;
}

} // namespace

std::uint32_t CPortSink::Write(std::span<const std::uint8_t> bytes) {
    UCHAR dataMask = 0xFF;
    UCHAR escape = 0;
    UCHAR eventChar = 0;
    {
        CSpinLockGuard port(m_port.m_portLock);
        dataMask = m_port.m_serial.dataMask;
        escape = m_port.m_serial.escapeChar;
        eventChar = m_port.m_serial.chars.EventChar;
    }
    return StoreMasked(bytes, dataMask, [&](std::span<const std::uint8_t> masked) {
        return Store(masked, escape, eventChar);
    });
}

std::uint32_t CPortSink::Store(std::span<const std::uint8_t> bytes, UCHAR escape, UCHAR eventChar) {
    // When the ring is full, a waiting read takes from it and the rest follows, so that a
    // block larger than the ring still reaches a read that wants it. What no read makes room
    // for is refused: a TCP transport keeps it (and is pumped when room comes), a UDP
    // transport counts it as an overrun.
    std::span<const std::uint8_t> rest = bytes;
    bool eventSeen = false;
    bool lastServiceMadeRoom = true;
    bool pump = false;
    for (;;) {
        {
            CoreLockGuard ring(m_port.m_ring.Lock());
            std::uint32_t stored = StoreLocked(m_port.m_ring, rest, escape);
            // Reported before the lock lets a read take them.
            Witness(rest.first(stored));
            eventSeen = eventSeen || std::find(rest.begin(), rest.begin() + stored, eventChar) !=
                                         rest.begin() + stored;
            rest = rest.subspan(stored);
            if (rest.empty())
                break;
            // Decided under the same lock as the refusal: whoever takes bytes out after this
            // sees the flag and pumps.
            if (!lastServiceMadeRoom) {
                m_port.m_pumpWanted = true;
                break;
            }
        }
        CCancelSpinLockGuard cancel;
        CPortDevice::ReadService service = m_port.ServeWaitingRead(cancel);
        pump = pump || service.pump;
        lastServiceMadeRoom = service.taken != 0;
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
