#include "platform/kernel/irql.h"
#include "platform/machine/machine.h"
#include "platform/win32/error.h"
#include "platform/win32/file.h"
#include "platform/win32/sync.h"
#include "tests/io/test_device.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace vsp::test {
namespace {

class Win32FileTest : public MachineTest {
protected:
    // Opens with read and write access and no sharing. flags is passed through, so
    // FILE_FLAG_OVERLAPPED selects asynchronous I/O on the handle.
    HANDLE Open(const char16_t* name, DWORD flags = 0) {
        return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                           nullptr);
    }
    // An overlapped read on `file` that the test device holds.
    struct PendingRead {
        // Zeroed, because the read's status later lands in its Internal field.
        OVERLAPPED overlapped{};
        char buffer[16] = {};
    };
    // Gives the OVERLAPPED a manual-reset event, created unset, which the caller must close. The
    // assertions return only from this helper, so a test still calls its own checks after a failed
    // start.
    void StartRead(HANDLE file, PendingRead& read) {
        read.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD count = 99;
        ASSERT_FALSE(ReadFile(file, read.buffer, sizeof read.buffer, &count, &read.overlapped));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        EXPECT_FALSE(HasOverlappedIoCompleted(&read.overlapped));
    }
};

TEST_F(Win32FileTest, DeviceNamesOpenThroughDosDevices) {
    TestDriver driver(u"Echo");
    HANDLE file = Open(u"\\\\.\\Echo");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // One open reaches the driver's create once. Closing the only handle then runs cleanup and
    // close once each.
    EXPECT_EQ(driver.State().creates, 1);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(driver.State().cleanups, 1);
    EXPECT_EQ(driver.State().closes, 1);

    EXPECT_EQ(Open(u"\\\\.\\Missing"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The handle is already closed, so the call fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32FileTest, ExclusiveDeviceRefusesASecondHandle) {
    // The second argument makes the device exclusive: while first is open, another open fails with
    // ERROR_ACCESS_DENIED.
    TestDriver driver(u"Solo", true);
    HANDLE first = Open(u"\\\\.\\Solo");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(u"\\\\.\\Solo"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(first);
}

TEST_F(Win32FileTest, SynchronousControlsAndWrites) {
    TestDriver driver(u"Echo");
    HANDLE file = Open(u"\\\\.\\Echo");
    char input[] = "abc";
    char output[8] = {};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(file, IOCTL_TEST_ECHO, input, sizeof input, output, sizeof output,
                                &returned, nullptr));
    // The 4 bytes of "abc" and its terminator are echoed back.
    EXPECT_EQ(returned, sizeof input);
    EXPECT_STREQ(output, "abc");
    // A control code the test device is not expected to handle fails with ERROR_INVALID_FUNCTION.
    EXPECT_FALSE(DeviceIoControl(file, CTL_CODE(FILE_DEVICE_UNKNOWN, 0x9FF, METHOD_BUFFERED, 0),
                                 nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(std::string(driver.State().written.begin(), driver.State().written.end()), "hello");
    CloseHandle(file);
}

TEST_F(Win32FileTest, SynchronousReadWaitsForTheDevice) {
    TestDriver driver(u"Echo");
    HANDLE file = Open(u"\\\\.\\Echo");
    // The completer waits until the read has reached the driver. Completing earlier would find
    // nothing pending, and the reader would block.
    std::thread completer([&] {
        // Bounded: the reader's request reaches the device within a few seconds or never.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (driver.PendingCount() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        // Completes with a count of 3, and the driver fills the buffer with "xxx".
        driver.CompletePending(STATUS_SUCCESS, 3);
    });
    char buffer[8] = {};
    DWORD count = 0;
    // ReadFile blocks until the completer ends the request.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
    completer.join();
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer), "xxx");
    CloseHandle(file);
}

TEST_F(Win32FileTest, OverlappedReadReportsThroughItsEvent) {
    TestDriver driver(u"Echo");
    HANDLE file = Open(u"\\\\.\\Echo", FILE_FLAG_OVERLAPPED);
    PendingRead read;
    StartRead(file, read);
    DWORD count = 0;
    // With bWait FALSE a request that is still pending fails at once with ERROR_IO_INCOMPLETE.
    EXPECT_FALSE(GetOverlappedResult(file, &read.overlapped, &count, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    std::thread completer([&] { driver.CompletePending(STATUS_SUCCESS, 4); });
    EXPECT_EQ(WaitForSingleObject(read.overlapped.hEvent, 5000), WAIT_OBJECT_0);
    completer.join();
    EXPECT_TRUE(HasOverlappedIoCompleted(&read.overlapped));
    // The event is already signalled, so waiting returns at once with the count of 4.
    ASSERT_TRUE(GetOverlappedResult(file, &read.overlapped, &count, TRUE));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(read.buffer), "xxxx");
    CloseHandle(read.overlapped.hEvent);
    CloseHandle(file);
}

TEST_F(Win32FileTest, AHandleClosedRightAfterACompletionAtDispatchClosesTheFileAtOnce) {
    // The completion comes from a thread at DISPATCH_LEVEL, as a network indication's would:
    // the application, woken by it, closes its handle at once, and the exclusive device must
    // be free for the next open. Repeated, since the completing thread may still be running
    // when the application closes.
    TestDriver driver(u"Exclusive", true);
    // In each round closes must equal the round number right after CloseHandle and before the
    // completer is joined, so the close must not wait for the completing thread to finish. For
    // example, closes is 3 after the third round.
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        HANDLE file = Open(u"\\\\.\\Exclusive", FILE_FLAG_OVERLAPPED);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        PendingRead read;
        StartRead(file, read);
        std::thread completer([&] {
            // Raises the completing thread to DISPATCH_LEVEL for as long as the completion runs.
            IrqlScope dispatch(DISPATCH_LEVEL);
            driver.CompletePending(STATUS_SUCCESS, 1);
        });
        EXPECT_EQ(WaitForSingleObject(read.overlapped.hEvent, 5000), WAIT_OBJECT_0);
        CloseHandle(read.overlapped.hEvent);
        CloseHandle(file);
        EXPECT_EQ(driver.State().closes.load(), round);
        completer.join();
    }
}

TEST_F(Win32FileTest, CancelIoEndsTheCallersPendingRequests) {
    TestDriver driver(u"Echo");
    HANDLE file = Open(u"\\\\.\\Echo", FILE_FLAG_OVERLAPPED);
    PendingRead read;
    StartRead(file, read);
    // The cancelled read fails with ERROR_OPERATION_ABORTED and its count is reset from 1 to 0,
    // which is why count starts at 1.
    ASSERT_TRUE(CancelIo(file));
    DWORD count = 1;
    EXPECT_FALSE(GetOverlappedResult(file, &read.overlapped, &count, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(driver.State().cancels, 1);
    CloseHandle(read.overlapped.hEvent);
    CloseHandle(file);
}

TEST_F(Win32FileTest, ClosingTheHandleCancelsPendingRequestsThenCleansUpAndCloses) {
    TestDriver driver(u"Echo");
    HANDLE file = Open(u"\\\\.\\Echo", FILE_FLAG_OVERLAPPED);
    PendingRead first;
    PendingRead second;
    StartRead(file, first);
    StartRead(file, second);
    // Closing the handle cancels both reads (2 cancels) and then runs cleanup and close once each.
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_EQ(driver.State().cancels, 2);
    EXPECT_EQ(driver.State().cleanups, 1);
    EXPECT_EQ(driver.State().closes, 1);
    for (PendingRead* read : {&first, &second}) {
        EXPECT_EQ(WaitForSingleObject(read->overlapped.hEvent, 5000), WAIT_OBJECT_0);
        // Internal holds the request's NTSTATUS, and each read's event is still signalled after
        // the handle is gone.
        EXPECT_EQ(static_cast<NTSTATUS>(read->overlapped.Internal), STATUS_CANCELLED);
        CloseHandle(read->overlapped.hEvent);
    }
}

} // namespace
} // namespace vsp::test
