// Write requests: queued for the worker, which hands their bytes to the transmit chain.
#include "driver/mirel/port_device.h"

NTSTATUS CPortDevice::OnMjWrite(IRP* irp) {
    EndXoffCounter(STATUS_SERIAL_MORE_WRITES, false);
    NTSTATUS status = m_writeQueue.AddRequest(irp);
    WakeWorker();
    return status;
}
