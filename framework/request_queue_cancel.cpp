// CRequestQueue: cancelling requests, one by the system's cancel routine or all at once.
#include "framework/request_queue.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

BOOLEAN CRequestQueue::HoldsLocked(IRP* irp) const {
    if (m_currentIrp.load() == irp)
        return TRUE;
    for (LIST_ENTRY* entry = m_waiting.Flink; entry != &m_waiting; entry = entry->Flink) {
        if (entry == &irp->Tail.Overlay.ListEntry)
            return TRUE;
    }
    return FALSE;
}

CRequestQueue* CRequestQueue::FindHolderLocked(CDevice* device, IRP* irp) {
    // The device names the queue; a device that keeps other kinds of requests in a queue too,
    // or that does not override FindRequestQueue, is searched.
    CRequestQueue* named = device->FindRequestQueue(irp);
    if (named != nullptr && named->HoldsLocked(irp))
        return named;
    LIST_ENTRY* head = &device->m_requestQueues;
    for (LIST_ENTRY* entry = head->Flink; entry != head; entry = entry->Flink) {
        CRequestQueue* queue = RuxenListLink<CRequestQueue>::OwnerOf(entry);
        if (queue->HoldsLocked(irp))
            return queue;
    }
    return nullptr;
}

void CRequestQueue::OnCancel(DEVICE_OBJECT* deviceObject, IRP* irp) {
    CCancelSpinLockGuard lock(CCancelSpinLockGuard::AdoptFromCancelRoutine{}, irp);
    CRequestQueue* queue = FindHolderLocked(CDevice::FromDeviceObject(deviceObject), irp);
    if (queue == nullptr) {
        // In no queue of the device: nobody else will complete it.
        lock.Release();
        CompleteCancelled(irp);
        return;
    }
    if (irp != queue->m_currentIrp.load()) {
        RemoveEntryList(&irp->Tail.Overlay.ListEntry);
        lock.Release();
        CompleteCancelled(irp);
        return;
    }
    if (irp == queue->m_startingIrp) {
        queue->m_cancelDeferred = true; // completed when StartIo returns
        return;
    }
    queue->TakeCurrentLocked();
    queue->CallIdleLocked();
    lock.Release();
    CompleteCancelled(irp);
    queue->StartNextRequest();
}

void CRequestQueue::CancelAllRequests() {
    LIST_ENTRY cancelled;
    InitializeListHead(&cancelled);
    {
        CCancelSpinLockGuard lock;
        bool tookCurrent = false;
        IRP* current = m_currentIrp.load();
        // A current request whose cancel is under way belongs to its canceller.
        if (current != nullptr && !(current->Cancel && m_currentCancelable)) {
            if (current == m_startingIrp) {
                // StartIo still works on it: completed when StartIo returns.
                m_cancelDeferred = true;
            } else {
                TakeCurrentLocked();
                InsertTailList(&cancelled, &current->Tail.Overlay.ListEntry);
                tookCurrent = true;
            }
        }
        while (!IsListEmpty(&m_waiting)) {
            LIST_ENTRY* entry = RemoveHeadList(&m_waiting);
            IoSetCancelRoutine(CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry), nullptr);
            InsertTailList(&cancelled, entry);
        }
        if (tookCurrent)
            CallIdleLocked();
    }
    while (!IsListEmpty(&cancelled))
        CompleteCancelled(
            CONTAINING_RECORD(RemoveHeadList(&cancelled), IRP, Tail.Overlay.ListEntry));
}

RUXEN_END_NAMESPACE
