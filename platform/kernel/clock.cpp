/*
 * Maps between real time, scaled machine time and platform system time. The constructor records a
 * steady-clock start and the wall-clock system time at that moment. Now scales elapsed steady time
 * into machine time, SystemTimeAt and MachineTimeOfSystemTime shift by the recorded offset without
 * scaling, and RealDeadline inverts the scale to find when a machine time is reached. Wall-clock
 * changes after construction leave machine time unaffected.
 */
#include "platform/kernel/clock.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace vsp {

namespace {
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochAsSystemTime = 116444736000000000LL;
} // namespace

Clock::Clock(double scale)
    : m_scale(scale > 0 ? scale : 1.0), m_realStart(std::chrono::steady_clock::now()) {
    auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
    m_systemTimeAtStart =
        kUnixEpochAsSystemTime +
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnixEpoch).count() / 100;
}

std::int64_t Clock::Now() const {
    auto real = std::chrono::steady_clock::now() - m_realStart;
    // One real millisecond at scale 60 is 1,000,000 ns / 100 * 60 = 600,000 units, 60 ms of
    // machine time; the fraction is truncated.
    double units = std::chrono::duration<double, std::nano>(real).count() / 100.0 * m_scale;
    return static_cast<std::int64_t>(units);
}

std::int64_t Clock::SystemTimeAt(std::int64_t machineTime) const {
    // No scaling here: machine time 0 is the system time at construction, so reported system time
    // advances at the scaled rate.
    return m_systemTimeAtStart + machineTime;
}

std::int64_t Clock::MachineTimeOfSystemTime(std::int64_t systemTime) const {
    return systemTime - m_systemTimeAtStart;
}

std::chrono::steady_clock::time_point Clock::RealDeadline(std::int64_t machineTime) const {
    // Machine time 600,000 at scale 60 maps back to 1,000,000 ns, one real millisecond after the
    // start.
    double realNanoseconds = static_cast<double>(machineTime) * 100.0 / m_scale;
    // Far deadlines saturate instead of overflowing the clock's representation.
    constexpr double kLimit = 1e17;
    if (realNanoseconds > kLimit)
        realNanoseconds = kLimit;
    if (realNanoseconds < -kLimit)
        realNanoseconds = -kLimit;
    return m_realStart + std::chrono::nanoseconds(static_cast<std::int64_t>(realNanoseconds));
}

std::int64_t Clock::DeadlineOf(const LARGE_INTEGER& timeout) const {
    if (timeout.QuadPart < 0) {
        // Negating the most negative interval, or adding a very long one to the present,
        // would overflow; such deadlines saturate at the end of machine time.
        constexpr std::int64_t kEndOfTime = std::numeric_limits<std::int64_t>::max();
        std::int64_t now = Now();
        std::int64_t interval = timeout.QuadPart == std::numeric_limits<std::int64_t>::min()
                                    ? kEndOfTime
                                    : -timeout.QuadPart;
        // A one-second relative time-out, -10,000,000, with `now` at 5 gives the deadline
        // 10,000,005.
        return interval > kEndOfTime - now ? kEndOfTime : now + interval;
    }
    // Zero counts as absolute and maps to a machine time before the start, so such a deadline has
    // already passed.
    return MachineTimeOfSystemTime(timeout.QuadPart);
}

} // namespace vsp
