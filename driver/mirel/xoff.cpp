// IOCTL_SERIAL_XOFF_COUNTER: a request that waits until the ring holds Counter bytes, a write
// comes or its time runs out. No XOFF character is sent: the device server has the line.
#include "driver/mirel/ioctl_buffers.h"
#include "driver/mirel/port_device.h"

NTSTATUS CPortDevice::XoffCounter(IRP* irp) {
    SERIAL_XOFF_COUNTER counter = IoctlBuffers(irp).Input<SERIAL_XOFF_COUNTER>();
    if (BytesInRing() >= static_cast<ULONG>(counter.Counter))
        return STATUS_SUCCESS;

    // A second request ends the first as cancelled, so that none is left without an owner.
    IRP* previous = nullptr;
    {
        CCancelSpinLockGuard cancel;
        previous = std::exchange(m_xoffRequest, irp);
        IoMarkIrpPending(irp);
        m_xoffTimer.Start(counter.Timeout);
    }
    if (previous != nullptr)
        CompleteRequest(previous, STATUS_CANCELLED, 0);
    return STATUS_PENDING;
}

void CPortDevice::EndXoffCounter(NTSTATUS status, bool onlyWhenFull) {
    IRP* irp = nullptr;
    {
        CCancelSpinLockGuard cancel;
        irp = m_xoffRequest;
        if (irp != nullptr && onlyWhenFull) {
            LONG counter = IoctlBuffers(irp).Input<SERIAL_XOFF_COUNTER>().Counter;
            CoreLockGuard ring(m_ring.Lock());
            if (m_ring.Count() < static_cast<ULONG>(counter))
                irp = nullptr;
        }
        if (irp != nullptr) {
            m_xoffRequest = nullptr;
            m_xoffTimer.Cancel();
        }
    }
    if (irp != nullptr)
        CompleteRequest(irp, status, 0);
}
