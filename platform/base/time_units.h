#pragma once
// The platform's unit of time: system time, machine time, interrupt time and time-outs all
// count intervals of 100 nanoseconds.

#include <cstdint>

constexpr std::int64_t kHundredNanosecondsPerMillisecond = 10000;
