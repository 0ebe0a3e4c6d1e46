// The port's worker thread: it builds and owns the pipeline, runs the work items, attaches the
// substitution device, drains the write queue and raises EV_TXEMPTY. It works the pipeline
// under the pipeline lock, which a writer sending on its own thread holds meanwhile.
#include "driver/core/pipeline/connection.h"
#include "driver/mirel/pipeline_parts.h"
#include "driver/mirel/port_device.h"
#include "driver/mirel/substitution.h"

#include <algorithm>
#include <optional>

namespace {

// Time between two attempts to take over a COM port that is missing or busy.
constexpr std::uint32_t kSubstitutionRetry = 5000;
constexpr KPRIORITY kWorkerPriority = 16;
constexpr ACCESS_MASK kThreadAllAccess = 0x001F03FF;
// A write enters the pipeline in pieces of this size: as many bytes as the TCP transport joins
// into one send, so that a piece costs no extra send.
constexpr ULONG kWritePiece = 16384;

} // namespace

BOOLEAN CPortDevice::StartPortThread() {
    CFastMutexUnsafeGuard worker(m_workerLock);
    return StartWorkerLocked();
}

void CPortDevice::StartWorkerOnNetwork() {
    CFastMutexUnsafeGuard worker(m_workerLock);
    // A port Plug and Play has not started (or has stopped) gets its worker from its start.
    if (m_deviceStarted && m_workerThread == nullptr)
        StartWorkerLocked();
}

BOOLEAN CPortDevice::StartWorkerLocked() {
    if (m_workerThread != nullptr) {
        m_status = STATUS_SHARING_VIOLATION;
        return FALSE;
    }
    m_stopWorker.store(false);
    m_startEvent.Reset();
    HANDLE thread = nullptr;
    // The outcome is the call's own: the worker may report the port's state meanwhile.
    NTSTATUS status = PsCreateSystemThread(&thread, kThreadAllAccess, nullptr, nullptr, nullptr,
                                           &CPortDevice::PortWorkerThread, this);
    if (!NT_SUCCESS(status)) {
        m_status = status;
        return FALSE;
    }
    m_startEvent.Acquire();
    PVOID object = nullptr;
    ObReferenceObjectByHandle(thread, kThreadAllAccess, nullptr, KernelMode, &object, nullptr);
    ZwClose(thread);
    if (!NT_SUCCESS(m_startStatus)) {
        // The thread has ended or is ending on its own.
        if (object != nullptr) {
            KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr);
            ObDereferenceObject(object);
        }
        return FALSE;
    }
    m_workerThread = static_cast<PKTHREAD>(object);
    SetNewDeviceState(STATE_STARTED);
    WriteLastError(m_startLastError);
    return TRUE;
}

void CPortDevice::StopPortThread() {
    CFastMutexUnsafeGuard worker(m_workerLock);
    StopWorkerLocked();
}

void CPortDevice::StopWorkerLocked() {
    if (m_workerThread == nullptr)
        return;
    m_stopWorker.store(true);
    WakeWorker();
    KeWaitForSingleObject(m_workerThread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(m_workerThread);
    m_workerThread = nullptr;
}

void CPortDevice::PortWorkerThread(void* context) {
    static_cast<CPortDevice*>(context)->RunWorker();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void CPortDevice::RunWorker() {
    CoreUnique<CConnection> connection = MakeCoreUnique<CConnection>();
    if (!connection || !BuildConnection(*this, *connection, PortPipelineParts())) {
        connection.reset();
        m_startStatus = STATUS_INVALID_PARAMETER;
        m_startEvent.Signal();
        return;
    }
    KeSetPriorityThread(KeGetCurrentThread(), kWorkerPriority);
    // A port that takes a standard port over tries once before its start completes: an
    // application that opens the name as soon as the port runs reaches this port, not the
    // standard one it replaces. A failed try is retried from the loop below, as ever.
    if (m_settings.Subst() != 0) {
        m_substDevice = CreateSubstDevice(*this, &m_substStatus);
        if (m_substDevice == nullptr)
            m_substRetry.Arm(m_workSignal.get(), &m_substRetryStatus, 0, kSubstitutionRetry);
    }
    // A command channel that could not be opened stays visible in `LastError`.
    m_startLastError = connection->LastErrorAtStart();
    m_startStatus = STATUS_SUCCESS;
    m_startEvent.Signal();

    {
        CFastMutexUnsafeGuard pipeline(m_pipelineLock);
        m_connection = connection.get();
    }
    m_workerRunning.store(true);
    for (;;) {
        m_workSignal->Wait(kWaitForever);
        CFastMutexUnsafeGuard pipeline(m_pipelineLock);
        m_workList.RunWorkItems(connection.get());
        if (m_stopWorker.load()) {
            // No writer takes the pipeline from here on: its writes go to the queue, which
            // the stop empties.
            m_connection = nullptr;
            break;
        }
        if (m_settings.Subst() != 0 && m_substDevice == nullptr) {
            m_substDevice = CreateSubstDevice(*this, &m_substStatus);
            if (m_substDevice == nullptr)
                m_substRetry.Arm(m_workSignal.get(), &m_substRetryStatus, 0, kSubstitutionRetry);
        }
        DrainWriteQueue(*connection, QueuedItems::Run);
        CompleteTxEmpty();
    }
    m_workerRunning.store(false);
    // A close that waits for its item hears that none will run now.
    m_closeDone.Signal();

    connection.reset();
    if (m_substDevice != nullptr) {
        DeleteSubstDevice(m_substDevice);
        m_substDevice = nullptr;
    }
    m_substRetry.Disarm();
}

void CPortDevice::DrainWriteQueue(CConnection& connection, QueuedItems items) {
    for (;;) {
        if (items == QueuedItems::Run) {
            // The items posted before the request was queued run first: the transport learns
            // of an open before the bytes written after it leave, or their answer would be
            // dropped as arriving at a closed port. They run, and a transport that connects on
            // data connects, while the request still waits in the queue: a connect or the
            // commands of a settings synchronisation may take seconds, and meanwhile the
            // request's time-outs and a cancel can still end it.
            m_workList.RunWorkItems(&connection);
            if (m_writeQueue.GetCurrentIrp() == nullptr)
                return;
            connection.PrepareSend();
            m_workList.RunWorkItems(&connection);
        }
        // The worker takes each request out of the queue before it works on it: from then on
        // neither a cancel nor a purge can complete it under the worker's hands.
        std::optional<std::uint32_t> deadline;
        {
            CCancelSpinLockGuard cancel;
            deadline = m_writeDeadline;
        }
        IRP* irp = m_writeQueue.RemoveCurrentIrp();
        if (irp == nullptr)
            return;
        SendRequest(connection, irp, deadline);
        m_writeQueue.StartNextRequest();
    }
}

void CPortDevice::SendRequest(CConnection& connection, IRP* irp,
                              std::optional<std::uint32_t> deadline) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
        NTSTATUS status = STATUS_SUCCESS;
        if (IOnFlyChannel* control = connection.OnFlyControl())
            status = control->SendInbandCommand(stack->Parameters.DeviceIoControl.IoControlCode);
        CompleteRequest(irp, status, 0);
        return;
    }
    ULONG length = stack->Parameters.Write.Length;
    auto* bytes = static_cast<const std::uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    if (bytes == nullptr)
        length = 0;
    // A connection that ended with a loss since the last write cut what the application wrote
    // before: this write fails, sending nothing, so that the application hears of the hole
    // before anything it writes goes on another connection.
    if (connection.TakeWriteCut()) {
        CompleteRequest(irp, STATUS_UNSUCCESSFUL, 0);
        return;
    }
    if (length != 0)
        m_tookData.store(true);
    m_writeInHand = irp;
    m_writeInHandDeadline = deadline;
    // A device server without room holds the write as flow control holds a serial line; the
    // write's time-out or a cancel ends it between two pieces, with what the port took.
    ULONG taken = 0;
    bool cut = false;
    while (taken < length && !cut && (taken == 0 || !StopWaitingForRoom())) {
        ULONG piece = std::min(length - taken, kWritePiece);
        connection.Write(std::span<const std::uint8_t>(bytes + taken, piece));
        taken += piece;
        // The connection ended with a loss: the rest of the write never goes on another one
        // after the hole, and the write fails.
        cut = connection.TakeWriteCut();
    }
    m_writeInHand = nullptr;
    m_writeInHandDeadline.reset();
    NTSTATUS status = STATUS_SUCCESS;
    if (cut) {
        status = STATUS_UNSUCCESSFUL;
    } else if (taken < length) {
        CCancelSpinLockGuard cancel;
        status = irp->Cancel ? STATUS_CANCELLED : STATUS_TIMEOUT;
    }
    CompleteRequest(irp, status, taken);
}
