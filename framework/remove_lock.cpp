/*
 * Counts the lock's holders; the increment comes before the removing check, so an acquire that
 * races with ReleaseAndWait either fails or is waited for.
 */
#include "framework/remove_lock.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

NTSTATUS CRemoveLock::Acquire() {
    InterlockedIncrement(&m_userCount);
    if (!m_removing.load())
        return STATUS_SUCCESS;
    Release();
    return STATUS_DELETE_PENDING;
}

void CRemoveLock::Release() {
    if (InterlockedDecrement(&m_userCount) == 0)
        m_drained.Signal(IO_NO_INCREMENT, FALSE);
}

void CRemoveLock::ReleaseAndWait() {
    m_removing.store(true);
    Release();
    Release();
    m_drained.Acquire(kInfinite);
}

RUXEN_END_NAMESPACE
