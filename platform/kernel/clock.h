#pragma once
// The machine clock. Machine time runs `scale` times faster than real time, so that the long
// time-outs of the system (minutes of idle time, seconds of back-off) pass quickly in tests
// without changing any value the system computes. Every wait, timer and time query of the
// kernel model goes through it.

#include "platform/kernel/types.h"

#include <chrono>
#include <cstdint>

namespace vsp {

class Clock {
public:
    explicit Clock(double scale = 1.0);

    double Scale() const { return m_scale; }
    // Machine time since boot, in 100-ns units.
    std::int64_t Now() const;
    // System time (100-ns units since 1601-01-01) at machine time `machineTime`.
    std::int64_t SystemTimeAt(std::int64_t machineTime) const;
    std::int64_t MachineTimeOfSystemTime(std::int64_t systemTime) const;
    // The real instant at which machine time reaches `machineTime`.
    std::chrono::steady_clock::time_point RealDeadline(std::int64_t machineTime) const;
    // Converts a platform time-out (negative relative, positive absolute system time) into an
    // absolute machine time.
    std::int64_t DeadlineOf(const LARGE_INTEGER& timeout) const;

private:
    double m_scale;
    std::chrono::steady_clock::time_point m_realStart;
    std::int64_t m_systemTimeAtStart;
};

} // namespace vsp
