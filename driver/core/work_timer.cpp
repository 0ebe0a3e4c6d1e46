/*
 * Turns a one-shot core timer into a work item. Arming stores a function and argument under the
 * lock and starts the timer. At expiry the pair is taken and cleared under the lock, then posted
 * to the port's work list, so the function runs on the worker. A null function means nothing is
 * pending.
 */
#include "driver/core/work_timer.h"

#include "driver/core/port_core.h"

CWorkTimer::CWorkTimer(IPortCore& port)
    : m_port(port), m_lock(CreateCoreLock()), m_timer(CreateCoreTimer(*this)) {}

CWorkTimer::~CWorkTimer() {
    m_timer.reset();
}

void CWorkTimer::Arm(WorkFunction function, void* argument, std::uint32_t milliseconds) {
    // Start replaces a pending expiry itself; a cancel first would only cost the machine's
    // timer lock once more.
    {
        CoreLockGuard guard(*m_lock);
        m_function = function;
        m_argument = argument;
    }
    m_timer->Start(milliseconds);
}

bool CWorkTimer::ArmUnlessPending(WorkFunction function, void* argument,
                                  std::uint32_t milliseconds) {
    {
        CoreLockGuard guard(*m_lock);
        // The same pair is still stored, so its expiry is still to come: the timer is not
        // restarted, and the first deadline stands.
        if (m_function == function && m_argument == argument)
            return false;
        m_function = function;
        m_argument = argument;
    }
    m_timer->Start(milliseconds);
    return true;
}

bool CWorkTimer::IsPending() {
    CoreLockGuard guard(*m_lock);
    return m_function != nullptr;
}

bool CWorkTimer::Cancel() {
    // An expiry that has already taken the pair leaves it null here, so Cancel returns false.
    m_timer->Cancel();
    CoreLockGuard guard(*m_lock);
    bool wasSet = m_function != nullptr;
    m_function = nullptr;
    m_argument = nullptr;
    return wasSet;
}

void CWorkTimer::OnTimerExpired() {
    WorkFunction function = nullptr;
    void* argument = nullptr;
    {
        CoreLockGuard guard(*m_lock);
        function = m_function;
        argument = m_argument;
        m_function = nullptr;
        m_argument = nullptr;
    }
    // A cancel between the timer firing and the lock above leaves the function null: nothing is
    // posted.
    if (function != nullptr)
        PostWorkItem(m_port, function, argument);
}
