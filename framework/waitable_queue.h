#pragma once
// CWaitableQueue: the byte gate of a socket's sends. It counts the bytes in flight; a send is
// admitted while the count is below the high mark, however long the send is, and the gate
// closes once the count reaches the high mark; completions lower the count and open the gate
// again when it falls below the low mark. A send that finds the gate closed waits for it up to
// its time-out.
//
// The count changes only under the gate's spin lock: Add in the sender's thread (PASSIVE_LEVEL
// when it may wait), Remove in completions at up to DISPATCH_LEVEL. The event changes only
// under that lock too, and only when the gate opens or closes, and m_open says which it is:
// while the gate is open a send passes without touching the event (and so without its lock),
// and a completion signals it only when it opens the gate.

#include "framework/dispatcher_objects.h"
#include "framework/ruxen_namespace.h"
#include "framework/spin_lock.h"
#include "platform/tdi/tdi.h"

RUXEN_BEGIN_NAMESPACE

class CWaitableQueue : public RuxenPoolAllocated {
public:
    CWaitableQueue(ULONG high, ULONG low);
    ~CWaitableQueue();
    CWaitableQueue(const CWaitableQueue&) = delete;
    CWaitableQueue& operator=(const CWaitableQueue&) = delete;

    // Waits up to `timeout` ms for the gate, then admits `bytes` when fewer than the high mark
    // are in flight. FALSE when the gate stayed closed.
    BOOL Add(ULONG bytes, ULONG timeout);
    void Remove(ULONG bytes);

private:
    // Admits `bytes` when fewer than the high mark are in flight, closing the gate when they
    // reach it. Under m_lock.
    BOOL AdmitLocked(ULONG bytes);

    CSpinLock m_lock;
    CEvent m_gate{NotificationEvent, TRUE}; // signalled while open
    bool m_open = true;                     // the event's state; under m_lock
    LONG m_count = 0;                       // bytes in flight; under m_lock
    ULONG m_high;
    ULONG m_low;
};

RUXEN_END_NAMESPACE
