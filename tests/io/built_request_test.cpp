/*
 * Tests requests that the I/O manager builds on a caller's behalf, run against the Echo and Reader
 * instances of TestDriver. Each test builds a request with an event and a status block and sends
 * it with IoCallDriver. It waits on the event only if the request pended. It then checks the final
 * status, the bytes returned, and that no pool blocks under the tags 'Irp ', 'IoBf' and 'Mdl ' are
 * left live.
 */
#include "platform/kernel/ntddk.h"
#include "platform/machine/machine.h"
#include "tests/io/test_device.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace vsp::test {
namespace {

class BuiltRequestTest : public MachineTest {
protected:
    // Sends a built device control and waits for it; returns the final status.
    NTSTATUS Control(DEVICE_OBJECT* device, ULONG code, void* input, ULONG inputLength,
                     void* output, ULONG outputLength, IO_STATUS_BLOCK* status) {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IRP* irp = IoBuildDeviceIoControlRequest(code, device, input, inputLength, output,
                                                 outputLength, FALSE, &done, status);
        EXPECT_NE(irp, nullptr);
        // Without STATUS_PENDING the request has already completed inside IoCallDriver, so there
        // is nothing to wait for.
        if (IoCallDriver(device, irp) == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        EXPECT_NE(KeReadStateEvent(&done), 0); // signalled even without pending
        return status->Status;
    }
    // Counts the live pool blocks under the tag built from the four characters.
    ULONG LiveBlocks(char a, char b, char c, char d) {
        return static_cast<ULONG>(TheMachine().GetPool().LiveBlocks(MakePoolTag(a, b, c, d)));
    }
};

TEST_F(BuiltRequestTest, EveryMethodDeliversTheOutputAndFreesWhatItBuilt) {
    TestDriver driver(u"Echo");
    // One code for each transfer method declared in the test device header: buffered, out-direct
    // and neither.
    for (ULONG code : {IOCTL_TEST_ECHO, IOCTL_TEST_ECHO_DIRECT, IOCTL_TEST_ECHO_NEITHER}) {
        SCOPED_TRACE(code);
        char input[] = "payload";
        char output[16] = {};
        IO_STATUS_BLOCK status{};
        EXPECT_EQ(
            Control(driver.Device(), code, input, sizeof input, output, sizeof output, &status),
            STATUS_SUCCESS);
        // The driver echoes min(8, 16) bytes, so Information is 8: "payload" plus its terminator.
        EXPECT_EQ(status.Information, sizeof input);
        EXPECT_STREQ(output, "payload");
        // These are checked after every method, so each kind of request must free its IRP, buffer
        // and MDL before the next one is built.
        EXPECT_EQ(LiveBlocks('I', 'r', 'p', ' '), 0u);
        EXPECT_EQ(LiveBlocks('I', 'o', 'B', 'f'), 0u);
        EXPECT_EQ(LiveBlocks('M', 'd', 'l', ' '), 0u);
    }
    // METHOD_NEITHER hands the caller's own pointers to the driver.
    ASSERT_EQ(driver.State().neitherPointers.size(), 2u);
}

// The overstate control claims 104 bytes (4 plus 100) for a 4-byte output length. The byte after
// those 4 staying '-' shows that the copy back is clipped to the length the caller gave. The guard
// array, filled the same way, must stay untouched too.
TEST_F(BuiltRequestTest, CopyBackNeverPassesTheCallersBuffer) {
    TestDriver driver(u"Echo");
    char output[8];
    std::memset(output, '-', sizeof output);
    char guard[8];
    std::memset(guard, '-', sizeof guard);
    IO_STATUS_BLOCK status{};
    EXPECT_EQ(Control(driver.Device(), IOCTL_TEST_OVERSTATE, nullptr, 0, output, 4, &status),
              STATUS_SUCCESS);
    EXPECT_EQ(output[4], '-');
    EXPECT_EQ(guard[0], '-');
}

// Reader's Hold keeps the read pending until another thread calls CompletePending. That call
// writes 5 'x' bytes into the system buffer, and the synchronous request copies exactly those 5
// back. The zero that follows shows nothing beyond Information was copied.
TEST_F(BuiltRequestTest, SynchronousReadCompletedFromAnotherThread) {
    TestDriver driver(u"Reader");
    char buffer[8] = {};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    LARGE_INTEGER offset{};
    IRP* irp = IoBuildSynchronousFsdRequest(IRP_MJ_READ, driver.Device(), buffer, sizeof buffer,
                                            &offset, &done, &status);
    ASSERT_NE(irp, nullptr);
    ASSERT_EQ(IoCallDriver(driver.Device(), irp), STATUS_PENDING);
    std::thread completer([&] { driver.CompletePending(STATUS_SUCCESS, 5); });
    LARGE_INTEGER limit;
    // A negative timeout is relative, in 100 ns units, so this waits at most 5 seconds.
    limit.QuadPart = -50'000'000;
    EXPECT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
    completer.join();
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(status.Information, 5u);
    EXPECT_EQ(std::string(buffer, 5), "xxxxx");
    EXPECT_EQ(buffer[5], 0);
}

TEST_F(BuiltRequestTest, FailedRequestsStillReportAndFree) {
    TestDriver driver(u"Echo");
    IO_STATUS_BLOCK status{};
    char output[4];
    // Function 0x9FF is none of the test codes, so DeviceControl falls to its default and fails
    // the request. Even so, the IRP and its buffer must be freed.
    EXPECT_EQ(Control(driver.Device(), CTL_CODE(FILE_DEVICE_UNKNOWN, 0x9FF, METHOD_BUFFERED, 0),
                      nullptr, 0, output, sizeof output, &status),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(LiveBlocks('I', 'r', 'p', ' '), 0u);
    EXPECT_EQ(LiveBlocks('I', 'o', 'B', 'f'), 0u);
}

} // namespace
} // namespace vsp::test
