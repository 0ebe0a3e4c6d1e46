// Opening and closing a port by an application (or by a tool through its configuration door).
#include "driver/core/connection.h"
#include "driver/core/monitor_record.h"
#include "driver/mirel/port_device.h"

namespace {

void PortOpenedItem(CConnection* connection, void*) {
    if (connection != nullptr && connection->Transport() != nullptr)
        connection->Transport()->OnPortOpened();
}

void PortClosedItem(CConnection* connection, void*) {
    if (connection != nullptr && connection->Transport() != nullptr)
        connection->Transport()->OnPortClosed();
}

} // namespace

NTSTATUS CPortDevice::OnMjCreate(IRP* irp) {
    PostPortRecord(*this, MON_PORT_OPENED, std::span<const std::uint8_t>());
    std::uint32_t onFly = m_settings.OnFly();
    m_settings.SetEffectiveOnFly(onFly == 3 ? 0 : onFly);
    m_configurationHandle.store(false);
    PostWorkItem(*this, &PortOpenedItem, this);
    return CPnPFunctionDevice::OnMjCreate(irp);
}

NTSTATUS CPortDevice::OnMjClose(IRP* irp) {
    PostWorkItem(*this, &PortClosedItem, this);
    return CPnPFunctionDevice::OnMjClose(irp);
}
