// The client image's entry, unload and add-device routines.
#include "framework/driver_start.h"

#include "framework/exit_routines.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {

// The image's driver object: set at load, cleared at unload, on the Plug and Play thread.
CDriver* g_driver = nullptr;

// Everything the load set up before the driver object: the exit routines (static objects among
// them), then the terminators.
void TearDownImage() {
    RuxenRunExitRoutines();
    RuxenImageTerminator::RunAll();
}

} // namespace

VSP_DRIVER_ENTRY(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath) {
    return RuxenDriverEntry(driverObject, registryPath, TRUE);
}

NTSTATUS RuxenDriverEntry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath, BOOLEAN pnp) {
    if (!RuxenCreateExitTable())
        return STATUS_INSUFFICIENT_RESOURCES;
    RuxenImageInitializer::RunAll();
    DRIVER_START_BLOCK block = {driverObject, registryPath, &RuxenDriverUnload,
                                pnp ? &RuxenAddDevice : nullptr};
    // A failed load gets no unload call, so it takes down what it set up itself.
    CObject* object = RuxenDriverClass()->CreateObject(&block);
    if (object == nullptr) {
        TearDownImage();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    g_driver = static_cast<CDriver*>(object);
    NTSTATUS status = g_driver->GetStatus();
    if (!NT_SUCCESS(status)) {
        delete g_driver;
        g_driver = nullptr;
        TearDownImage();
    }
    return status;
}

void RuxenDriverUnload(DRIVER_OBJECT*) {
    if (g_driver != nullptr) {
        delete g_driver;
        g_driver = nullptr;
    }
    TearDownImage();
}

NTSTATUS RuxenAddDevice(DRIVER_OBJECT*, DEVICE_OBJECT* physicalDevice) {
    return RuxenGetDriver()->OnAddDevice(physicalDevice);
}

CDriver* RuxenGetDriver() {
    return g_driver;
}

RUXEN_END_NAMESPACE
