#include "driver/core/connection.h"

void CConnection::Write(std::span<const std::uint8_t> bytes) {
    if (CFilterNode* first = m_transmit.First())
        first->Write(bytes);
}

void CConnection::Reset() {
    // Received data run through the receive chain on the network's threads: the transport's
    // sockets close first, which ends (and waits for) their indications, and only then do the
    // chains go.
    if (m_transport)
        m_transport->CloseSockets();
    m_packetizer = nullptr;
    m_transmit.Clear();
    m_receive.Clear();
    if (m_transport)
        m_transport->SetOnFlyControl(nullptr);
    m_onFly.reset();
    m_transport.reset();
}
