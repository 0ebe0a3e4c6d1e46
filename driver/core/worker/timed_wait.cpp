/*
 * Joins a core timer to targets that are set and read under one leaf lock. Arm cancels the timer,
 * stores the targets and starts it. The expiry writes the value and signals under the lock, and
 * Disarm cancels and clears the targets.
 */
#include "driver/core/worker/timed_wait.h"

CTimedWait::CTimedWait() : m_lock(CreateCoreLock()), m_timer(CreateCoreTimer(*this)) {}

CTimedWait::~CTimedWait() {
    // The timer goes before the lock and targets, so no expiry can reach them while they are
    // destroyed.
    m_timer.reset();
}

void CTimedWait::Arm(ICoreSignal* signal, PortStatus* statusWord, PortStatus value,
                     std::uint32_t milliseconds) {
    m_timer->Cancel();
    {
        CoreLockGuard guard(*m_lock);
        m_signal = signal;
        m_statusWord = statusWord;
        m_value = value;
    }
    m_timer->Start(milliseconds);
}

void CTimedWait::Disarm() {
    m_timer->Cancel();
    CoreLockGuard guard(*m_lock);
    m_signal = nullptr;
    m_statusWord = nullptr;
}

void CTimedWait::OnTimerExpired() {
    CoreLockGuard guard(*m_lock);
    if (m_statusWord != nullptr)
        *m_statusWord = m_value;
    if (m_signal != nullptr)
        m_signal->Signal();
}
