/*
 * Tells whether a Linux thread is blocked in given system calls by reading its entry under
 * /proc/self/task. WaitUntilSleepingIn polls SleepsInSystemCall until it holds or a 10-second
 * deadline passes.
 */
#include "tests/support/host_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vsp::test {

pid_t CurrentHostThread() {
    // The kernel thread id, which names the /proc/self/task entry, not a pthread_t.
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

bool SleepsInSystemCall(pid_t hostThread, std::initializer_list<long> numbers) {
    // The thread's current system call, or "running" while it runs.
    std::ifstream current("/proc/self/task/" + std::to_string(hostThread) + "/syscall");
    long number = -1;
    // "running" fails the number read, as does a missing file, and both give false.
    if (!(current >> number))
        return false;
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

bool WaitUntilSleepingIn(pid_t hostThread, std::initializer_list<long> numbers) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!SleepsInSystemCall(hostThread, numbers)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        // Yields rather than sleeps, so the change is seen soon after it happens.
        std::this_thread::yield();
    }
    return true;
}

} // namespace vsp::test
