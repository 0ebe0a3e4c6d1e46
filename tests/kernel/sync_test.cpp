// Spin locks and fast mutexes: IRQL, mutual exclusion on real threads, and the broken rules
// that must end in a kernel assertion.

#include "platform/kernel/irql.h"
#include "platform/kernel/sync.h"
#include "tests/kernel/kernel_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

// Adds nothing to MachineTest; it only gives these tests their own suite name.
class SyncTest : public MachineTest {};

// Four threads at 20000 rounds each make 80000 increments, the total the exclusion tests expect; a
// smaller count would mean an update was lost.
constexpr int kThreads = 4;
constexpr int kRoundsPerThread = 20000;

// Runs `body` on kThreads threads at once, kRoundsPerThread times each.
void Hammer(const std::function<void()>& body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRoundsPerThread; ++i)
                body();
        });
    // Joining here lets the caller's checks see every round's write to its counter.
    for (std::thread& thread : threads)
        thread.join();
}

TEST_F(SyncTest, SpinLockRaisesToDispatchLevelAndRestores) {
    KSPIN_LOCK outer, inner;
    KeInitializeSpinLock(&outer);
    KeInitializeSpinLock(&inner);
    KIRQL old;
    // The first acquire starts at PASSIVE_LEVEL, so that is the level saved in `old` while the
    // current one becomes DISPATCH_LEVEL.
    KeAcquireSpinLock(&outer, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // Already at DISPATCH_LEVEL: the DPC-level forms leave the IRQL alone.
    KeAcquireSpinLockAtDpcLevel(&inner);
    // A held lock reads as nonzero; a released one reads as 0, as checked at the end.
    EXPECT_NE(inner, 0u);
    KeReleaseSpinLockFromDpcLevel(&inner);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // Locks are released in reverse order, and the saved level brings the thread back to
    // PASSIVE_LEVEL.
    KeReleaseSpinLock(&outer, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_EQ(outer, 0u);
}

TEST_F(SyncTest, SpinLockExcludesOtherThreads) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    long counter = 0;
    Hammer([&] {
        // `counter` is a plain long, so only the lock keeps the 80000 increments from overlapping.
        KIRQL old = KfAcquireSpinLock(&lock);
        counter++;
        KfReleaseSpinLock(&lock, old);
    });
    // The cast makes the product a long, the counter's type.
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRoundsPerThread);
    EXPECT_EQ(lock, 0u);
}

TEST_F(SyncTest, SpinLockRuleBreachesAreKernelAssertions) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // Each EXPECT_DEATH runs its statement in a child process and matches the message; this lock
    // was never acquired.
    EXPECT_DEATH(KeReleaseSpinLock(&lock, PASSIVE_LEVEL), "not held");
    // The DPC-level form requires the caller to be at DISPATCH_LEVEL already, and the test thread
    // is at PASSIVE_LEVEL here.
    EXPECT_DEATH(KeAcquireSpinLockAtDpcLevel(&lock), "below DISPATCH_LEVEL");
    KIRQL old = KfAcquireSpinLock(&lock);
    EXPECT_DEATH(KfAcquireSpinLock(&lock), "twice by the same thread");
    // The other thread is at the right IRQL through IrqlScope but never acquired the lock, so the
    // refusal is about ownership.
    EXPECT_DEATH(std::thread([&] {
                     IrqlScope dispatch(DISPATCH_LEVEL);
                     KeReleaseSpinLockFromDpcLevel(&lock);
                 }).join(),
                 "does not hold");
    // The death tests ran in child processes, so this process still holds the lock and must
    // release it.
    KfReleaseSpinLock(&lock, old);
}

TEST_F(SyncTest, FastMutexRaisesToApcLevelButTheUnsafeFormsDoNot) {
    FAST_MUTEX mutex;
    ExInitializeFastMutex(&mutex);
    ExAcquireFastMutex(&mutex);
    EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
    ExReleaseFastMutex(&mutex);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    // The unsafe forms take the mutex without touching the IRQL.
    ExAcquireFastMutexUnsafe(&mutex);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    ExReleaseFastMutexUnsafe(&mutex);
    // After both acquire and release pairs the count is back at 1, the value
    // FastMutexExcludesOtherThreads also expects of a free mutex.
    EXPECT_EQ(mutex.Count, 1);
}

TEST_F(SyncTest, FastMutexTryFailsWhileAnotherThreadOwnsIt) {
    FAST_MUTEX mutex;
    ExInitializeFastMutex(&mutex);
    ExAcquireFastMutex(&mutex);
    std::thread([&] {
        // A failed try leaves the trying thread at PASSIVE_LEVEL; only a successful one raises it
        // to APC_LEVEL, as the second thread shows.
        EXPECT_FALSE(ExTryToAcquireFastMutex(&mutex));
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    }).join();
    ExReleaseFastMutex(&mutex);
    std::thread([&] {
        ASSERT_TRUE(ExTryToAcquireFastMutex(&mutex));
        EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
        // The mutex is released on the thread that took it, before that thread ends.
        ExReleaseFastMutex(&mutex);
    }).join();
}

TEST_F(SyncTest, FastMutexExcludesOtherThreads) {
    FAST_MUTEX mutex;
    ExInitializeFastMutex(&mutex);
    long counter = 0;
    Hammer([&] {
        ExAcquireFastMutex(&mutex);
        counter++;
        ExReleaseFastMutex(&mutex);
    });
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRoundsPerThread);
    // Count 1 and no owner after 80000 pairs show that no round left the mutex marked as held.
    EXPECT_EQ(mutex.Count, 1);
    EXPECT_EQ(mutex.Owner, nullptr);
}

TEST_F(SyncTest, FastMutexRuleBreachesAreKernelAssertions) {
    FAST_MUTEX mutex;
    ExInitializeFastMutex(&mutex);
    EXPECT_DEATH(ExReleaseFastMutex(&mutex), "not held");
    ExAcquireFastMutex(&mutex);
    EXPECT_DEATH(ExAcquireFastMutex(&mutex), "twice by the same thread");
    // A thread that never acquired the mutex cannot release it.
    EXPECT_DEATH(std::thread([&] { ExReleaseFastMutex(&mutex); }).join(), "does not own");
    ExReleaseFastMutex(&mutex);
    // For the rest of the test this thread runs at DISPATCH_LEVEL, where acquiring a fast mutex is
    // refused.
    IrqlScope dispatch(DISPATCH_LEVEL);
    EXPECT_DEATH(ExAcquireFastMutex(&mutex), "above APC_LEVEL");
}

TEST_F(SyncTest, InterlockedOperationsReturnWhatThePlatformReturns) {
    volatile LONG value = 5;
    // Increment and decrement return the new value; exchange and exchange-add return the old one:
    // 5, 6, 5, then 9 is stored and 9 + 2 gives 11.
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 2), 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 11); // no match: unchanged
    // The comparand 11 now matches, so 1 is stored and the old 11 is returned.
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 11), 11);
    EXPECT_EQ(value, 1);
}

} // namespace
} // namespace vsp::test
