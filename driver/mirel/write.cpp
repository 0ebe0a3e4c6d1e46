// Write requests: sent from the caller's thread when the worker is idle, else queued for the
// worker, which hands their bytes to the transmit chain.
#include "driver/core/connection.h"
#include "driver/mirel/port_device.h"

NTSTATUS CPortDevice::OnMjWrite(IRP* irp) {
    EndXoffCounter(STATUS_SERIAL_MORE_WRITES, false);
    NTSTATUS status = STATUS_SUCCESS;
    if (TryWriteOnCallerThread(irp, &status))
        return status;
    status = m_writeQueue.AddRequest(irp);
    WakeWorker();
    return status;
}

// A caller on a synchronous handle waits for its write in any case: when nothing is ahead of
// the write (no request in the queue, no work item, the worker not busy), sending it from the
// caller's thread spares two thread switches, to the worker and back. A write on an
// overlapped handle always goes through the queue, so that its caller is never held up.
bool CPortDevice::TryWriteOnCallerThread(IRP* irp, NTSTATUS* status) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->FileObject == nullptr || (stack->FileObject->Flags & FO_SYNCHRONOUS_IO) == 0 ||
        irp->Cancel)
        return false;
    if (!m_pipelineLock.TryToAcquireUnsafe())
        return false; // the worker is at work: the write waits its turn in the queue
    CFastMutexUnsafeGuard pipeline(m_pipelineLock, CFastMutexUnsafeGuard::AdoptAcquired{});
    // A request queued before this one is in the queue by now; one that comes while the
    // lock is held goes to the queue behind this one.
    bool idle = m_connection != nullptr && !m_stopWorker.load() &&
                (m_settings.Subst() == 0 || m_substDevice != nullptr) && m_workList.IsEmpty() &&
                m_writeQueue.IsEmpty();
    if (!idle)
        return false;
    SendRequest(*m_connection, irp);
    CompleteTxEmpty();
    *status = STATUS_SUCCESS;
    return true;
}
