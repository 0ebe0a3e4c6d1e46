#pragma once
// A port's work list: the one way request paths, DPCs, timers and network events hand work to
// the port's worker thread. Items {function, argument} run in the order posted, only in the
// worker, each with the worker's connection.
//
// Concurrency: posting is allowed from any context (up to DISPATCH_LEVEL); the list is guarded
// by its own leaf lock; the wake signal (the port's work semaphore) is released once per item.
// Only the worker runs items. Items posted while no worker runs wait for the next one.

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

private:
    struct WorkItem {
        WorkItem* next = nullptr;
        WorkFunction function = nullptr;
        void* argument = nullptr;
    };

    WorkItem* TakeHead();

    ICoreSignal& m_wake;
    std::unique_ptr<ICoreLock> m_lock; // guards m_head and m_tail
    WorkItem* m_head = nullptr;
    WorkItem* m_tail = nullptr;
};
