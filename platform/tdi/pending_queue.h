#pragma once
// Requests a transport object keeps pending (receives, sends, a connect), in arrival order,
// each cancellable. Whoever clears an IRP's cancel routine owns its completion: the queue's
// take operations, or the cancel routine, which completes the request with STATUS_CANCELLED.

#include "platform/kernel/ntddk.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace vsp::tdi {

class PendingQueue {
public:
    // Runs in the cancelling thread after a request of the queue completed as cancelled.
    explicit PendingQueue(std::function<void()> onCancelled = {});
    PendingQueue(const PendingQueue&) = delete;
    PendingQueue& operator=(const PendingQueue&) = delete;

    // Marks the request pending and keeps it last (first with AddFront). False when it was
    // cancelled before it could be kept: the caller completes it with STATUS_CANCELLED.
    bool Add(IRP* irp);
    bool AddFront(IRP* irp);
    // The oldest request that is not being cancelled, now the caller's; NULL when none.
    IRP* TakeFront();
    // Up to `most` of the oldest requests as TakeFront takes them, into `taken`: how many.
    std::size_t TakeFront(IRP** taken, std::size_t most);
    // Every request; waits until cancel routines already running have completed theirs, so
    // that the queue may go away afterwards.
    std::vector<IRP*> TakeAll();
    bool Empty();
    // Visits the requests in order, under the queue's lock (the visitor only reads them).
    void ForEach(const std::function<void(IRP*)>& visit);

private:
    static void CancelRoutine(DEVICE_OBJECT* device, IRP* irp);
    bool Keep(IRP* irp, bool front);

    std::function<void()> m_onCancelled;
    // Guards m_irps and m_cancelling. Taken by the transport's dispatch paths and the network
    // thread (after their object's own lock) and by cancel routines (alone).
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<IRP*> m_irps;
    int m_cancelling = 0; // cancel routines between taking an IRP out and completing it
};

} // namespace vsp::tdi
