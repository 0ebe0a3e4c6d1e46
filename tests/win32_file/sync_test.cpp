/*
 * Tests the emulated events: manual and automatic reset, waits on one or several events across
 * threads, named events shared by a name that ignores case for as long as a handle stays open, and
 * the refusal of bad handles and bad arguments.
 */
#include "platform/win32/error.h"
#include "platform/win32/file.h"
#include "platform/win32/sync.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace vsp::test {
namespace {

class Win32SyncTest : public MachineTest {};

TEST_F(Win32SyncTest, ManualAndAutomaticResetEvents) {
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Starts signalled, and a single successful wait uses up the signal.
    HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT) << "an automatic event resets";
    ASSERT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    // A manual event stays set through any number of waits.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(manual));
    // After the reset, even a 10 ms wait times out.
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
    CloseHandle(manual);
    CloseHandle(automatic);
}

TEST_F(Win32SyncTest, WaitForAnyOrAllAcrossThreads) {
    HANDLE events[4];
    for (HANDLE& event : events)
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread setter([&] { SetEvent(events[2]); });
    // A wait for any returns WAIT_OBJECT_0 plus the index of the signalled event, here 2.
    EXPECT_EQ(WaitForMultipleObjects(4, events, FALSE, 5000), WAIT_OBJECT_0 + 2);
    setter.join();
    // Only events[2] is set, so a wait for all of them times out.
    EXPECT_EQ(WaitForMultipleObjects(4, events, TRUE, 10), WAIT_TIMEOUT);
    for (HANDLE event : events)
        SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(4, events, TRUE, 5000), WAIT_OBJECT_0);
    // The same handle twice in a wait-all array fails with WAIT_FAILED and
    // ERROR_INVALID_PARAMETER.
    HANDLE twice[2] = {events[0], events[0]};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST_F(Win32SyncTest, NamedEventsAreShared) {
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, "Shared");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // "shared" differs from "Shared" only in case, and it opens the same event: the handle is
    // valid and the last error is ERROR_ALREADY_EXISTS.
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, "shared");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetEvent(second);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
    HANDLE fresh = CreateEventA(nullptr, TRUE, FALSE, "Shared");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the name went with the last handle";
    CloseHandle(fresh);
}

TEST_F(Win32SyncTest, BadHandlesFail) {
    // The value names no object, so both the wait and SetEvent fail with ERROR_INVALID_HANDLE.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7777), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(0x7777)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // An empty list of handles fails too; the test does not check the last error here.
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
}

} // namespace
} // namespace vsp::test
