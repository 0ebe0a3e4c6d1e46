// The virtual device TESSIL: its device descriptor block, its control procedure and its
// DeviceIoControl handler, which hands every request to the queue.
#include "driver9x/runtime/vxd_runtime.h"
#include "driver9x/tessil9x/monitor_queue.h"

namespace {

bool ConstructQueue() {
    CMonitorQueue::Create();
    return CMonitorQueue::Get() != nullptr && VxdAtExit(&CMonitorQueue::Destroy);
}

bool MayUnload() {
    return CMonitorQueue::Get() == nullptr || CMonitorQueue::Get()->MayUnload();
}

ULONG MonitorW32DeviceIoControl(DIOCParams* parameters) {
    return CMonitorQueue::Get()->Control(*parameters);
}

const VxdImage kImage = {&ConstructQueue, &MayUnload, &MonitorW32DeviceIoControl};

ULONG VxdControlProc(ULONG message, void* parameters) {
    return RunVxdControl(kImage, message, parameters);
}

} // namespace

VSP_VXD_EXPORT const char TessilDescription[] = "Virtual Serial Port Monitoring Driver";
// Declared with its linkage first: a definition that says extern draws a warning.
VSP_VXD_EXPORT DDB TESSIL_DDB;
DDB TESSIL_DDB = MakeDeviceDescriptor("TESSIL  ", &VxdControlProc);
VSP_VXD_EXPORT_DDB(TESSIL_DDB);
