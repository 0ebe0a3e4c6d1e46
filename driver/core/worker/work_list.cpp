/*
 * Keeps a singly linked FIFO of {function, argument} items with head and tail, plus a stack of at
 * most kKeptItems items that already ran. PostWorkItem reuses a kept item or allocates one,
 * appends it and signals the wake. RunWorkItems runs each item outside the lock and hands it back
 * as it takes the next one.
 */
#include "driver/core/worker/work_list.h"

#include "driver/core/core_memory.h"

#include <utility>

CWorkList::CWorkList(ICoreSignal& wake) : m_wake(wake), m_lock(CreateCoreLock()) {}

CWorkList::~CWorkList() {
    FreeList(m_head);
    FreeList(m_kept);
}

void CWorkList::FreeList(WorkItem* item) {
    // std::exchange moves to the next item before the old one is deleted, so next is never read
    // from freed memory.
    while (item != nullptr)
        CoreDelete(std::exchange(item, item->next));
}

void CWorkList::AppendLocked(WorkItem* item, WorkFunction function, void* argument) {
    item->next = nullptr;
    item->function = function;
    item->argument = argument;
    if (m_tail == nullptr)
        m_head = item;
    else
        m_tail->next = item;
    m_tail = item;
}

bool CWorkList::PostWorkItem(WorkFunction function, void* argument) {
    bool posted = false;
    {
        CoreLockGuard guard(*m_lock);
        if (m_kept != nullptr) {
            --m_keptCount;
            AppendLocked(std::exchange(m_kept, m_kept->next), function, argument);
            posted = true;
        }
    }
    // The allocation happens outside the lock; the lock is taken only to link the new item.
    if (!posted) {
        WorkItem* item = CoreNew<WorkItem>();
        if (item == nullptr)
            return false;
        CoreLockGuard guard(*m_lock);
        AppendLocked(item, function, argument);
    }
    m_wake.Signal();
    return true;
}

CWorkList::WorkItem* CWorkList::RecycleAndTakeHead(WorkItem* done) {
    WorkItem* item = nullptr;
    {
        CoreLockGuard guard(*m_lock);
        if (done != nullptr && m_keptCount < kKeptItems) {
            done->next = m_kept;
            // Nulling done leaves the delete below only for items that could not be kept.
            m_kept = std::exchange(done, nullptr);
            ++m_keptCount;
        }
        item = m_head;
        if (item != nullptr) {
            m_head = item->next;
            if (m_head == nullptr)
                m_tail = nullptr;
        }
    }
    CoreDelete(done); // beyond the kept items
    return item;
}

bool CWorkList::IsEmpty() {
    CoreLockGuard guard(*m_lock);
    return m_head == nullptr;
}

void CWorkList::RunWorkItems(CConnection* connection) {
    WorkItem* item = RecycleAndTakeHead(nullptr);
    while (item != nullptr) {
        item->function(connection, item->argument);
        // Recycling the finished item and taking the next both happen in one lock hold, so items
        // posted while one runs are taken too.
        item = RecycleAndTakeHead(item);
    }
}
