// Write requests: sent from the caller's thread when the worker is idle, else queued for the
// worker, which hands their bytes to the transmit chain. A queued write is bound by its serial
// write time-outs: it ends with STATUS_TIMEOUT when its total time passes before the worker
// took it, whatever the worker is busy with (a connect, the commands of a settings change).
#include "driver/core/core_timer.h"
#include "driver/core/pipeline/connection.h"
#include "driver/mirel/port_device.h"

#include <algorithm>
#include <cstdint>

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
    // A write with a total time-out goes through the queue, where the time-out can end it: sent
    // from here, a connect and the commands that follow it would hold the caller regardless.
    {
        CSpinLockGuard port(m_portLock);
        if (m_serial.timeouts.WriteTotalTimeoutMultiplier != 0 ||
            m_serial.timeouts.WriteTotalTimeoutConstant != 0)
            return false;
    }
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

NTSTATUS CPortDevice::StartWrite(IRP* irp) {
    // The request is this routine's until it returns: neither the worker nor a cancel takes it.
    IoMarkIrpPending(irp);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_WRITE) {
        SERIAL_TIMEOUTS timeouts{};
        {
            CSpinLockGuard port(m_portLock);
            timeouts = m_serial.timeouts;
        }
        std::uint64_t total =
            std::uint64_t{timeouts.WriteTotalTimeoutMultiplier} * stack->Parameters.Write.Length +
            timeouts.WriteTotalTimeoutConstant;
        // The longest a timer takes; a time-out beyond it is as good as none.
        auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, kWaitForever - 1));
        {
            // The worker that takes the write keeps to the same time-out while it sends.
            CCancelSpinLockGuard cancel;
            m_writeDeadline.reset();
            if (total != 0) {
                m_writeDeadline = CoreTickCount() + limit;
                m_writeArmedFor = ++m_writeSequence;
            }
        }
        if (total != 0)
            m_writeTotalTimer.Start(limit);
    }
    // Woken after the start: a worker that looked while it ran found nothing to take.
    WakeWorker();
    return STATUS_PENDING;
}

void CPortDevice::OnWriteQueueIdle(void*) {
    // The cancel spin lock is held: the write that left the slot is no longer timed.
    ++m_writeSequence;
    m_writeTotalTimer.Cancel();
}

bool CPortDevice::StopWaitingForRoom() {
    // The worker is asked to stop (the port is being removed or stopped).
    if (m_stopWorker.load())
        return true;
    if (m_writeInHand == nullptr)
        return false;
    CCancelSpinLockGuard cancel;
    return m_writeInHand->Cancel ||
           (m_writeInHandDeadline && MillisecondsUntil(*m_writeInHandDeadline) == 0);
}

BOOLEAN CPortDevice::WriteStillTimed(void* port) {
    auto* self = static_cast<CPortDevice*>(port);
    return self->m_writeArmedFor == self->m_writeSequence;
}

void CPortDevice::OnWriteTotalExpired() {
    // Nothing of the write has entered the pipeline while it waits in the queue.
    m_writeQueue.CompleteCurrentIf(&CPortDevice::WriteStillTimed, this, TRUE, STATUS_TIMEOUT, 0);
}
