/*
 * Keeps a close's deadline tick and active flag as atomics, plus the flag that ends reply waits
 * and the worker's registered wake-up, both under one lock. With End, Start marks the waits ended
 * and signals any waiter registered at that moment. Enter checks that mark under the same lock, so
 * a waiter is either signalled or refused.
 */
#include "driver/core/worker/close_deadline.h"

#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"

CCloseDeadline::CCloseDeadline() : m_lock(CreateCoreLock()) {}

CCloseDeadline::~CCloseDeadline() = default;

void CCloseDeadline::Start(std::uint32_t milliseconds, CloseWaits waits) {
    m_at.store(CoreTickCount() + milliseconds);
    m_active.store(true);
    if (waits == CloseWaits::Keep)
        return;
    CoreLockGuard guard(*m_lock);
    m_waitsEnded.store(true);
    if (m_waiter != nullptr)
        m_waiter->Signal();
}

void CCloseDeadline::Clear() {
    CoreLockGuard guard(*m_lock);
    m_waitsEnded.store(false);
    m_active.store(false);
}

bool CCloseDeadline::Enter(ICoreSignal& wake) {
    CoreLockGuard guard(*m_lock);
    if (m_waitsEnded.load())
        return false;
    m_waiter = &wake;
    return true;
}

void CCloseDeadline::Leave() {
    CoreLockGuard guard(*m_lock);
    m_waiter = nullptr;
}

std::uint32_t CCloseDeadline::Remaining() const {
    if (!m_active.load())
        return kWaitForever;
    return MillisecondsUntil(m_at.load());
}

std::uint32_t MillisecondsUntil(std::uint32_t deadline) {
    // The unsigned difference read as signed survives the wrap: with deadline 5 and now 0xFFFFFFF0
    // it gives 21; with now 10 it gives -5, so 0.
    auto left = static_cast<std::int32_t>(deadline - CoreTickCount());
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}
