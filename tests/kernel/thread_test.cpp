// System threads: real threads at PASSIVE_LEVEL, thread objects that are signalled at the
// thread's end and live as long as a handle or reference, and the shutdown report.

#include "platform/kernel/irql.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/thread_object.h"
#include "tests/kernel/kernel_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vsp::test {
namespace {

// All access rights for a thread object, passed both when a thread is created and when its handle
// is referenced.
constexpr ULONG kThreadAllAccess = 0x001F03FF;

class ThreadTest : public FastClockMachineTest {
protected:
    // Starts a system thread and trades its handle for a reference to the thread object, as
    // the port driver keeps its worker.
    KTHREAD* Start(PKSTART_ROUTINE routine, PVOID context) {
        HANDLE handle = nullptr;
        EXPECT_EQ(PsCreateSystemThread(&handle, kThreadAllAccess, nullptr, nullptr, nullptr,
                                       routine, context),
                  STATUS_SUCCESS);
        PVOID object = nullptr;
        // The reference counts separately from the handle, so the caller must drop it with
        // ObDereferenceObject.
        EXPECT_EQ(ObReferenceObjectByHandle(handle, kThreadAllAccess, *PsThreadType, KernelMode,
                                            &object, nullptr),
                  STATUS_SUCCESS);
        // Once the handle is closed, the reference is all that keeps the object alive.
        EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
        return static_cast<KTHREAD*>(object);
    }
    // A thread object is signalled when its thread ends, so this wait with no timeout returns only
    // after the routine has finished.
    static void WaitForEnd(KTHREAD* thread) {
        EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr),
                  STATUS_SUCCESS);
    }
};

// The routine fills in these fields; the initial 0xFF and -1 show a field it never wrote.
struct Probe {
    // Holds the thread inside its routine until the test sets it.
    KEVENT go;
    KIRQL irql = 0xFF;
    PKTHREAD self = nullptr;
    KPRIORITY initialPriority = -1;
    KPRIORITY previousPriority = -1;
};

void ProbeRoutine(PVOID context) {
    auto* probe = static_cast<Probe*>(context);
    probe->irql = KeGetCurrentIrql();
    probe->self = KeGetCurrentThread();
    probe->initialPriority = KeQueryPriorityThread(probe->self);
    // KeSetPriorityThread returns the priority before the change, which the test expects to equal
    // the initial 8.
    probe->previousPriority = KeSetPriorityThread(probe->self, 16);
    KeWaitForSingleObject(&probe->go, Executive, KernelMode, FALSE, nullptr);
}

TEST_F(ThreadTest, ThreadObjectOutlivesItsHandleAndIsSignalledAtTheEnd) {
    Probe probe;
    KeInitializeEvent(&probe.go, NotificationEvent, FALSE);
    KTHREAD* thread = Start(ProbeRoutine, &probe);
    // The handle is closed; the reference keeps the object while the thread runs.
    ASSERT_TRUE(Eventually([&] { return WaitersOf(&probe.go.Header) == 1; }));
    LARGE_INTEGER poll = Zero();
    // A zero timeout only polls: STATUS_TIMEOUT shows the object is unsignalled while its thread
    // is still running.
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    KeSetEvent(&probe.go, IO_NO_INCREMENT, FALSE);
    WaitForEnd(thread);
    EXPECT_EQ(probe.irql, PASSIVE_LEVEL);
    EXPECT_EQ(probe.self, thread);
    EXPECT_EQ(probe.initialPriority, 8);
    EXPECT_EQ(probe.previousPriority, 8);
    // The priority the thread set is still on its object after the thread has ended.
    EXPECT_EQ(KeQueryPriorityThread(thread), 16);
    EXPECT_EQ(thread->ExitStatus, STATUS_SUCCESS);
    // Drops the reference taken in Start, which is the last one the test holds.
    ObDereferenceObject(thread);
}

// Counts its own destruction, showing that a stack frame was unwound.
struct Unwound {
    std::atomic<int>* count;
    ~Unwound() { (*count)++; }
};

struct Termination {
    std::atomic<int> unwound{0};
    bool ranPastTheEnd = false;
};

void TerminatingRoutine(PVOID context) {
    auto* termination = static_cast<Termination*>(context);
    // Lives on the routine's stack; a count of 1 afterwards shows that PsTerminateSystemThread
    // unwinds the frame.
    Unwound guard{&termination->unwound};
    PsTerminateSystemThread(STATUS_CANCELLED);
    // Is never reached if the thread ends in the call above.
    termination->ranPastTheEnd = true;
}

TEST_F(ThreadTest, TerminateEndsTheThreadWithItsStatusAndUnwindsIt) {
    Termination termination;
    KTHREAD* thread = Start(TerminatingRoutine, &termination);
    WaitForEnd(thread);
    EXPECT_EQ(thread->ExitStatus, STATUS_CANCELLED);
    EXPECT_EQ(termination.unwound, 1);
    EXPECT_FALSE(termination.ranPastTheEnd);
    ObDereferenceObject(thread);
    // The test's own thread is not a system thread, so terminating it is refused.
    EXPECT_DEATH(PsTerminateSystemThread(STATUS_SUCCESS), "outside a system thread");
}

void EmptyRoutine(PVOID) {}

TEST_F(ThreadTest, ManyShortThreadsAreJoinedAndLeaveNothing) {
    // Twenty start, wait and release rounds, with each object freed before the next thread starts.
    for (int i = 0; i < 20; ++i) {
        KTHREAD* thread = Start(EmptyRoutine, nullptr);
        WaitForEnd(thread);
        ObDereferenceObject(thread);
    }
    // The fixture checks at shutdown that no object or pool block is left.
}

TEST_F(ThreadTest, ForeignThreadsGetAThreadObjectOfTheirOwn) {
    PKTHREAD mine = KeGetCurrentThread();
    // Repeated calls on the same thread return the same object.
    EXPECT_EQ(KeGetCurrentThread(), mine);
    // A std::thread not made by PsCreateSystemThread still gets an object of its own, starting at
    // priority 8 as the first change shows.
    std::thread([&] {
        PKTHREAD other = KeGetCurrentThread();
        EXPECT_NE(other, nullptr);
        EXPECT_NE(other, mine);
        EXPECT_EQ(KeGetCurrentThread(), other);
        EXPECT_EQ(KeSetPriorityThread(other, 12), 8);
        EXPECT_EQ(KeQueryPriorityThread(other), 12);
    }).join();
}

void MutexHoldingRoutine(PVOID context) {
    // Waiting on a KMUTEX acquires it; the routine returns without releasing it.
    KeWaitForSingleObject(context, Executive, KernelMode, FALSE, nullptr);
}

TEST_F(ThreadTest, AThreadThatEndsOwningAMutexIsAKernelAssertion) {
    // The thread is started and ends within the death test's child process, which ends on the
    // assertion.
    EXPECT_DEATH(
        {
            static KMUTEX mutex;
            KeInitializeMutex(&mutex, 0);
            KTHREAD* thread = Start(MutexHoldingRoutine, &mutex);
            WaitForEnd(thread);
        },
        "owns a mutex");
}

TEST_F(ThreadTest, CreatingAThreadAboveAPassiveLevelIsAKernelAssertion) {
    IrqlScope dispatch(DISPATCH_LEVEL);
    HANDLE handle = nullptr;
    // DISPATCH_LEVEL comes from the IrqlScope above, and thread creation requires PASSIVE_LEVEL.
    EXPECT_DEATH(PsCreateSystemThread(&handle, kThreadAllAccess, nullptr, nullptr, nullptr,
                                      EmptyRoutine, nullptr),
                 "PASSIVE_LEVEL");
}

void BlockedRoutine(PVOID context) {
    KeWaitForSingleObject(context, Executive, KernelMode, FALSE, nullptr);
}

TEST_F(ThreadTest, AThreadStillRunningAtShutdownIsReportedWithoutHangingTheShutdown) {
    // Never signalled (nor freed): the thread is still blocked when the process ends.
    auto* never = new KEVENT;
    KeInitializeEvent(never, NotificationEvent, FALSE);
    HANDLE handle = nullptr;
    ASSERT_EQ(PsCreateSystemThread(&handle, kThreadAllAccess, nullptr, nullptr, nullptr,
                                   BlockedRoutine, never),
              STATUS_SUCCESS);
    auto start = std::chrono::steady_clock::now();
    // Shutdown is called with the thread still blocked; it must return within 10 seconds and list
    // the thread among its problems.
    ShutdownReport report = TheMachine().Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    bool reported = false;
    // A match in any one problem is enough.
    for (const std::string& problem : report.problems)
        reported = reported || problem.find("still running at shutdown") != std::string::npos;
    EXPECT_TRUE(reported) << report.Describe();
}

} // namespace
} // namespace vsp::test
