/*
 * Tests how IoCompleteRequest walks back up an IRP's stack locations and which completion routines
 * it calls. The Lower device completes each device control with the status stored in Argument1,
 * either inline or from a detached thread. An optional Middle device, attached above Lower,
 * forwards requests with or without the Record routine. Record copies what it was given into a
 * Seen and returns that Seen's chosen answer, which decides whether completion continues upward.
 */
#include "platform/kernel/io_manager.h"
#include "platform/kernel/ntddk.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vsp::test {
namespace {

// The lower device completes every request with the status the sender put in Argument1; with
// Argument2 set it returns STATUS_PENDING and completes from another thread.
NTSTATUS LowerDispatch(DEVICE_OBJECT*, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    // Argument1 carries the status as a pointer-sized integer, as NewIrp stores it.
    auto status =
        static_cast<NTSTATUS>(reinterpret_cast<LONG_PTR>(stack->Parameters.Others.Argument1));
    if (stack->Parameters.Others.Argument2 == nullptr) {
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    // The IRP is marked pending before the thread starts, because that thread may complete it
    // before this function returns STATUS_PENDING.
    IoMarkIrpPending(irp);
    std::thread([irp, status] {
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }).detach();
    return STATUS_PENDING;
}

NTSTATUS LowerEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = LowerDispatch;
    return STATUS_SUCCESS;
}

// What the completion routines saw.
struct Seen {
    std::atomic<int> calls{0};
    std::atomic<bool> pendingReturned{false};
    DEVICE_OBJECT* device = nullptr;
    // By default Record stops completion at its own location.
    NTSTATUS answer = STATUS_MORE_PROCESSING_REQUIRED;
};

NTSTATUS Record(DEVICE_OBJECT* device, IRP* irp, PVOID context) {
    auto* seen = static_cast<Seen*>(context);
    seen->device = device;
    // Records whether a location below marked the IRP pending.
    seen->pendingReturned = irp->PendingReturned != FALSE;
    seen->calls++;
    return seen->answer;
}

// The middle device passes requests down with a completion routine that keeps the IRP.
// Without g_middleSetsRoutine it passes them down with no routine of its own.
Seen g_middle;
// A global shared across tests. The pending test switches it off and sets it back to true.
bool g_middleSetsRoutine = true;
NTSTATUS MiddleDispatch(DEVICE_OBJECT* device, IRP* irp) {
    // Lower reads Argument1 and Argument2 from its own location, so Middle copies them down.
    IoCopyCurrentIrpStackLocationToNext(irp);
    if (g_middleSetsRoutine)
        IoSetCompletionRoutine(irp, Record, &g_middle, TRUE, TRUE, TRUE);
    // The extension holds the device that IoAttachDeviceToDeviceStack returned in AddMiddle.
    return IoCallDriver(*static_cast<DEVICE_OBJECT**>(device->DeviceExtension), irp);
}
NTSTATUS MiddleEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = MiddleDispatch;
    return STATUS_SUCCESS;
}

class CompletionTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(TheMachine().Io().CreateDriver(u"Lower", u"", LowerEntry, &m_lowerDriver),
                  STATUS_SUCCESS);
        ASSERT_EQ(
            IoCreateDevice(m_lowerDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &m_lower),
            STATUS_SUCCESS);
    }
    void TearDown() override {
        // Middle exists only if AddMiddle ran. It is detached and deleted before Lower's device
        // goes away.
        if (m_middle != nullptr) {
            IoDetachDevice(m_lower);
            IoDeleteDevice(m_middle);
            TheMachine().Io().UnloadDriver(m_middleDriver);
        }
        IoDeleteDevice(m_lower);
        TheMachine().Io().UnloadDriver(m_lowerDriver);
        MachineTest::TearDown();
    }
    DEVICE_OBJECT* AddMiddle() {
        EXPECT_EQ(TheMachine().Io().CreateDriver(u"Middle", u"", MiddleEntry, &m_middleDriver),
                  STATUS_SUCCESS);
        // The extension is sized for the single lower-device pointer.
        EXPECT_EQ(IoCreateDevice(m_middleDriver, sizeof(DEVICE_OBJECT*), nullptr,
                                 FILE_DEVICE_UNKNOWN, 0, FALSE, &m_middle),
                  STATUS_SUCCESS);
        *static_cast<DEVICE_OBJECT**>(m_middle->DeviceExtension) =
            IoAttachDeviceToDeviceStack(m_middle, m_lower);
        return m_middle;
    }
    // Fills the next location because IoCallDriver moves into it. Use a stack size of 1 to reach
    // Lower directly, or 2 to go through Middle. Any non-null Argument2 makes Lower pend.
    IRP* NewIrp(CCHAR stackSize, NTSTATUS status, bool pend) {
        IRP* irp = IoAllocateIrp(stackSize, FALSE);
        IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        next->Parameters.Others.Argument1 = reinterpret_cast<PVOID>(static_cast<LONG_PTR>(status));
        next->Parameters.Others.Argument2 = pend ? reinterpret_cast<PVOID>(1) : nullptr;
        return irp;
    }
    DRIVER_OBJECT* m_lowerDriver = nullptr;
    DEVICE_OBJECT* m_lower = nullptr;
    DRIVER_OBJECT* m_middleDriver = nullptr;
    DEVICE_OBJECT* m_middle = nullptr;
};

// One row: the status Lower completes with, whether Cancel is set before sending, the three invoke
// flags, and whether Record should run.
struct InvokeCase {
    NTSTATUS status;
    bool cancelled;
    bool onSuccess, onError, onCancel;
    bool invoked;
};

TEST_F(CompletionTest, RoutineRunsWhenItsInvokeFlagsMatchTheOutcome) {
    // Read row by row: onSuccess fires only for a success status. onError fires for any failing or
    // warning status, STATUS_CANCELLED included. onCancel fires whenever Cancel is set, even with
    // STATUS_SUCCESS as in the last row.
    const InvokeCase cases[] = {
        {STATUS_SUCCESS, false, true, false, false, true},
        {STATUS_SUCCESS, false, false, true, true, false},
        {STATUS_BUFFER_OVERFLOW, false, false, true, false, true}, // a warning is no success
        {STATUS_UNSUCCESSFUL, false, false, true, false, true},
        {STATUS_UNSUCCESSFUL, false, true, false, false, false},
        {STATUS_CANCELLED, true, false, false, true, true},
        {STATUS_CANCELLED, true, false, true, false, true},
        {STATUS_CANCELLED, true, true, false, false, false},
        {STATUS_SUCCESS, true, false, false, true, true},
    };
    for (const InvokeCase& test : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << test.status << " cancelled " << test.cancelled << " flags "
                     << test.onSuccess << test.onError << test.onCancel);
        Seen seen;
        IRP* irp = NewIrp(1, test.status, false);
        irp->Cancel = test.cancelled;
        IoSetCompletionRoutine(irp, Record, &seen, test.onSuccess, test.onError, test.onCancel);
        // Lower completes inline, so IoCallDriver passes its status straight back.
        EXPECT_EQ(IoCallDriver(m_lower, irp), test.status);
        EXPECT_EQ(seen.calls, test.invoked ? 1 : 0);
        // Once completion has run through every location, CurrentLocation sits one past the stack,
        // which is 2 for this one-location IRP.
        EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
        IoFreeIrp(irp);
    }
}

// Middle's routine returns STATUS_MORE_PROCESSING_REQUIRED, so completion halts at Middle's
// location and the originator's routine does not run. A second IoCompleteRequest resumes from
// there and reaches it.
TEST_F(CompletionTest, MoreProcessingRequiredStopsUntilTheIrpIsCompletedAgain) {
    AddMiddle();
    g_middle.calls = 0;
    g_middle.answer = STATUS_MORE_PROCESSING_REQUIRED;
    Seen originator;
    originator.answer = STATUS_MORE_PROCESSING_REQUIRED;
    IRP* irp = NewIrp(2, STATUS_SUCCESS, false);
    IoSetCompletionRoutine(irp, Record, &originator, TRUE, TRUE, TRUE);
    IoCallDriver(m_middle, irp);
    EXPECT_EQ(g_middle.calls, 1);
    EXPECT_EQ(g_middle.device, m_middle);
    EXPECT_EQ(originator.calls, 0);
    // The middle driver owns the IRP again and completes it at its own location.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(originator.calls, 1);
    // The originator sent the IRP without a device of its own, so its routine receives a null
    // device.
    EXPECT_EQ(originator.device, nullptr);
    // Both routines kept the IRP, so the test must free it itself.
    IoFreeIrp(irp);
}

// Middle forwards with no routine while Lower pends and completes on another thread. The
// originator's routine must still see PendingReturned, which shows the pending mark was carried up
// through Middle's location.
TEST_F(CompletionTest, PendingReturnIsCarriedUpPastLocationsWithoutARoutine) {
    AddMiddle();
    g_middleSetsRoutine = false;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    struct Context {
        Seen seen;
        KEVENT* done;
    } context{{}, &done};
    IRP* irp = NewIrp(2, STATUS_SUCCESS, true);
    IoSetCompletionRoutine(
        irp,
        [](DEVICE_OBJECT* device, IRP* irp, PVOID raw) -> NTSTATUS {
            auto* context = static_cast<Context*>(raw);
            Record(device, irp, &context->seen);
            KeSetEvent(context->done, IO_NO_INCREMENT, FALSE);
            // Keeping the IRP leaves it for the test to free once the event is set.
            return STATUS_MORE_PROCESSING_REQUIRED;
        },
        &context, TRUE, TRUE, TRUE);
    // Lower's STATUS_PENDING comes back up unchanged through Middle.
    EXPECT_EQ(IoCallDriver(m_middle, irp), STATUS_PENDING);
    LARGE_INTEGER limit;
    limit.QuadPart = -50'000'000;
    ASSERT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
    EXPECT_TRUE(context.seen.pendingReturned);
    g_middleSetsRoutine = true;
    IoFreeIrp(irp);
}

} // namespace
} // namespace vsp::test
