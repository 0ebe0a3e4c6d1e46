/*
 * Builds the test driver image on the framework. Each device node the Plug and Play manager adds
 * gets one function device, named and linked from a shared base name and a running index. The
 * image exports RuxenTestDriverProbe, which returns a probe kept in static storage from load to
 * unload. Add-device and the device's removal report through that probe, so the test that loads
 * the image can tell when each one has happened.
 */
#include "tests/framework/driver/vav_driver.h"

#include "framework/driver_start.h"
#include "tests/framework/driver/test_driver_probe.h"

namespace {

// The image's probe, and the base of its device names, which it keeps from load to unload.
RuxenStaticObject<TestDriverProbe> g_probe;
RuxenStaticObject<CUnicodeString> g_deviceBaseName;

} // namespace

RUXEN_IMPLEMENT_DYNCREATE(CVavDriver, CDriver);
RUXEN_IMPLEMENT_DYNCREATE(CVavDevice, CPnPFunctionDevice);
RUXEN_DRIVER_CLASS(CVavDriver)

extern "C" __attribute__((visibility("default"))) TestDriverProbe* RuxenTestDriverProbe() {
    return g_probe.Get();
}

CVavDriver::CVavDriver(void* block) : CDriver(block) {
    *g_deviceBaseName = u"VavADA";
    // Assigning the name can fail for lack of memory; an empty name then fails the driver through
    // m_status.
    if (g_deviceBaseName->IsEmpty())
        m_status = STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CVavDriver::OnAddDevice(DEVICE_OBJECT* physicalDevice) {
    CUnicodeString name;
    CUnicodeString link;
    // With index 0 the name is \Device\VavADA0 and, after MakeUpper, the link is
    // \DosDevices\VAVADA0; a failed Format leaves a string empty.
    name.Format(u"\\Device\\%s%u", g_deviceBaseName->Buffer, m_nextIndex);
    link.Format(u"\\DosDevices\\%s%u", g_deviceBaseName->Buffer, m_nextIndex);
    link.MakeUpper();
    if (name.IsEmpty() || link.IsEmpty())
        return STATUS_INSUFFICIENT_RESOURCES;
    CDevice* device = CreateDevice(&CVavDevice::s_rtcCVavDevice, &name, &link, physicalDevice);
    // On failure the driver's m_status is returned.
    if (device == nullptr)
        return m_status;
    // The index grows only once a device exists, so a failed creation leaves its number for the
    // next attempt.
    ++m_nextIndex;
    // The new stack answers who its physical device is.
    DEVICE_OBJECT* found = GetPDOByFDO(device->GetDeviceObject());
    if (found != nullptr) {
        if (found == physicalDevice)
            g_probe->Report(TestDriverProbe::PhysicalDeviceFound);
        // The device object found is referenced, so it is dereferenced whether or not it matched.
        ObDereferenceObject(found);
    }
    return STATUS_SUCCESS;
}

CVavDevice::CVavDevice(void* block) : CPnPFunctionDevice(block) {
    if (!NT_SUCCESS(m_status))
        return;
    if (!RegisterInterface(&kComPortInterface))
        return; // m_status says why; the creation fails
    GetDeviceObject()->Flags |= DO_BUFFERED_IO;
    // Cleared last, after the interface and buffered I/O are in place, so the device cannot be
    // opened half-built.
    GetDeviceObject()->Flags &= ~DO_DEVICE_INITIALIZING;
}

NTSTATUS CVavDevice::OnPnPRemoveDevice(IRP* irp) {
    g_probe->Report(TestDriverProbe::RemoveWaiting);
    return CPnPFunctionDevice::OnPnPRemoveDevice(irp);
}
