/*
 * Tests the emulated thread calls and critical sections on the machine fixture. Each thread runs a
 * routine that blocks on a Gate's manual-reset "go" event, so the test decides when the routine
 * returns and can inspect the thread while it is still running. Every wait is bounded by
 * kPatience, so a thread that never finishes fails the test instead of stalling it. The
 * critical-section test hands a Contender to a second thread, which reports through its gate when
 * it has started and when it has passed through the section.
 */
#include "platform/win32/critical_section.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync.h"
#include "platform/win32/threads.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

namespace vsp::test {
namespace {

class Win32ThreadTest : public MachineTest {};

// Bounds every wait of these tests; none is expected to take long.
constexpr DWORD kPatience = 10000;

// Two manual-reset events, both created unset. Copying is deleted because the destructor closes
// both handles, and a copy would close them a second time.
struct Gate {
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Gate() {
        CloseHandle(go);
        CloseHandle(done);
    }
};

// Returns 42 only once go is set; a timeout or a failed wait returns 1, so an exit code of 42
// proves that the gate was opened.
DWORD WaitForGoThenAnswer(LPVOID argument) {
    auto* gate = static_cast<Gate*>(argument);
    if (WaitForSingleObject(gate->go, kPatience) != WAIT_OBJECT_0)
        return 1;
    return 42;
}

TEST_F(Win32ThreadTest, TheHandleIsSignalledWhenTheRoutineReturnsWithItsExitCode) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForGoThenAnswer, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // Until go is set the routine is still blocked, so the exit code reads STILL_ACTIVE and a wait
    // of zero time times out.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    SetEvent(gate.go);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // A thread stays signalled: every later wait returns at once.
    EXPECT_EQ(WaitForMultipleObjects(1, &thread, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(Win32ThreadTest, ThreadsWithAStackSizeRunAndBadCallsFail) {
    Gate gate;
    // go is set before the thread starts, so the routine returns at once and the wait below only
    // checks that the thread ran.
    SetEvent(gate.go);
    HANDLE thread = CreateThread(nullptr, 256 * 1024, WaitForGoThenAnswer, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    CloseHandle(thread);

    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The test expects creation with the suspended flag to be refused, like a null routine, with
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateThread(nullptr, 0, WaitForGoThenAnswer, &gate, 0x4 /* suspended */, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(gate.go, &code)); // an event is not a thread
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The section is shared with the main thread. The thread writes entered before it sets done, and
// the main thread reads it only after done and the thread handle have been signalled.
struct Contender {
    CRITICAL_SECTION* section;
    Gate gate;
    bool entered = false;
};

DWORD EnterThenReport(LPVOID argument) {
    auto* contender = static_cast<Contender*>(argument);
    // go shows only that the thread is running. It may not have reached EnterCriticalSection yet,
    // which is why the check below waits for done and not for go.
    SetEvent(contender->gate.go);
    EnterCriticalSection(contender->section);
    contender->entered = true;
    LeaveCriticalSection(contender->section);
    SetEvent(contender->gate.done);
    return 0;
}

TEST_F(Win32ThreadTest, ACriticalSectionIsRecursiveAndExcludesOtherThreadsUntilFullyLeft) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // The recursion count is now 2, so it takes two leaves to free the section.
    EnterCriticalSection(&section); // the owner enters again without blocking

    Contender contender{&section};
    HANDLE thread = CreateThread(nullptr, 0, EnterThenReport, &contender, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(contender.gate.go, kPatience), WAIT_OBJECT_0);
    // The count drops from 2 to 1, and the main thread still owns the section.
    LeaveCriticalSection(&section);
    // Still held once: the other thread cannot be inside.
    EXPECT_EQ(WaitForSingleObject(contender.gate.done, 50), WAIT_TIMEOUT);
    // The count reaches 0, so the contender can enter, set entered and signal done.
    LeaveCriticalSection(&section);
    ASSERT_EQ(WaitForSingleObject(contender.gate.done, kPatience), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(contender.entered);
    CloseHandle(thread);
    DeleteCriticalSection(&section);
}

} // namespace
} // namespace vsp::test
