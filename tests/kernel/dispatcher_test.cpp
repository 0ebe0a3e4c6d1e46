// Events, semaphores, mutexes and waits on real threads, with time-outs on a fast machine clock.

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/thread.h"
#include "tests/kernel/kernel_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

class DispatcherTest : public FastClockMachineTest {};

// Starts `count` threads that each wait for ever on `object` (an event or a semaphore) and
// count their release. A test that stops early (a failed assertion) may leave some of them
// waiting: the destructor then signals the object until every one has ended, so that the test
// fails instead of hanging.
class Waiters {
public:
    Waiters(PVOID object, int count) : m_object(static_cast<DISPATCHER_HEADER*>(object)) {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                NTSTATUS status =
                    KeWaitForSingleObject(m_object, Executive, KernelMode, FALSE, nullptr);
                EXPECT_EQ(status, STATUS_SUCCESS);
                m_released++;
                m_ended++;
            });
    }
    ~Waiters() {
        if (!Eventually([&] { return AllEndedOrReleaseOne(); }))
            ADD_FAILURE() << "waiters that never ended";
        for (std::thread& thread : m_threads)
            thread.join();
    }
    int Released() const { return m_released; }

private:
    // True when every thread has ended; otherwise lets one still waiting go, if any.
    bool AllEndedOrReleaseOne() {
        if (m_ended == static_cast<int>(m_threads.size()))
            return true;
        if (WaitersOf(m_object) != 0) {
            if (m_object->Type == SemaphoreObject)
                KeReleaseSemaphore(reinterpret_cast<KSEMAPHORE*>(m_object), IO_NO_INCREMENT, 1,
                                   FALSE);
            else
                KeSetEvent(reinterpret_cast<KEVENT*>(m_object), IO_NO_INCREMENT, FALSE);
        }
        return false;
    }

    DISPATCHER_HEADER* m_object;
    std::atomic<int> m_released{0};
    std::atomic<int> m_ended{0};
    std::vector<std::thread> m_threads;
};

TEST_F(DispatcherTest, SetEventReturnsThePreviousState) {
    struct Case {
        EVENT_TYPE type;
        BOOLEAN initial;
    };
    for (Case c : {Case{NotificationEvent, FALSE}, Case{NotificationEvent, TRUE},
                   Case{SynchronizationEvent, FALSE}, Case{SynchronizationEvent, TRUE}}) {
        KEVENT event;
        KeInitializeEvent(&event, c.type, c.initial);
        EXPECT_EQ(KeReadStateEvent(&event), c.initial);
        EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), c.initial);
        EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 1);
        EXPECT_EQ(KeResetEvent(&event), 1);
        EXPECT_EQ(KeReadStateEvent(&event), 0);
    }
}

TEST_F(DispatcherTest, NotificationEventReleasesEveryWaiterAndStaysSignalled) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    {
        Waiters waiters(&event, 3);
        ASSERT_TRUE(Eventually([&] { return WaitersOf(&event.Header) == 3; }));
        KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    }
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    LARGE_INTEGER poll = Zero();
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
}

TEST_F(DispatcherTest, SynchronizationEventReleasesOneWaiterPerSet) {
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    Waiters waiters(&event, 2);
    ASSERT_TRUE(Eventually([&] { return WaitersOf(&event.Header) == 2; }));
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    ASSERT_TRUE(Eventually([&] { return waiters.Released() == 1; }));
    // The released waiter took the signal; the other still waits.
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    EXPECT_EQ(WaitersOf(&event.Header), 1u);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    ASSERT_TRUE(Eventually([&] { return waiters.Released() == 2; }));
    EXPECT_EQ(KeReadStateEvent(&event), 0);
}

TEST_F(DispatcherTest, SynchronizationEventWithoutWaitersStaysSignalledUntilOneWaitTakesIt) {
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    LARGE_INTEGER poll = Zero();
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
}

TEST_F(DispatcherTest, PulseReleasesThePresentWaitersAndLeavesTheEventReset) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    {
        Waiters waiters(&event, 2);
        ASSERT_TRUE(Eventually([&] { return WaitersOf(&event.Header) == 2; }));
        KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
        KeResetEvent(&event);
    }
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    // Nobody waiting: the pulse leaves nothing behind either.
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeResetEvent(&event), 1);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
}

TEST_F(DispatcherTest, SemaphoreCountsReleasesAndResetsByPolling) {
    KSEMAPHORE semaphore;
    KeInitializeSemaphore(&semaphore, 0, 5);
    EXPECT_EQ(KeReleaseSemaphore(&semaphore, IO_NO_INCREMENT, 3, FALSE), 0);
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 3);
    // A reset as the framework does it: read the count, then take that many units.
    LONG count = KeReadStateSemaphore(&semaphore);
    LARGE_INTEGER poll = Zero();
    for (LONG i = 0; i < count; ++i)
        EXPECT_EQ(KeWaitForSingleObject(&semaphore, Executive, KernelMode, FALSE, &poll),
                  STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 0);
    EXPECT_EQ(KeWaitForSingleObject(&semaphore, Executive, KernelMode, FALSE, &poll),
              STATUS_TIMEOUT);
}

TEST_F(DispatcherTest, SemaphoreReleaseLetsGoAsManyWaitersAsTheAdjustment) {
    KSEMAPHORE semaphore;
    KeInitializeSemaphore(&semaphore, 0, 10);
    {
        Waiters waiters(&semaphore, 3);
        ASSERT_TRUE(Eventually([&] { return WaitersOf(&semaphore.Header) == 3; }));
        EXPECT_EQ(KeReleaseSemaphore(&semaphore, IO_NO_INCREMENT, 2, FALSE), 0);
        ASSERT_TRUE(Eventually([&] { return waiters.Released() == 2; }));
        EXPECT_EQ(KeReadStateSemaphore(&semaphore), 0);
        EXPECT_EQ(KeReleaseSemaphore(&semaphore, IO_NO_INCREMENT, 2, FALSE), 0);
    }
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 1);
}

TEST_F(DispatcherTest, SemaphoreReleaseBeyondTheLimitIsAKernelAssertion) {
    KSEMAPHORE semaphore;
    KeInitializeSemaphore(&semaphore, 1, 2);
    KeReleaseSemaphore(&semaphore, IO_NO_INCREMENT, 1, FALSE);
    EXPECT_DEATH(KeReleaseSemaphore(&semaphore, IO_NO_INCREMENT, 1, FALSE), "limit");
    // The sum is checked without wrapping at 32 bits.
    KSEMAPHORE large;
    KeInitializeSemaphore(&large, std::numeric_limits<LONG>::max() - 1,
                          std::numeric_limits<LONG>::max());
    EXPECT_DEATH(KeReleaseSemaphore(&large, IO_NO_INCREMENT, 5, FALSE), "limit");
}

TEST_F(DispatcherTest, MutexIsRecursiveForItsOwner) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
    for (LONG depth = 1; depth <= 3; ++depth) {
        ASSERT_EQ(KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr),
                  STATUS_SUCCESS);
        EXPECT_EQ(KeReadStateMutex(&mutex), 1 - depth);
    }
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -2);
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -1);
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(DispatcherTest, MutexPassesToAWaiterOnlyWhenFullyReleased) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    std::atomic<bool> owned{false};
    std::thread other([&] {
        EXPECT_EQ(KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr),
                  STATUS_SUCCESS);
        owned = true;
        KeReleaseMutex(&mutex, FALSE);
    });
    EXPECT_TRUE(Eventually([&] { return WaitersOf(&mutex.Header) == 1; }));
    KeReleaseMutex(&mutex, FALSE);
    EXPECT_FALSE(owned);
    EXPECT_EQ(WaitersOf(&mutex.Header), 1u);
    KeReleaseMutex(&mutex, FALSE);
    other.join();
    EXPECT_TRUE(owned);
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(DispatcherTest, MutexReleasedByANonOwnerIsAKernelAssertion) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    EXPECT_DEATH(KeReleaseMutex(&mutex, FALSE), "does not own");
    KeWaitForMutexObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    EXPECT_DEATH(std::thread([&] { KeReleaseMutex(&mutex, FALSE); }).join(), "does not own");
    KeReleaseMutex(&mutex, FALSE);
}

TEST_F(DispatcherTest, WaitAnyReportsTheIndexOfTheSignalledObject) {
    for (ULONG signalled = 0; signalled < 3; ++signalled) {
        KEVENT events[3];
        PVOID objects[3];
        for (int i = 0; i < 3; ++i) {
            KeInitializeEvent(&events[i], SynchronizationEvent, FALSE);
            objects[i] = &events[i];
        }
        // The event is set even when the wait was not seen, so that the test ends.
        std::thread setter([&] {
            EXPECT_TRUE(Eventually([&] { return WaitersOf(&events[signalled].Header) == 1; }));
            KeSetEvent(&events[signalled], IO_NO_INCREMENT, FALSE);
        });
        EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE,
                                           nullptr, nullptr),
                  STATUS_WAIT_0 + static_cast<NTSTATUS>(signalled));
        setter.join();
        // The wait took the auto-reset signal and left no wait block behind.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(KeReadStateEvent(&events[i]), 0);
            EXPECT_EQ(WaitersOf(&events[i].Header), 0u);
        }
    }
}

TEST_F(DispatcherTest, WaitAnyTakesTheLowestSignalledIndex) {
    KEVENT first, second;
    KeInitializeEvent(&first, SynchronizationEvent, FALSE);
    KeInitializeEvent(&second, SynchronizationEvent, TRUE);
    KeSetEvent(&first, IO_NO_INCREMENT, FALSE);
    PVOID objects[] = {&first, &second};
    LARGE_INTEGER poll = Zero();
    EXPECT_EQ(
        KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &poll, nullptr),
        STATUS_WAIT_0);
    EXPECT_EQ(KeReadStateEvent(&first), 0);
    EXPECT_EQ(KeReadStateEvent(&second), 1);
}

TEST_F(DispatcherTest, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
    KEVENT event;
    KSEMAPHORE semaphore;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    KeInitializeSemaphore(&semaphore, 0, 10);
    PVOID objects[] = {&event, &semaphore};
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    std::thread waiter([&] {
        result = KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE,
                                          nullptr, nullptr);
    });
    EXPECT_TRUE(Eventually([&] { return WaitersOf(&event.Header) == 1; }));
    KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    // Only one of the two is signalled: the waiter still waits and the event keeps its signal.
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(result, STATUS_PENDING);
    KeReleaseSemaphore(&semaphore, IO_NO_INCREMENT, 1, FALSE);
    waiter.join();
    EXPECT_EQ(result, STATUS_WAIT_0);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 0);
}

// Thirty thousand machine seconds, thirty real ones: a bound that only a lost signal reaches.
LARGE_INTEGER LostSignalBound() {
    return RelativeMilliseconds(30LL * 1000 * 1000);
}

// Each object's state has a lock of its own, and a wait on several objects holds all of
// theirs. Semaphores released a unit at a time, each by a thread of its own, and taken by
// threads that wait on all of them at once: every unit is taken exactly once.
TEST_F(DispatcherTest, WaitsOnSeveralObjectsTakeEveryReleaseOnce) {
    constexpr int kObjects = 3; // as many as a wait may name without a wait-block array
    constexpr int kUnits = 300; // per semaphore
    KSEMAPHORE semaphores[kObjects];
    PVOID objects[kObjects];
    std::atomic<int> taken[kObjects];
    for (int i = 0; i < kObjects; ++i) {
        KeInitializeSemaphore(&semaphores[i], 0, kUnits);
        objects[i] = &semaphores[i];
        taken[i] = 0;
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kObjects; ++i)
        threads.emplace_back([&, i] {
            for (int unit = 0; unit < kUnits; ++unit)
                KeReleaseSemaphore(&semaphores[i], IO_NO_INCREMENT, 1, FALSE);
        });
    for (int consumer = 0; consumer < kObjects; ++consumer)
        threads.emplace_back([&] {
            for (int unit = 0; unit < kUnits; ++unit) {
                LARGE_INTEGER bound = LostSignalBound();
                NTSTATUS status = KeWaitForMultipleObjects(kObjects, objects, WaitAny, Executive,
                                                           KernelMode, FALSE, &bound, nullptr);
                if (status >= STATUS_WAIT_0 && status < STATUS_WAIT_0 + kObjects)
                    taken[status - STATUS_WAIT_0]++;
                else
                    failed++;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failed, 0);
    for (int i = 0; i < kObjects; ++i) {
        EXPECT_EQ(taken[i], kUnits);
        EXPECT_EQ(KeReadStateSemaphore(&semaphores[i]), 0);
        EXPECT_EQ(WaitersOf(&semaphores[i].Header), 0u);
    }
}

// A WaitAll sees its objects' states at one moment, though each has a lock of its own: events
// set by as many threads at once let it go once every one is set, and it takes every signal.
TEST_F(DispatcherTest, WaitAllOnEventsSetFromSeveralThreadsAtOnce) {
    constexpr int kObjects = 3;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        KEVENT events[kObjects];
        PVOID objects[kObjects];
        for (int i = 0; i < kObjects; ++i) {
            KeInitializeEvent(&events[i], SynchronizationEvent, FALSE);
            objects[i] = &events[i];
        }
        std::atomic<NTSTATUS> result{STATUS_PENDING};
        std::thread waiter([&] {
            LARGE_INTEGER bound = LostSignalBound();
            result = KeWaitForMultipleObjects(kObjects, objects, WaitAll, Executive, KernelMode,
                                              FALSE, &bound, nullptr);
        });
        std::vector<std::thread> setters;
        for (int i = 0; i < kObjects; ++i)
            setters.emplace_back([&, i] { KeSetEvent(&events[i], IO_NO_INCREMENT, FALSE); });
        for (std::thread& setter : setters)
            setter.join();
        waiter.join();
        ASSERT_EQ(result, STATUS_WAIT_0) << "round " << round;
        for (int i = 0; i < kObjects; ++i) {
            EXPECT_EQ(KeReadStateEvent(&events[i]), 0);
            EXPECT_EQ(WaitersOf(&events[i].Header), 0u);
        }
    }
}

TEST_F(DispatcherTest, WaitForMoreThanThreeObjectsNeedsAWaitBlockArray) {
    KEVENT events[4];
    PVOID objects[4];
    for (int i = 0; i < 4; ++i) {
        KeInitializeEvent(&events[i], NotificationEvent, TRUE);
        objects[i] = &events[i];
    }
    LARGE_INTEGER poll = Zero();
    EXPECT_DEATH(
        KeWaitForMultipleObjects(4, objects, WaitAll, Executive, KernelMode, FALSE, &poll, nullptr),
        "wait-block array");
    alignas(16) unsigned char waitBlocks[4 * 48];
    EXPECT_EQ(KeWaitForMultipleObjects(4, objects, WaitAll, Executive, KernelMode, FALSE, &poll,
                                       waitBlocks),
              STATUS_WAIT_0);
}

TEST_F(DispatcherTest, TimeOutsRunOnTheMachineClock) {
    constexpr LONGLONG kTenSeconds = 10LL * 1000 * 10000;
    // Ten machine seconds are ten real milliseconds at this scale. A timer due after 9000
    // machine seconds (nine real seconds) tells the two clocks apart by the order of events: a
    // time-out counted in real seconds would end after the timer.
    constexpr LONGLONG kNineThousandSeconds = 9000LL * 1000 * 10000;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    for (bool absolute : {false, true}) {
        KTIMER later;
        KeInitializeTimer(&later);
        LARGE_INTEGER laterDue;
        laterDue.QuadPart = -kNineThousandSeconds;
        KeSetTimer(&later, laterDue, nullptr);
        PVOID objects[] = {&event, &later};
        ULONGLONG machineStart = KeQueryInterruptTime();
        LARGE_INTEGER timeout;
        KeQuerySystemTime(&timeout);
        timeout.QuadPart = absolute ? timeout.QuadPart + kTenSeconds : -kTenSeconds;
        EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE,
                                           &timeout, nullptr),
                  STATUS_TIMEOUT);
        EXPECT_GE(KeQueryInterruptTime() - machineStart, static_cast<ULONGLONG>(kTenSeconds));
        EXPECT_TRUE(KeCancelTimer(&later));
        EXPECT_EQ(WaitersOf(&event.Header), 0u);
    }
}

TEST_F(DispatcherTest, ZeroPollsAndAPastDeadlineTimesOutAtOnce) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER poll = Zero();
    LARGE_INTEGER past;
    KeQuerySystemTime(&past);
    past.QuadPart -= 10000;
    for (LARGE_INTEGER* timeout : {&poll, &past})
        EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, timeout),
                  STATUS_TIMEOUT);
}

TEST_F(DispatcherTest, TheLongestRelativeTimeOutWaitsForTheSignal) {
    // The interval must not overflow into a deadline in the past.
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    for (LONGLONG interval :
         {std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::min() + 1}) {
        KeResetEvent(&event);
        LARGE_INTEGER timeout;
        timeout.QuadPart = interval;
        std::thread setter([&] {
            EXPECT_TRUE(Eventually([&] { return WaitersOf(&event.Header) == 1; }));
            KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
        });
        EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout),
                  STATUS_SUCCESS);
        setter.join();
    }
}

TEST_F(DispatcherTest, WaitAtDispatchLevelIsAKernelAssertionUnlessItPolls) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, TRUE);
    LARGE_INTEGER relative = RelativeMilliseconds(1);
    LARGE_INTEGER poll = Zero();
    IrqlScope dispatch(DISPATCH_LEVEL);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    // Even an object that is signalled already: the rule is checked, not the luck.
    EXPECT_DEATH(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &relative),
                 "DISPATCH_LEVEL");
    EXPECT_DEATH(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr),
                 "DISPATCH_LEVEL");
    EXPECT_DEATH(KeDelayExecutionThread(KernelMode, FALSE, &relative), "DISPATCH_LEVEL");
}

TEST_F(DispatcherTest, DelayExecutionLetsMachineTimePass) {
    ULONGLONG start = KeQueryInterruptTime();
    LARGE_INTEGER fiveSeconds = RelativeMilliseconds(5000);
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &fiveSeconds), STATUS_SUCCESS);
    EXPECT_GE(KeQueryInterruptTime() - start, 5000ULL * 10000);
}

TEST_F(DispatcherTest, TimeQueriesFollowTheMachineClock) {
    LARGE_INTEGER systemTime;
    KeQuerySystemTime(&systemTime);
    // 100-ns units since 1601: the present lies beyond 2020-01-01 (132223104000000000).
    EXPECT_GT(systemTime.QuadPart, 132223104000000000LL);
    LARGE_INTEGER ticks;
    ULONGLONG interrupt = KeQueryInterruptTime();
    KeQueryTickCount(&ticks);
    EXPECT_GE(static_cast<ULONGLONG>(ticks.QuadPart) * KeQueryTimeIncrement() +
                  KeQueryTimeIncrement(),
              interrupt);
}

// A woken waiter goes on at once, without waiting for its waker to finish: the waker must be
// done with the object before it lets the waiter go, since the waiter may free it right away
// (an event on its stack, a timer of a request that ended). The sanitizer catches a late look.
TEST_F(DispatcherTest, AWokenWaiterMayFreeTheObjectAtOnce) {
    constexpr int kRounds = 500;
    for (int round = 0; round < kRounds; ++round) {
        auto* event = new KEVENT;
        KeInitializeEvent(event, round % 2 == 0 ? NotificationEvent : SynchronizationEvent, FALSE);
        std::atomic<bool> waiting{false};
        std::thread waiter([&] {
            waiting.store(true);
            EXPECT_EQ(KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr),
                      STATUS_SUCCESS);
            delete event;
        });
        ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
        waiter.join();
    }
    for (int round = 0; round < kRounds / 5; ++round) {
        auto* timer = new KTIMER;
        KeInitializeTimer(timer);
        KeSetTimer(timer, RelativeMilliseconds(1), nullptr);
        EXPECT_EQ(KeWaitForSingleObject(timer, Executive, KernelMode, FALSE, nullptr),
                  STATUS_SUCCESS);
        delete timer;
    }
}

} // namespace
} // namespace vsp::test
