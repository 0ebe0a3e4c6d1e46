/*
 * A first-in, first-out list of {function, argument} items under its own lock. Posting appends at
 * the tail and signals the wake once per item; the worker takes items from the head until none are
 * left.
 */
#include "driver/core/work_list.h"

#include "driver/core/core_memory.h"

CWorkList::CWorkList(ICoreSignal& wake) : m_wake(wake), m_lock(CreateCoreLock()) {}

CWorkList::~CWorkList() {
    while (WorkItem* item = TakeHead())
        CoreDelete(item);
}

bool CWorkList::PostWorkItem(WorkFunction function, void* argument) {
    WorkItem* item = CoreNew<WorkItem>();
    if (item == nullptr)
        return false;
    item->function = function;
    item->argument = argument;
    {
        CoreLockGuard guard(*m_lock);
        if (m_tail == nullptr)
            m_head = item;
        else
            m_tail->next = item;
        m_tail = item;
    }
    m_wake.Signal();
    return true;
}

CWorkList::WorkItem* CWorkList::TakeHead() {
    CoreLockGuard guard(*m_lock);
    WorkItem* item = m_head;
    if (item != nullptr) {
        m_head = item->next;
        // Taking the last item clears the tail too, so the next post sets the head again.
        if (m_head == nullptr)
            m_tail = nullptr;
    }
    return item;
}

void CWorkList::RunWorkItems(CConnection* connection) {
    while (WorkItem* item = TakeHead()) {
        // The item runs outside the lock, so its function may post more items, and this loop runs
        // those as well.
        item->function(connection, item->argument);
        CoreDelete(item);
    }
}
