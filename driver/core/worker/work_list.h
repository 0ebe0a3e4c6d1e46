#pragma once
// A port's work list: the one way request paths, DPCs, timers and network events hand work to
// the port's worker thread. Items {function, argument} run in the order posted, only in the
// worker, each with the worker's connection.
//
// Concurrency: posting is allowed from any context (up to DISPATCH_LEVEL); the list is guarded
// by its own leaf lock; the wake signal (the port's work semaphore) is released once per item.
// Only the worker runs items. Items posted while no worker runs wait for the next one.
//
// Items that ran are kept for the next posts (a few of them), so that handing work to the
// worker costs no allocation once the port has run for a while: a pump per received block or
// a report per connection change would otherwise allocate each time.

#include "driver/core/core_sync.h"

#include <memory>

class CConnection;

// A work function receives the worker's connection; functions that act on a pipeline object
// find it through the connection, so an item that outlives one pipeline never reaches a
// deleted object.
using WorkFunction = void (*)(CConnection* connection, void* argument);

class CWorkList {
public:
    explicit CWorkList(ICoreSignal& wake);
    // Frees the items that never ran.
    ~CWorkList();
    CWorkList(const CWorkList&) = delete;
    CWorkList& operator=(const CWorkList&) = delete;

    // Appends an item and wakes the worker; false when the item cannot be allocated (it is
    // lost).
    bool PostWorkItem(WorkFunction function, void* argument);
    // Runs items until the list is empty, items posted meanwhile included. Worker only.
    void RunWorkItems(CConnection* connection);
    // Whether no item waits to run (an item may be posted right after).
    bool IsEmpty();

    // Items that ran kept at most for later posts; more are posted at once only in bursts.
    static constexpr int kKeptItems = 16;

private:
    struct WorkItem {
        WorkItem* next = nullptr;
        WorkFunction function = nullptr;
        void* argument = nullptr;
    };

    void AppendLocked(WorkItem* item, WorkFunction function, void* argument);
    // Keeps `done` (an item that ran, or null) and takes the head of the list.
    WorkItem* RecycleAndTakeHead(WorkItem* done);
    static void FreeList(WorkItem* item);

    ICoreSignal& m_wake;
    std::unique_ptr<ICoreLock> m_lock; // guards the lists and the count below
    WorkItem* m_head = nullptr;
    WorkItem* m_tail = nullptr;
    WorkItem* m_kept = nullptr; // items that ran, for the next posts
    int m_keptCount = 0;
};
