// The private codes the tools send to a port: the configuration handle, reloading the settings
// and the port's identity.
#include "driver/mirel/ioctl_buffers.h"
#include "driver/mirel/port_device.h"

#include <atomic>

namespace {

// Identities handed out to port devices, one per device for its whole life. An opaque number:
// no kernel address leaves the driver.
std::atomic<ULONG> g_nextIdentity{1};

} // namespace

ULONG CPortDevice::NewIdentity() {
    return g_nextIdentity.fetch_add(1);
}

NTSTATUS CPortDevice::HandlePrivateControl(IRP* irp, ULONG code, ULONG_PTR* information,
                                           bool* handled) {
    IoctlBuffers buffers(irp);
    *information = 0;
    *handled = true;
    switch (code) {
    case IOCTL_VAVADAPORT_RELOAD_CONFIG:
        StopDevice();
        StartDevice();
        return m_status;
    case IOCTL_VAVADAPORT_GET_HANDLE:
        if (!buffers.OutputHolds(sizeof(ULONG)))
            return STATUS_BUFFER_TOO_SMALL;
        buffers.Output(m_identity);
        *information = sizeof(ULONG);
        return STATUS_SUCCESS;
    case IOCTL_VAVADAPORT_CONFIG_HANDLE:
        m_configurationHandle.store(true);
        return STATUS_SUCCESS;
    default:
        *handled = false;
        return STATUS_INVALID_PARAMETER;
    }
}
