#include "driver/core/connection.h"

#include "driver/core/port_core.h"

void CConnection::Write(std::span<const std::uint8_t> bytes) {
    if (CFilterNode* first = m_transmit.First())
        first->Write(bytes);
}

void CConnection::Reset() {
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
    ReportDataNotDelivered(port, lost.notSent, lost.unconfirmed);
}
