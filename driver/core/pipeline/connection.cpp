#include "driver/core/pipeline/connection.h"

#include "driver/core/port_core.h"

void CConnection::Write(std::span<const std::uint8_t> bytes) {
    CFilterNode* first = m_transmit.First();
    if (first == nullptr)
        return;
    if (m_transport)
        m_transport->BeginWrite();
    first->Write(bytes);
    if (m_transport)
        m_transport->EndWrite();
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

void CConnection::ClosePort(IPortCore& port, std::uint32_t deadline) {
    if (CFilterNode* first = m_transmit.First())
        first->Flush();
    if (!m_transport)
        return;
    UndeliveredData lost = m_transport->OnPortClosed(deadline);
    ReportDataNotDelivered(port, lost);
}
