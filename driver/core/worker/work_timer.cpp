#include "driver/core/worker/work_timer.h"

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
        SetPairLocked(function, argument);
    }
    m_timer->Start(milliseconds);
}

bool CWorkTimer::ArmUnlessPending(WorkFunction function, void* argument,
                                  std::uint32_t milliseconds) {
    if (IsPublishedPair(function, argument))
        return false;
    {
        CoreLockGuard guard(*m_lock);
        if (m_function == function && m_argument == argument)
            return false;
        SetPairLocked(function, argument);
    }
    m_timer->Start(milliseconds);
    return true;
}

bool CWorkTimer::IsPending() {
    CoreLockGuard guard(*m_lock);
    return m_function != nullptr;
}

bool CWorkTimer::Cancel() {
    m_timer->Cancel();
    CoreLockGuard guard(*m_lock);
    bool wasSet = m_function != nullptr;
    SetPairLocked(nullptr, nullptr);
    return wasSet;
}

void CWorkTimer::SetPairLocked(WorkFunction function, void* argument) {
    m_function = function;
    m_argument = argument;
    // A sequence lock: the number is odd while the copy changes. The first step is a full
    // barrier, so that a reader that still saw the old number had made its earlier stores
    // (the transport's time of the last traffic) before the change, and whoever acts on the
    // change (the idle check the expiry posts) sees them.
    m_sequence.fetch_add(1, std::memory_order_seq_cst);
    m_publishedFunction.store(function, std::memory_order_relaxed);
    m_publishedArgument.store(argument, std::memory_order_relaxed);
    m_sequence.fetch_add(1, std::memory_order_release);
}

bool CWorkTimer::IsPublishedPair(WorkFunction function, void* argument) const {
    std::uint32_t before = m_sequence.load(std::memory_order_seq_cst);
    if ((before & 1) != 0)
        return false;
    bool same = m_publishedFunction.load(std::memory_order_relaxed) == function &&
                m_publishedArgument.load(std::memory_order_relaxed) == argument;
    std::atomic_thread_fence(std::memory_order_acquire);
    return same && m_sequence.load(std::memory_order_relaxed) == before;
}

void CWorkTimer::OnTimerExpired() {
    WorkFunction function = nullptr;
    void* argument = nullptr;
    {
        CoreLockGuard guard(*m_lock);
        function = m_function;
        argument = m_argument;
        SetPairLocked(nullptr, nullptr);
    }
    if (function != nullptr)
        PostWorkItem(m_port, function, argument);
}
