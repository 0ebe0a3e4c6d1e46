// Pending requests of the transport with the platform's cancel protocol.

#include "platform/tdi/pending_queue.h"

#include <algorithm>

namespace vsp::tdi {

namespace {
// The queue that keeps a pending request, in the request's driver context.
constexpr int kQueueSlot = 0;
} // namespace

PendingQueue::PendingQueue(std::function<void()> onCancelled)
    : m_onCancelled(std::move(onCancelled)) {}

bool PendingQueue::Add(IRP* irp) {
    return Keep(irp, false);
}

bool PendingQueue::AddFront(IRP* irp) {
    return Keep(irp, true);
}

bool PendingQueue::Keep(IRP* irp, bool front) {
    std::lock_guard guard(m_lock);
    // CancelRoutine is static and finds its queue through this slot of the request's driver
    // context.
    irp->Tail.Overlay.DriverContext[kQueueSlot] = this;
    IoSetCancelRoutine(irp, CancelRoutine);
    // Setting the routine before testing Cancel closes the race with a cancel. Getting the routine
    // back means no cancel routine will run, so the caller completes the request. Getting null
    // means the routine is already running; it waits on m_lock and removes the request once this
    // push is done.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr)
        return false;
    IoMarkIrpPending(irp);
    if (front)
        m_irps.push_front(irp);
    else
        m_irps.push_back(irp);
    return true;
}

IRP* PendingQueue::TakeFront() {
    IRP* irp = nullptr;
    return TakeFront(&irp, 1) == 1 ? irp : nullptr;
}

std::size_t PendingQueue::TakeFront(IRP** taken, std::size_t most) {
    std::lock_guard guard(m_lock);
    std::size_t count = 0;
    // Requests being cancelled stay for their routines; the others usually lead the queue.
    for (auto it = m_irps.begin(); it != m_irps.end() && count < most;) {
        // Null means a cancel routine has claimed this request. It stays until that routine erases
        // it under the lock.
        if (IoSetCancelRoutine(*it, nullptr) == nullptr) {
            ++it;
            continue;
        }
        taken[count++] = *it;
        if (it == m_irps.begin()) { // the cheap way out of a deque
            m_irps.pop_front();
            it = m_irps.begin();
        } else {
            it = m_irps.erase(it);
        }
    }
    return count;
}

std::vector<IRP*> PendingQueue::TakeAll() {
    std::vector<IRP*> taken;
    std::unique_lock guard(m_lock);
    for (auto it = m_irps.begin(); it != m_irps.end();) {
        if (IoSetCancelRoutine(*it, nullptr) != nullptr) {
            taken.push_back(*it);
            it = m_irps.erase(it);
        } else {
            ++it;
        }
    }
    // The queue is empty only after every skipped request was erased by its cancel routine.
    // m_cancelling covers routines still completing or running m_onCancelled.
    m_changed.wait(guard, [this] { return m_irps.empty() && m_cancelling == 0; });
    return taken;
}

bool PendingQueue::Empty() {
    std::lock_guard guard(m_lock);
    return m_irps.empty();
}

void PendingQueue::ForEach(const std::function<void(IRP*)>& visit) {
    std::lock_guard guard(m_lock);
    for (IRP* irp : m_irps)
        visit(irp);
}

void PendingQueue::CancelRoutine(DEVICE_OBJECT* device, IRP* irp) {
    // The spin lock is dropped first because what follows takes m_lock and completes the request.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* queue = static_cast<PendingQueue*>(irp->Tail.Overlay.DriverContext[kQueueSlot]);
    {
        std::lock_guard guard(queue->m_lock);
        std::erase(queue->m_irps, irp);
        // The count rises under the same lock as the erase, so TakeAll never sees an empty queue
        // with zero routines while this one is still pending.
        queue->m_cancelling++;
    }
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    if (queue->m_onCancelled)
        queue->m_onCancelled();
    std::lock_guard guard(queue->m_lock);
    // The count drops only after the callback, so TakeAll also waits for m_onCancelled.
    queue->m_cancelling--;
    queue->m_changed.notify_all();
}

} // namespace vsp::tdi
