/*
 * Holds a close's deadline as a tick count beside an active flag and reports how many milliseconds
 * are left until it.
 */
#include "driver/core/close_deadline.h"

#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"

void CCloseDeadline::Start(std::uint32_t milliseconds) {
    m_at.store(CoreTickCount() + milliseconds);
    m_active.store(true);
}

void CCloseDeadline::Clear() {
    m_active.store(false);
}

std::uint32_t CCloseDeadline::Remaining() const {
    if (!m_active.load())
        return kWaitForever;
    return MillisecondsUntil(m_at.load());
}

std::uint32_t MillisecondsUntil(std::uint32_t deadline) {
    // The signed difference survives the wrap: deadline 5 at tick 0xFFFFFFFE leaves 7, and a
    // passed deadline turns negative, giving 0.
    auto left = static_cast<std::int32_t>(deadline - CoreTickCount());
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}
