// The TCP transport's receiving: received data go from the indication straight into the
// receive chain; what the chain cannot take stays with the socket and is fetched by Pump.

#include "driver/core/transport/transport_tcp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void CTcpTransport::ForgetReceived(Slot slot) {
    CoreLockGuard guard(*m_receiveLock);
    if (CTcpDataSocket* socket = DataSocket(slot))
        socket->notTaken = 0;
}

void CTcpTransport::Pump() {
    {
        CoreLockGuard guard(*m_receiveLock);
        if (m_delivering)
            return; // the one delivering queues another pump when it leaves bytes
        m_delivering = true;
    }
    for (;;) {
        std::uint32_t fill = 0;
        {
            CoreLockGuard guard(*m_receiveLock);
            fill = m_fill;
        }
        if (fill != 0) {
            std::uint32_t taken =
                std::min(ReceiveStage().Write(std::span<const std::uint8_t>(m_buffer, fill)), fill);
            std::memmove(m_buffer, m_buffer + taken, fill - taken);
            CoreLockGuard guard(*m_receiveLock);
            m_fill = fill - taken;
            if (m_fill != 0)
                break; // the ring is full: a read that makes room pumps again
        }
        Slot slot = Slot::None;
        {
            CoreLockGuard guard(Lock());
            slot = m_connection;
        }
        CTcpDataSocket* socket = DataSocket(slot);
        std::uint32_t wanted = 0;
        if (socket != nullptr && socket->socket) {
            CoreLockGuard guard(*m_receiveLock);
            wanted = std::min(socket->notTaken, kTcpReceiveBufferSize);
        }
        if (wanted == 0)
            break;
        std::uint32_t received = socket->socket->Receive(std::span<std::uint8_t>(m_buffer, wanted));
        received = std::min(received, wanted);
        CoreLockGuard guard(*m_receiveLock);
        // Fewer bytes than counted: the transport holds no more (the count may overstate).
        socket->notTaken = received < wanted ? 0 : socket->notTaken - received;
        m_fill = received;
        if (received == 0)
            break;
    }
    CoreLockGuard guard(*m_receiveLock);
    m_delivering = false;
}

std::uint32_t CTcpTransport::OnReceive(Slot slot, std::span<const std::uint8_t> indicated,
                                       std::uint32_t available) {
    RestartIdleTimer();
    CTcpDataSocket* socket = DataSocket(slot);
    bool pump = false;
    {
        CoreLockGuard guard(*m_receiveLock);
        if (socket->notTaken != 0 || m_fill != 0 || m_delivering) {
            socket->notTaken += available;
            pump = true;
        } else {
            m_delivering = true;
        }
    }
    std::uint32_t taken = 0;
    if (!pump) {
        taken = std::min<std::uint32_t>(ReceiveStage().Write(indicated),
                                        static_cast<std::uint32_t>(indicated.size()));
        CoreLockGuard guard(*m_receiveLock);
        m_delivering = false;
        if (taken < available) {
            socket->notTaken += available - taken;
            pump = true;
        }
    }
    if (pump) {
        PostItem(kWorkPump);
        // A worker that waits for room or acknowledgement takes them meanwhile.
        m_wake->Signal();
    }
    return taken;
}
