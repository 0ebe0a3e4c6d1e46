#pragma once
// CRemoveLock: keeps a device object alive while requests work on it. The count starts at 1 (the
// lock's own reference); every open handle and every power or Plug and Play request in progress
// holds one more. The remove request gives up the lock's own reference and its own acquisition
// and waits until the count is 0; from then on every acquisition fails with
// STATUS_DELETE_PENDING.

#include "framework/dispatcher_objects.h"

#include <atomic>
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CRemoveLock : public RuxenPoolAllocated {
public:
    CRemoveLock() = default;
    CRemoveLock(const CRemoveLock&) = delete;
    CRemoveLock& operator=(const CRemoveLock&) = delete;

    // STATUS_SUCCESS, or STATUS_DELETE_PENDING once the removal has begun.
    NTSTATUS Acquire();
    void Release();
    // The remove handler's call, made once: marks the lock removing, releases its own reference
    // and the remove request's acquisition, and waits without a time limit until every other
    // holder has released. PASSIVE_LEVEL.
    void ReleaseAndWait();

private:
    // Holders: changed by any thread with interlocked operations.
    volatile LONG m_userCount = 1;
    // Set once by the remove handler before it releases; read by every acquirer after its
    // increment, so that one of the two always sees the other.
    std::atomic<bool> m_removing{false};
    CEvent m_drained{NotificationEvent, FALSE}; // set when the count reaches 0
};

RUXEN_END_NAMESPACE
