#pragma once
// Helpers of the kernel model's tests: a machine with a fast clock, time-out values, and a
// bounded wait for a condition that only polling can observe (a thread having entered a wait).

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/dispatcher_internal.h"
#include "tests/support/machine_fixture.h"

#include <chrono>
#include <functional>
#include <thread>

namespace vsp::test {

// Machine time runs 1000 times faster: a 10-second kernel time-out takes 10 ms.
class FastClockMachineTest : public MachineTest {
protected:
    static constexpr double kScale = 1000.0;
    MachineOptions MakeOptions() override {
        MachineOptions options = MachineTest::MakeOptions();
        options.clockScale = kScale;
        return options;
    }
};

inline LARGE_INTEGER RelativeMilliseconds(LONGLONG milliseconds) {
    LARGE_INTEGER value;
    value.QuadPart = -milliseconds * 10000;
    return value;
}

inline LARGE_INTEGER Zero() {
    LARGE_INTEGER value;
    value.QuadPart = 0;
    return value;
}

// Polls `condition` (yielding between tries) for at most five real seconds.
inline bool Eventually(const std::function<bool()>& condition) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Threads waiting on the object now.
inline size_t WaitersOf(const DISPATCHER_HEADER* object) {
    std::lock_guard<std::mutex> guard(ObjectLock(object));
    size_t count = 0;
    for (const LIST_ENTRY* entry = object->WaitListHead.Flink; entry != &object->WaitListHead;
         entry = entry->Flink)
        ++count;
    return count;
}

} // namespace vsp::test
