// The end of the receive chain: received bytes go into the ring, then to a waiting read, the
// XOFF counter or the wait events.
#include "driver/mirel/port_device.h"

#include <algorithm>

std::uint32_t CPortSink::Write(std::span<const std::uint8_t> bytes) {
    KIRQL irql = m_port.m_portLock.Acquire();
    UCHAR dataMask = m_port.m_serial.dataMask;
    UCHAR escape = m_port.m_serial.escapeChar;
    UCHAR eventChar = m_port.m_serial.chars.EventChar;
    m_port.m_portLock.Release(irql);

    // The mask applies to the caller's buffer, as the data stand from here on.
    if (dataMask != 0xFF) {
        auto* data = const_cast<std::uint8_t*>(bytes.data());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            data[i] &= dataMask;
    }

    std::uint32_t stored = 0;
    bool eventSeen = false;
    {
        CoreLockGuard ring(m_port.m_ring.Lock());
        CRingQueue& queue = m_port.m_ring;
        if (escape == 0) {
            stored = queue.Put(bytes);
        } else {
            // Each escape character in the data is followed by SERIAL_LSRMST_ESCAPE; a byte is
            // taken only with its escape byte, so the ring never holds half a pair.
            for (std::uint8_t byte : bytes) {
                std::uint32_t needed = byte == escape ? 2 : 1;
                if (queue.FreeSpace() < needed)
                    break;
                queue.Put(std::span<const std::uint8_t>(&byte, 1));
                if (byte == escape) {
                    std::uint8_t marker = SERIAL_LSRMST_ESCAPE;
                    queue.Put(std::span<const std::uint8_t>(&marker, 1));
                }
                ++stored;
            }
        }
        eventSeen =
            std::find(bytes.begin(), bytes.begin() + stored, eventChar) != bytes.begin() + stored;
    }
    // The bytes not taken stay with the transport (TCP) until a read makes room and pumps.
    if (stored < bytes.size())
        m_port.m_pumpWanted.store(true);
    m_port.OnRxData(eventSeen);
    return stored;
}

void CPortDevice::OnRxData(bool eventCharacterSeen) {
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    if (ServeWaitingRead(cancelIrql))
        return;
    EndXoffCounter(STATUS_SUCCESS, true);
    ULONG events = SERIAL_EV_RXCHAR;
    if (eventCharacterSeen)
        events |= SERIAL_EV_RXFLAG;
    RaiseEvents(events);
}
