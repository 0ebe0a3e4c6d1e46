#include "framework/waitable_queue.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

CWaitableQueue::CWaitableQueue(ULONG high, ULONG low) : m_high(high), m_low(low) {}

CWaitableQueue::~CWaitableQueue() = default;

BOOL CWaitableQueue::Add(ULONG bytes, ULONG timeout) {
    {
        // An open gate lets the send through at once, as a wait on the signalled event would.
        CSpinLockGuard lock(m_lock);
        if (m_open)
            return AdmitLocked(bytes);
    }
    // Whether the wait ended by the gate or by the time-out, the count decides.
    m_gate.Acquire(timeout);
    CSpinLockGuard lock(m_lock);
    return AdmitLocked(bytes);
}

BOOL CWaitableQueue::AdmitLocked(ULONG bytes) {
    if (static_cast<ULONG>(m_count) >= m_high)
        return FALSE;
    m_count += static_cast<LONG>(bytes);
    if (static_cast<ULONG>(m_count) >= m_high && m_open) {
        m_open = false;
        m_gate.Reset();
    }
    return TRUE;
}

void CWaitableQueue::Remove(ULONG bytes) {
    CSpinLockGuard lock(m_lock);
    m_count -= static_cast<LONG>(bytes);
    if (static_cast<ULONG>(m_count) < m_low && !m_open) {
        m_open = true;
        m_gate.Signal();
    }
}

RUXEN_END_NAMESPACE
