// Events, semaphores, mutexes, timers, DPCs and locks through the framework's classes.
#include "framework/dispatcher_objects.h"
#include "framework/dpc.h"
#include "framework/spin_lock.h"
#include "framework/timer.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using RuxenDispatcherObjectsTest = vsp::test::MachineTest;

// Long enough that a wait which should end at once never reaches it.
constexpr ULONG kGenerousMilliseconds = 10000;

TEST_F(RuxenDispatcherObjectsTest, TimeoutsConvertInSixtyFourBits) {
    EXPECT_EQ(RuxenRelativeTimeout(0).QuadPart, 0);
    EXPECT_EQ(RuxenRelativeTimeout(1).QuadPart, -10000);
    EXPECT_EQ(RuxenRelativeTimeout(300000).QuadPart, -3000000000LL); // beyond 32 bits
    EXPECT_EQ(RuxenRelativeTimeout(0xFFFFFFFE).QuadPart, -0xFFFFFFFELL * 10000);
}

TEST_F(RuxenDispatcherObjectsTest, EventWaitsEndBySignalOrTimeout) {
    CEvent event;
    EXPECT_EQ(event.Acquire(0), STATUS_TIMEOUT);
    std::thread setter([&] { event.Signal(); });
    EXPECT_EQ(event.Acquire(kInfinite), STATUS_SUCCESS);
    setter.join();
    EXPECT_EQ(event.ReadState(), 1);
    EXPECT_EQ(event.Reset(), 1);
    EXPECT_EQ(event.ReadState(), 0);
    event.Release();
    EXPECT_EQ(event.Acquire(0), STATUS_SUCCESS);
}

TEST_F(RuxenDispatcherObjectsTest, PulseLeavesTheEventClear) {
    CEvent idle(NotificationEvent, FALSE);
    EXPECT_EQ(idle.Pulse(IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(idle.ReadState(), 0);
    CEvent set(NotificationEvent, TRUE);
    EXPECT_EQ(set.Pulse(IO_NO_INCREMENT, FALSE), 1);
    EXPECT_EQ(set.ReadState(), 0);
}

TEST_F(RuxenDispatcherObjectsTest, PulseReleasesAWaiter) {
    CEvent event(SynchronizationEvent, FALSE);
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    std::thread waiter([&] { result = event.Acquire(kGenerousMilliseconds); });
    // A pulse reaches only a thread already waiting: pulse once the waiter is in its wait.
    KEVENT* object = event;
    bool waiting =
        vsp::test::Eventually([&] { return vsp::test::WaitersOf(&object->Header) == 1; });
    event.Pulse(IO_NO_INCREMENT, FALSE);
    waiter.join();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(result.load(), STATUS_SUCCESS);
    EXPECT_EQ(event.ReadState(), 0);
}

TEST_F(RuxenDispatcherObjectsTest, SemaphoreCountsAndResets) {
    CSemaphore semaphore(3, 10);
    EXPECT_EQ(semaphore.ReadState(), 3);
    EXPECT_EQ(semaphore.Reset(), 3);
    EXPECT_EQ(semaphore.ReadState(), 0);
    EXPECT_EQ(semaphore.Acquire(0), STATUS_TIMEOUT);
    EXPECT_EQ(semaphore.Signal(2), 0);
    semaphore.Release();
    EXPECT_EQ(semaphore.ReadState(), 3);
    EXPECT_EQ(semaphore.Acquire(0), STATUS_SUCCESS);
    EXPECT_EQ(semaphore.ReadState(), 2);
}

TEST_F(RuxenDispatcherObjectsTest, MutexIsOwnedAndReleased) {
    CMutex mutex;
    EXPECT_EQ(mutex.ReadState(), 1);
    EXPECT_EQ(mutex.Acquire(0), STATUS_SUCCESS);
    EXPECT_EQ(mutex.ReadState(), 0);
    std::atomic<NTSTATUS> other{STATUS_PENDING};
    std::thread([&] { other = mutex.Acquire(0); }).join();
    EXPECT_EQ(other.load(), STATUS_TIMEOUT);
    mutex.Release();
    EXPECT_EQ(mutex.ReadState(), 1);
}

TEST_F(RuxenDispatcherObjectsTest, TimerReleaseSignalsAtOnce) {
    CTimer timer;
    EXPECT_EQ(timer.ReadState(), 0);
    std::thread releaser([&] { timer.Release(); });
    EXPECT_EQ(timer.Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    releaser.join();
    EXPECT_EQ(timer.ReadState(), 1);
}

// A timer whose expiry runs a DPC of the same object, as drivers build their timers.
class CCountingTimer : public CDpc, public CTimer {
public:
    std::atomic<int> runs{0};
    CEvent ran;

protected:
    void DeferredRoutine(void*, void*) override {
        ++runs;
        ran.Signal();
    }
};

TEST_F(RuxenDispatcherObjectsTest, TimerRunsItsDpc) {
    CCountingTimer timer;
    EXPECT_FALSE(timer.SetTimer(RuxenRelativeTimeout(1), 0, timer));
    EXPECT_EQ(timer.ran.Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    EXPECT_EQ(timer.runs.load(), 1);
    EXPECT_EQ(timer.ReadState(), 1);
}

TEST_F(RuxenDispatcherObjectsTest, DestroyingATimerCancelsIt) {
    // A periodic timer that is still set when it goes: after its destructor nothing may run,
    // and the timer queue must not touch the freed timer.
    struct CCounter : CDpc {
        std::atomic<int> runs{0};
        CEvent ran;
        void DeferredRoutine(void*, void*) override {
            ++runs;
            ran.Signal();
        }
    } counter;
    auto* timer = new CTimer;
    ASSERT_NE(timer, nullptr);
    timer->SetTimer(RuxenRelativeTimeout(1), 1, counter);
    ASSERT_EQ(counter.ran.Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    delete timer;
    int runs = counter.runs.load();
    // The period would have fired again within this time.
    CEvent never;
    EXPECT_EQ(never.Acquire(5), STATUS_TIMEOUT);
    KeFlushQueuedDpcs();
    EXPECT_EQ(counter.runs.load(), runs);
}

// Counts its runs in a counter that outlives it.
struct CRecordingDpc : CDpc {
    std::atomic<int>* runs = nullptr;
    void DeferredRoutine(void*, void*) override { ++*runs; }
};

// Holds the DPC thread until released (or a generous deadline), so that DPCs queued meanwhile
// stay queued, then destroys its victim, if it has one, on the DPC thread. Destroying it there,
// not on the test's thread, means the victim can only be gone before the DPC thread looks at
// the queue again: a destructor on another thread would race the run it tries to prevent. DPCs
// cannot wait, so it spins.
struct CHoldingDpc : CDpc {
    std::atomic<bool> released{false};
    CDpc* victim = nullptr;
    CEvent started;
    void DeferredRoutine(void*, void*) override {
        started.Signal();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        delete victim;
    }
};

TEST_F(RuxenDispatcherObjectsTest, DestroyingAQueuedDpcRemovesIt) {
    std::atomic<int> runs{0};
    auto* queued = new CRecordingDpc;
    ASSERT_NE(queued, nullptr);
    queued->runs = &runs;
    CHoldingDpc destroying;
    destroying.victim = queued;
    ASSERT_TRUE(destroying.InsertDpc());
    ASSERT_EQ(destroying.started.Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    EXPECT_TRUE(queued->InsertDpc());
    EXPECT_FALSE(queued->InsertDpc()); // queued once at most
    destroying.released = true;
    KeFlushQueuedDpcs();
    // Run after its destruction, it would be a use after free on the DPC thread.
    EXPECT_EQ(runs.load(), 0);
}

// Spins on the DPC thread (DPCs cannot wait) until `done` or a deadline; `done` is set by the
// test once the object under test is gone, so a run that outlives it ends right after.
void SpinUntil(const std::atomic<bool>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

TEST_F(RuxenDispatcherObjectsTest, DestroyingADpcQueuedAgainWhileItRunsWaitsForTheRun) {
    struct CSlowDpc : CDpc {
        const std::atomic<bool>* destroyed = nullptr;
        std::atomic<bool>* runEnded = nullptr;
        CEvent started;
        void DeferredRoutine(void*, void*) override {
            // Nothing of the object is touched once it may be going.
            const std::atomic<bool>* gone = destroyed;
            std::atomic<bool>* ended = runEnded;
            started.Signal();
            SpinUntil(*gone);
            *ended = true;
        }
    };
    std::atomic<bool> destroyed{false};
    std::atomic<bool> runEnded{false};
    auto* dpc = new CSlowDpc;
    ASSERT_NE(dpc, nullptr);
    dpc->destroyed = &destroyed;
    dpc->runEnded = &runEnded;
    ASSERT_TRUE(dpc->InsertDpc());
    ASSERT_EQ(dpc->started.Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    EXPECT_TRUE(dpc->InsertDpc()); // queued again while it runs
    delete dpc;
    EXPECT_TRUE(runEnded.load()) << "the destructor returned while the DPC still ran";
    destroyed = true;
    KeFlushQueuedDpcs();
}

TEST_F(RuxenDispatcherObjectsTest, DestroyingATimerWaitsForItsDpcQueuedAgainWhileItRuns) {
    // The periodic timer queues its DPC again while the DPC still runs from the first expiry.
    struct CSlowDpc : CDpc {
        const std::atomic<bool>* destroyed = nullptr;
        std::atomic<bool>* runEnded = nullptr;
        std::atomic<int> runs{0};
        CEvent started;
        void DeferredRoutine(void*, void*) override {
            if (++runs != 1)
                return;
            started.Signal();
            SpinUntil(*destroyed);
            *runEnded = true;
        }
    } dpc;
    std::atomic<bool> destroyed{false};
    std::atomic<bool> runEnded{false};
    dpc.destroyed = &destroyed;
    dpc.runEnded = &runEnded;
    auto* timer = new CTimer(SynchronizationTimer);
    ASSERT_NE(timer, nullptr);
    timer->SetTimer(RuxenRelativeTimeout(1), 1, dpc);
    ASSERT_EQ(dpc.started.Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    // Each expiry signals the timer and queues the DPC at once: after two more signals the DPC
    // is queued again behind its first run.
    ASSERT_EQ(timer->Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    ASSERT_EQ(timer->Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    delete timer;
    EXPECT_TRUE(runEnded.load()) << "the destructor returned while the timer's DPC still ran";
    destroyed = true;
    KeFlushQueuedDpcs();
    EXPECT_EQ(dpc.runs.load(), 1);
}

TEST_F(RuxenDispatcherObjectsTest, DpcRunsWithItsArguments) {
    struct CArgumentDpc : CDpc {
        void* first = nullptr;
        void* second = nullptr;
        KIRQL irql = PASSIVE_LEVEL;
        CEvent ran;
        void DeferredRoutine(void* argument1, void* argument2) override {
            first = argument1;
            second = argument2;
            irql = KeGetCurrentIrql();
            ran.Signal();
        }
    } dpc;
    int a = 0;
    int b = 0;
    ASSERT_TRUE(dpc.InsertDpc(&a, &b));
    ASSERT_EQ(dpc.ran.Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    EXPECT_EQ(dpc.first, &a);
    EXPECT_EQ(dpc.second, &b);
    EXPECT_EQ(dpc.irql, DISPATCH_LEVEL);
}

TEST_F(RuxenDispatcherObjectsTest, ARemovedDpcDoesNotRun) {
    // The DPC thread is held while the other DPC is queued and removed behind it.
    CHoldingDpc holding;
    std::atomic<int> runs{0};
    CRecordingDpc removed;
    removed.runs = &runs;
    ASSERT_TRUE(holding.InsertDpc());
    ASSERT_EQ(holding.started.Acquire(kGenerousMilliseconds), STATUS_SUCCESS);
    ASSERT_TRUE(removed.InsertDpc());
    EXPECT_TRUE(removed.RemoveDpc());
    EXPECT_FALSE(removed.RemoveDpc()); // no longer queued
    holding.released = true;
    KeFlushQueuedDpcs();
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(RuxenDispatcherObjectsTest, SpinLockRaisesAndRestoresIrql) {
    CSpinLock lock;
    KIRQL old = lock.Acquire();
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    lock.Release(old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    old = KeRaiseIrqlToDpcLevel();
    lock.AcquireAtDpc();
    lock.ReleaseFromDpc();
    KeLowerIrql(old);
}

TEST_F(RuxenDispatcherObjectsTest, FastMutexExcludesOtherThreads) {
    CFastMutex mutex;
    mutex.Acquire();
    EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
    std::atomic<BOOLEAN> taken{TRUE};
    std::thread([&] { taken = mutex.TryToAcquire(); }).join();
    EXPECT_FALSE(taken.load());
    mutex.Release();
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_TRUE(mutex.TryToAcquire());
    mutex.Release();
    mutex.AcquireUnsafe();
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    mutex.ReleaseUnsafe();
}

} // namespace
