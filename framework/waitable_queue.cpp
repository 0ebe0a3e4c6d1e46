#include "framework/waitable_queue.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

CWaitableQueue::CWaitableQueue(ULONG high, ULONG low) : m_high(high), m_low(low) {}

CWaitableQueue::~CWaitableQueue() = default;

BOOL CWaitableQueue::Add(ULONG bytes, ULONG timeout) {
    // Whether the wait ended by the gate or by the time-out, the count decides.
    m_gate.Acquire(timeout);
    CSpinLockGuard lock(m_lock);
    BOOL admitted = static_cast<ULONG>(m_count) < m_high;
    if (admitted) {
        m_count += static_cast<LONG>(bytes);
        if (static_cast<ULONG>(m_count) >= m_high)
            m_gate.Reset();
    }
    return admitted;
}

void CWaitableQueue::Remove(ULONG bytes) {
    CSpinLockGuard lock(m_lock);
    m_count -= static_cast<LONG>(bytes);
    if (static_cast<ULONG>(m_count) < m_low)
        m_gate.Signal();
}

RUXEN_END_NAMESPACE
