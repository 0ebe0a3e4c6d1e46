// The virtual device MIREL: its device descriptor block, its control procedure and its
// DeviceIoControl handler. Load builds the driver object, unload destroys it.
#include "driver9x/mirel9x/port_driver.h"
#include "driver9x/runtime/vxd_runtime.h"

namespace {

// Win32 error codes of DeviceIoControl.
constexpr ULONG kSuccess = 0;
constexpr ULONG kInvalidParameter = 87;

bool ConstructDriver() {
    CVxdPortDriver::Create();
    return CVxdPortDriver::Get() != nullptr && VxdAtExit(&CVxdPortDriver::Destroy);
}

// The port driver offers no private codes: the tools reach a port through VCOMM.
ULONG OnW32DeviceIoControl(DIOCParams* parameters) {
    if (parameters->dwIoControlCode == DIOC_OPEN || parameters->dwIoControlCode == DIOC_CLOSEHANDLE)
        return kSuccess;
    return kInvalidParameter;
}

const VxdImage kImage = {&ConstructDriver, nullptr, &OnW32DeviceIoControl};

ULONG VxdControlProc(ULONG message, void* parameters) {
    return RunVxdControl(kImage, message, parameters);
}

} // namespace

VSP_VXD_EXPORT const char MirelDescription[] = "Virtual Serial Port Driver";
// Declared with its linkage first: a definition that says extern draws a warning.
VSP_VXD_EXPORT DDB MIREL_DDB;
DDB MIREL_DDB = MakeDeviceDescriptor("MIREL   ", &VxdControlProc);
VSP_VXD_EXPORT_DDB(MIREL_DDB);
