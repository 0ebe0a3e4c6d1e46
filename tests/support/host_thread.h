#pragma once
// What the host says of a thread: for tests that must know a thread sleeps in a system call
// (so that what they do next wakes it) rather than that it is about to.

#include <initializer_list>
#include <sys/types.h>

namespace vsp::test {

// The calling host thread.
pid_t CurrentHostThread();
// Whether the host thread sleeps in one of the system calls `numbers` (SYS_...) now.
bool SleepsInSystemCall(pid_t hostThread, std::initializer_list<long> numbers);
// Until the host thread sleeps in one of `numbers` (bounded, 10 s): false if it never did.
bool WaitUntilSleepingIn(pid_t hostThread, std::initializer_list<long> numbers);

} // namespace vsp::test
