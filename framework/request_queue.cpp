// CRequestQueue: adding, starting and completing requests.
//
// Starting the next request is a loop, not a recursion. A StartIo that completes its request at
// once and asks for the next one (and a completion on another thread that does so while a start
// is under way) only records that another start is wanted; the loop that runs StartIo takes the
// next request when StartIo returns. A long queue of requests that each complete at once thus
// runs in a constant depth of stack, and StartIo never runs for two requests of one queue at a
// time.
#include "framework/request_queue.h"

#include <optional>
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
    {
        CCancelSpinLockGuard lock;
        InsertTailList(&m_device->m_requestQueues, &m_deviceLink.Entry);
    }
    if (m_idle != nullptr)
        (m_device->*m_idle)(m_context);
}

CRequestQueue::~CRequestQueue() {
    CCancelSpinLockGuard lock;
    RemoveEntryList(&m_deviceLink.Entry);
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

IRP* CRequestQueue::TakeNextLocked() {
    // A current request would be lost if another took its slot.
    if (IsListEmpty(&m_waiting) || m_currentIrp.load() != nullptr)
        return nullptr;
    IRP* irp = CONTAINING_RECORD(RemoveHeadList(&m_waiting), IRP, Tail.Overlay.ListEntry);
    m_currentIrp.store(irp);
    if (!m_currentCancelable)
        IoSetCancelRoutine(irp, nullptr);
    return irp;
}

void CRequestQueue::CompleteCancelled(IRP* irp) {
    CDevice::CompleteRequest(irp, STATUS_CANCELLED, 0);
}

NTSTATUS CRequestQueue::AddRequest(IRP* irp, BOOLEAN startIfIdle) {
    CCancelSpinLockGuard lock;
    if (irp->Cancel) {
        // Cancelled before it got here: no cancel routine will ever see it.
        lock.Release();
        CompleteCancelled(irp);
        return STATUS_CANCELLED;
    }
    bool idle = IsListEmpty(&m_waiting) && m_currentIrp.load() == nullptr;
    if (startIfIdle && idle && !m_starting) {
        m_currentIrp.store(irp);
        if (m_currentCancelable)
            IoSetCancelRoutine(irp, &CRequestQueue::OnCancel);
        if (m_startIo == nullptr) {
            // Marked before the lock goes: from then on a cancel may complete it.
            IoMarkIrpPending(irp);
            return STATUS_PENDING;
        }
        return RunStartLoop(irp, lock);
    }
    InsertTailList(&m_waiting, &irp->Tail.Overlay.ListEntry);
    IoSetCancelRoutine(irp, &CRequestQueue::OnCancel);
    IoMarkIrpPending(irp);
    // The queue is idle but a start is under way, further up this stack or on another thread:
    // that start takes the request when its StartIo returns, so that StartIo neither nests nor
    // runs twice at once.
    if (startIfIdle && idle)
        m_startWanted = true;
    return STATUS_PENDING;
}

void CRequestQueue::StartNextRequest() {
    CCancelSpinLockGuard lock;
    if (m_starting) {
        m_startWanted = true; // the running start loop takes the next request
        return;
    }
    IRP* irp = TakeNextLocked();
    if (irp != nullptr && m_startIo != nullptr)
        RunStartLoop(irp, lock);
}

NTSTATUS CRequestQueue::RunStartLoop(IRP* irp, CCancelSpinLockGuard& lock) {
    m_starting = true;
    std::optional<NTSTATUS> firstStatus;
    while (irp != nullptr) {
        m_startingIrp = irp;
        m_startWanted = false;
        lock.Release();
        NTSTATUS status = (m_device->*m_startIo)(irp);
        if (!firstStatus)
            firstStatus = status;
        lock.Acquire();
        if (m_startingIrp == irp && std::exchange(m_cancelDeferred, false)) {
            // The cancel that came in while StartIo ran; the next request starts in its place.
            TakeCurrentLocked();
            CallIdleLocked();
            lock.Release();
            CompleteCancelled(irp);
            lock.Acquire();
            m_startWanted = true;
        }
        m_startingIrp = nullptr;
        irp = m_startWanted ? TakeNextLocked() : nullptr;
    }
    m_starting = false;
    return *firstStatus;
}

IRP* CRequestQueue::RemoveCurrentIrp() {
    CCancelSpinLockGuard lock;
    IRP* current = m_currentIrp.load();
    if (current == nullptr || current == m_startingIrp)
        return nullptr;
    IRP* irp = TakeCurrentLocked();
    CallIdleLocked();
    return irp;
}

NTSTATUS CRequestQueue::CompleteCurrent(BOOLEAN startNext, IRP* irp, NTSTATUS status,
                                        const ULONG_PTR* information) {
    CCancelSpinLockGuard lock;
    // Not current any more, or being cancelled: its canceller completes it, and the request may
    // be gone already, so it is not touched.
    if (irp != m_currentIrp.load() || (irp->Cancel && m_currentCancelable))
        return STATUS_CANCELLED;
    TakeCurrentLocked();
    CallIdleLocked();
    lock.Release();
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

NTSTATUS CRequestQueue::CompleteCurrentIf(DUE_CHECK due, void* context, BOOLEAN startNext,
                                          NTSTATUS status, ULONG_PTR information) {
    CCancelSpinLockGuard lock;
    IRP* irp = m_currentIrp.load();
    if (irp == nullptr || irp == m_startingIrp || (irp->Cancel && m_currentCancelable) ||
        !due(context))
        return STATUS_CANCELLED;
    TakeCurrentLocked();
    CallIdleLocked();
    lock.Release();
    irp->IoStatus.Information = information;
    CDevice::CompleteRequest(irp, status);
    if (startNext)
        StartNextRequest();
    return status;
}

BOOLEAN CRequestQueue::IsEmpty() {
    CCancelSpinLockGuard lock;
    return IsListEmpty(&m_waiting) && m_currentIrp.load() == nullptr;
}

RUXEN_END_NAMESPACE
