// CRequestQueue: adding, starting and completing requests.
#include "framework/request_queue.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

constinit CRuntimeClass CRequestQueue::s_rtcCRequestQueue = {
    "CRequestQueue", sizeof(CRequestQueue), &CObject::s_rtcCObject, nullptr, nullptr, nullptr};

CRequestQueue::CRequestQueue(CDevice* device, START_IO_ROUTINE startIo, IDLE_ROUTINE idle,
                             void* context, BOOLEAN currentCancelable)
    : m_device(device), m_startIo(startIo), m_currentCancelable(currentCancelable),
      m_context(context), m_idle(idle) {
    InitializeListHead(&m_waiting);
    m_deviceLink.Owner = this;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    InsertTailList(&m_device->m_requestQueues, &m_deviceLink.Entry);
    IoReleaseCancelSpinLock(irql);
    if (m_idle != nullptr)
        (m_device->*m_idle)(m_context);
}

CRequestQueue::~CRequestQueue() {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    RemoveEntryList(&m_deviceLink.Entry);
    IoReleaseCancelSpinLock(irql);
}

void CRequestQueue::CallIdleLocked() {
    if (m_idle != nullptr)
        (m_device->*m_idle)(m_context);
}

IRP* CRequestQueue::TakeCurrentLocked() {
    IRP* irp = m_currentIrp.load();
    IoSetCancelRoutine(irp, nullptr);
    m_currentIrp.store(nullptr);
    if (m_startingIrp == irp) {
        // The request leaves the queue while StartIo still runs: nothing is left to defer.
        m_startingIrp = nullptr;
        m_cancelDeferred = false;
    }
    return irp;
}

void CRequestQueue::CompleteCancelled(IRP* irp) {
    CDevice::CompleteRequest(irp, STATUS_CANCELLED, 0);
}

NTSTATUS CRequestQueue::AddRequest(IRP* irp, BOOLEAN startIfIdle) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (irp->Cancel) {
        // Cancelled before it got here: no cancel routine will ever see it.
        IoReleaseCancelSpinLock(irql);
        CompleteCancelled(irp);
        return STATUS_CANCELLED;
    }
    if (startIfIdle && IsListEmpty(&m_waiting) && m_currentIrp.load() == nullptr) {
        m_currentIrp.store(irp);
        if (m_currentCancelable)
            IoSetCancelRoutine(irp, &CRequestQueue::OnCancel);
        if (m_startIo == nullptr) {
            // Marked before the lock goes: from then on a cancel may complete it.
            IoMarkIrpPending(irp);
            IoReleaseCancelSpinLock(irql);
            return STATUS_PENDING;
        }
        m_startingIrp = irp;
        ULONG start = ++m_startNumber;
        IoReleaseCancelSpinLock(irql);
        return RunStartIo(irp, start);
    }
    InsertTailList(&m_waiting, &irp->Tail.Overlay.ListEntry);
    IoSetCancelRoutine(irp, &CRequestQueue::OnCancel);
    IoMarkIrpPending(irp);
    IoReleaseCancelSpinLock(irql);
    return STATUS_PENDING;
}

void CRequestQueue::StartNextRequest() {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // A current request would be lost if another took its slot.
    if (IsListEmpty(&m_waiting) || m_currentIrp.load() != nullptr) {
        IoReleaseCancelSpinLock(irql);
        return;
    }
    IRP* irp = CONTAINING_RECORD(RemoveHeadList(&m_waiting), IRP, Tail.Overlay.ListEntry);
    m_currentIrp.store(irp);
    if (!m_currentCancelable)
        IoSetCancelRoutine(irp, nullptr);
    if (m_startIo == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return;
    }
    m_startingIrp = irp;
    ULONG start = ++m_startNumber;
    IoReleaseCancelSpinLock(irql);
    RunStartIo(irp, start);
}

NTSTATUS CRequestQueue::RunStartIo(IRP* irp, ULONG start) {
    NTSTATUS status = (m_device->*m_startIo)(irp);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (m_startingIrp != irp || m_startNumber != start) {
        // The request left the queue during StartIo, or a later start owns the record.
        IoReleaseCancelSpinLock(irql);
        return status;
    }
    m_startingIrp = nullptr;
    bool cancel = m_cancelDeferred;
    m_cancelDeferred = false;
    if (!cancel) {
        IoReleaseCancelSpinLock(irql);
        return status;
    }
    // The cancel that came in while StartIo ran.
    TakeCurrentLocked();
    CallIdleLocked();
    IoReleaseCancelSpinLock(irql);
    CompleteCancelled(irp);
    StartNextRequest();
    return status;
}

IRP* CRequestQueue::RemoveCurrentIrp() {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (m_currentIrp.load() == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return nullptr;
    }
    IRP* irp = TakeCurrentLocked();
    CallIdleLocked();
    IoReleaseCancelSpinLock(irql);
    return irp;
}

NTSTATUS CRequestQueue::CompleteCurrent(BOOLEAN startNext, IRP* irp, NTSTATUS status,
                                        const ULONG_PTR* information) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Not current any more, or being cancelled: its canceller completes it, and the request may
    // be gone already, so it is not touched.
    if (irp != m_currentIrp.load() || (irp->Cancel && m_currentCancelable)) {
        IoReleaseCancelSpinLock(irql);
        return STATUS_CANCELLED;
    }
    TakeCurrentLocked();
    CallIdleLocked();
    IoReleaseCancelSpinLock(irql);
    if (information != nullptr)
        irp->IoStatus.Information = *information;
    CDevice::CompleteRequest(irp, status);
    if (startNext)
        StartNextRequest();
    return status;
}

NTSTATUS CRequestQueue::CompleteRequestAndStartNext(BOOLEAN startNext, IRP* irp, NTSTATUS status,
                                                    ULONG_PTR information) {
    return CompleteCurrent(startNext, irp, status, &information);
}

NTSTATUS CRequestQueue::CompleteRequestAndStartNext(BOOLEAN startNext, IRP* irp, NTSTATUS status) {
    return CompleteCurrent(startNext, irp, status, nullptr);
}

NTSTATUS CRequestQueue::CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    return CompleteCurrent(FALSE, irp, status, &information);
}

NTSTATUS CRequestQueue::CompleteRequest(IRP* irp, NTSTATUS status) {
    return CompleteCurrent(FALSE, irp, status, nullptr);
}

BOOLEAN CRequestQueue::IsEmpty() {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    BOOLEAN empty = IsListEmpty(&m_waiting) && m_currentIrp.load() == nullptr;
    IoReleaseCancelSpinLock(irql);
    return empty;
}

RUXEN_END_NAMESPACE
