/*
 * Tests the cancel spin lock and IoCancelIrp. The Holder TestDriver keeps pend controls queued
 * with a cancel routine, so they can be cancelled from another thread.
 */
#include "platform/kernel/ntddk.h"
#include "platform/machine/machine.h"
#include "tests/io/test_device.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace vsp::test {
namespace {

class CancelTest : public MachineTest {};

TEST_F(CancelTest, CancelSpinLockRaisesToDispatchLevel) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Releasing restores the saved IRQL, which is PASSIVE_LEVEL on the test thread.
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    IoReleaseCancelSpinLock(irql);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(CancelTest, CancellingFromAnotherThreadRunsTheRoutineUnderTheLock) {
    TestDriver driver(u"Holder");
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    IRP* irp = IoBuildDeviceIoControlRequest(IOCTL_TEST_PEND, driver.Device(), nullptr, 0, nullptr,
                                             0, FALSE, &done, &status);
    ASSERT_EQ(IoCallDriver(driver.Device(), irp), STATUS_PENDING);
    BOOLEAN cancelled = FALSE;
    // IoCancelIrp runs CancelHeld on this thread. CancelHeld removes the IRP from the pending list
    // and completes it with STATUS_CANCELLED, which sets the event the main thread waits on.
    std::thread canceller([&] { cancelled = IoCancelIrp(irp); });
    LARGE_INTEGER limit;
    limit.QuadPart = -50'000'000;
    EXPECT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
    canceller.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(status.Status, STATUS_CANCELLED);
    EXPECT_EQ(driver.State().cancels, 1);
    EXPECT_TRUE(driver.State().cancelRanAtDispatch);
    EXPECT_EQ(driver.PendingCount(), 0u);
}

TEST_F(CancelTest, IrpWithoutCancelRoutineIsOnlyMarked) {
    // The IRP is never sent. IoCancelIrp returns FALSE because there is no routine to call, but it
    // still sets Cancel.
    IRP* irp = IoAllocateIrp(1, FALSE);
    EXPECT_FALSE(IoCancelIrp(irp));
    EXPECT_TRUE(irp->Cancel);
    IoFreeIrp(irp);
}

} // namespace
} // namespace vsp::test
