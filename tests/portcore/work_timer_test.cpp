// The port's work list and the timer classes, on real threads.

#include "driver/core/worker/timed_wait.h"
#include "driver/core/worker/work_list.h"
#include "driver/core/worker/work_timer.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/running_expiry.h"
#include "tests/portcore/test_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

using namespace portcore_test;

namespace {

// Upper bound for every wait that is expected to succeed, so a broken path fails the test after
// five seconds instead of hanging it.
constexpr std::uint32_t kBoundMilliseconds = 5000;

// Collects the arguments of the items it runs.
struct Ran {
    // Guards arguments, which the worker thread appends to while the test thread waits in WaitFor.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::intptr_t> arguments;

    // The posted argument is a pair of the collector and a tag; the tag is appended under the lock
    // and waiters are woken. Only a pointer is posted, so each pair must outlive its run.
    static void Record(CConnection*, void* argument) {
        auto* item = static_cast<std::pair<Ran*, std::intptr_t>*>(argument);
        std::lock_guard guard(item->first->mutex);
        item->first->arguments.push_back(item->second);
        item->first->changed.notify_all();
    }
    // Returns false if fewer than count tags arrived within the bound.
    bool WaitFor(std::size_t count) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::milliseconds(kBoundMilliseconds),
                                [&] { return arguments.size() >= count; });
    }
};

TEST(WorkList, ItemsFromManyThreadsRunInTheWorkerInPostingOrderPerThread) {
    std::unique_ptr<ICoreSemaphore> wake = CreateCoreSemaphore();
    auto work = std::make_unique<CWorkList>(*wake);
    constexpr int kThreads = 4;
    constexpr int kItemsPerThread = 200;
    std::vector<std::pair<Ran*, std::intptr_t>> items;
    Ran ran;
    // Reserving the full size first means the emplace_back calls never reallocate, so the pointers
    // handed to PostWorkItem stay valid. Each tag is t * 1000 + i; for example, thread 2's item 5
    // is 2005.
    items.reserve(kThreads * kItemsPerThread);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kItemsPerThread; ++i)
            items.emplace_back(&ran, t * 1000 + i);

    std::atomic<bool> stop = false;
    std::thread worker([&] {
        CConnection connection;
        while (!stop) {
            // Waiting in 50 ms slices lets the worker notice stop between signals.
            if (wake->Wait(50))
                work->RunWorkItems(&connection);
        }
        // One more pass after stop runs anything posted after the last wake before the thread
        // ends.
        work->RunWorkItems(&connection);
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kItemsPerThread; ++i)
                ASSERT_TRUE(work->PostWorkItem(&Ran::Record, &items[t * kItemsPerThread + i]));
        });
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(ran.WaitFor(items.size()));
    stop = true;
    worker.join();

    // next[t] is the index expected next from thread t. For tag 2005, the thread is 2 and the
    // index 5 must equal the count of thread 2's items seen so far. Only the order within each
    // thread is checked, since items from different threads may interleave.
    std::vector<int> next(kThreads, 0);
    for (std::intptr_t argument : ran.arguments) {
        int thread = static_cast<int>(argument / 1000);
        EXPECT_EQ(argument % 1000, next[thread]++);
    }
    // Items that ran are kept for later posts, a few at most, and go with the list.
    EXPECT_LE(LiveCoreBlocks(), static_cast<std::size_t>(CWorkList::kKeptItems));
    // Destroying the list frees the items it kept for reuse.
    work.reset();
    EXPECT_EQ(LiveCoreBlocks(), 0u);
}

TEST(WorkList, ItemsPostedWhileRunningRunInTheSamePass) {
    CountingSignal wake;
    CWorkList work(wake);
    // Static because the lambdas must be captureless to convert to a WorkFunction.
    static std::vector<int> order;
    order.clear();
    static CWorkList* list = &work;
    auto second = [](CConnection*, void*) { order.push_back(2); };
    auto first = [](CConnection*, void* next) {
        order.push_back(1);
        // This post happens while RunWorkItems is still running, so it checks that the same pass
        // picks it up.
        list->PostWorkItem(reinterpret_cast<WorkFunction>(next), nullptr);
    };
    // Unary plus turns the captureless lambda into a plain function pointer, so it can travel
    // through the void* argument.
    ASSERT_TRUE(work.PostWorkItem(first, reinterpret_cast<void*>(+second)));
    work.RunWorkItems(nullptr);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Each post signals, including the one made from inside the run.
    EXPECT_EQ(wake.signals, 2) << "one wake-up per item";
}

TEST(WorkList, AnItemThatCannotBeAllocatedIsLostAndMarksThePort) {
    TestPort port;
    FailCoreAllocationAfter(1);
    // The post fails cleanly: it returns false, sets noMemory on the port and wakes nothing.
    EXPECT_FALSE(PostWorkItem(
        port, [](CConnection*, void*) { FAIL(); }, nullptr));
    FailCoreAllocationAfter(0);
    EXPECT_EQ(port.Status(), kNtStatusCodes.noMemory);
    EXPECT_EQ(port.Wakeups(), 0);
    // The lost item calls FAIL, so running the list proves it was never queued.
    port.WorkList().RunWorkItems(nullptr);
}

// Once items have run, posting takes them again instead of allocating, however long the port
// runs; the first post after more items than are kept ran at once allocates as before.
TEST(WorkList, ItemsThatRanServeTheNextPosts) {
    CountingSignal wake;
    CWorkList work(wake);
    static int runs = 0;
    runs = 0;
    auto count = [](CConnection*, void*) { ++runs; };
    // Four more items than are kept, so after the run four are freed and exactly kKeptItems stay
    // live.
    constexpr int kBurst = CWorkList::kKeptItems + 4;
    for (int i = 0; i < kBurst; ++i)
        ASSERT_TRUE(work.PostWorkItem(count, nullptr));
    work.RunWorkItems(nullptr);
    EXPECT_EQ(LiveCoreBlocks(), static_cast<std::size_t>(CWorkList::kKeptItems));

    // The allocation count must stay the same over 100 rounds of kKeptItems posts each, because
    // every post reuses a kept item.
    std::uint64_t before = CoreAllocationCount();
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < CWorkList::kKeptItems; ++i)
            ASSERT_TRUE(work.PostWorkItem(count, nullptr));
        work.RunWorkItems(nullptr);
    }
    EXPECT_EQ(CoreAllocationCount(), before);
    // kBurst items from the first run plus kKeptItems from each of the 100 rounds.
    EXPECT_EQ(runs, kBurst + 100 * CWorkList::kKeptItems);
    EXPECT_EQ(wake.signals, runs) << "one wake-up per item";
}

TEST(WorkList, ItemsNeverRunAreFreedWithTheList) {
    {
        CountingSignal wake;
        CWorkList work(wake);
        work.PostWorkItem([](CConnection*, void*) {}, nullptr);
        work.PostWorkItem([](CConnection*, void*) {}, nullptr);
        // Both items are allocated and neither has run; leaving the scope must free both.
        EXPECT_EQ(LiveCoreBlocks(), 2u);
    }
    EXPECT_EQ(LiveCoreBlocks(), 0u);
}

TEST(TimedWait, ExpiryStoresTheValueAndWakesTheWaiter) {
    std::unique_ptr<ICoreSemaphore> waiter = CreateCoreSemaphore();
    CTimedWait wait;
    PortStatus status = kNtStatusCodes.waiting;
    // After 20 ms the expiry writes timeout into status and signals the waiter.
    wait.Arm(waiter.get(), &status, kNtStatusCodes.timeout, 20);
    ASSERT_TRUE(waiter->Wait(kBoundMilliseconds));
    wait.Disarm();
    EXPECT_EQ(status, kNtStatusCodes.timeout);
}

TEST(TimedWait, DisarmedWaitNeverTouchesItsTargets) {
    std::unique_ptr<ICoreSemaphore> waiter = CreateCoreSemaphore();
    CTimedWait wait;
    PortStatus status = 7;
    wait.Arm(waiter.get(), &status, kNtStatusCodes.timeout, 30);
    wait.Disarm();
    // 150 ms is five times the 30 ms delay, so a signal would have arrived if Disarm had not
    // stopped it.
    EXPECT_FALSE(waiter->Wait(150));
    EXPECT_EQ(status, 7);
}

TEST(TimedWait, ArmingAgainReplacesThePendingExpiry) {
    std::unique_ptr<ICoreSemaphore> waiter = CreateCoreSemaphore();
    CTimedWait wait;
    PortStatus status = 0;
    wait.Arm(waiter.get(), &status, 1, 10000);
    // Re-arming with 10 ms and value 2 replaces the 10 s expiry that carried value 1.
    wait.Arm(waiter.get(), &status, 2, 10);
    ASSERT_TRUE(waiter->Wait(kBoundMilliseconds));
    wait.Disarm();
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(waiter->Wait(50)) << "only one expiry is ever pending";
}

// An expiry that is running while the waiter disarms: the waiter's Disarm waits for the lock
// the expiry holds, and after it the waiter may drop its status word.
TEST(TimedWait, DisarmDuringARunningExpiryIsSafe) {
    // Holds the expiry inside Signal until the test releases it, keeping the expiry in its locked
    // section.
    class BlockingSignal : public ICoreSignal {
    public:
        void Signal() override {
            entered.set_value();
            release.get_future().wait_for(std::chrono::milliseconds(kBoundMilliseconds));
        }
        std::promise<void> entered;
        std::promise<void> release;
    };
    BlockingSignal signal;
    auto status = std::make_unique<PortStatus>(0);
    CTimedWait wait;
    wait.Arm(&signal, status.get(), 5, 1);
    ASSERT_EQ(signal.entered.get_future().wait_for(std::chrono::milliseconds(kBoundMilliseconds)),
              std::future_status::ready);
    // Disarm returns only after the expiry has left the lock; it runs on a thread of its own so
    // that the test sees it wait.
    std::promise<void> disarmed;
    std::future<void> disarm = disarmed.get_future();
    PortStatus statusAtReturn = 0;
    std::thread disarmer([&] {
        wait.Disarm();
        statusAtReturn = *status;
        disarmed.set_value();
    });
    // 50 ms with no return shows Disarm is still blocked behind the running expiry.
    EXPECT_EQ(disarm.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "Disarm returned while the expiry held the lock";
    signal.release.set_value();
    disarmer.join();
    // The expiry wrote 5 before signalling, so Disarm's return sees the final value.
    EXPECT_EQ(statusAtReturn, 5);
    // Freeing the status word right after Disarm is the case this test checks.
    status.reset();
}

TEST(WorkTimer, ExpiryPostsItsItemOnce) {
    TestPort port;
    static std::atomic<int> runs = 0;
    runs = 0;
    {
        CWorkTimer timer(port);
        timer.Arm([](CConnection*, void*) { ++runs; }, nullptr, 10);
        ASSERT_TRUE(port.WaitForWakeup(kBoundMilliseconds));
        // Once the expiry has posted its item, Cancel has nothing pending to take.
        EXPECT_FALSE(timer.Cancel()) << "the pair was taken by the expiry";
    }
    // The timer was destroyed when its scope ended; only one wake-up happened in all.
    ASSERT_EQ(port.Wakeups(), 1);
    port.WorkList().RunWorkItems(nullptr);
    EXPECT_EQ(runs, 1);
}

TEST(WorkTimer, CancelReportsAnArmedTimerAndPostsNothing) {
    TestPort port;
    CWorkTimer timer(port);
    // A timer that was never armed reports false.
    EXPECT_FALSE(timer.Cancel());
    timer.Arm([](CConnection*, void*) {}, nullptr, 50);
    EXPECT_TRUE(timer.Cancel());
    // 150 ms is three times the 50 ms delay, so the cancelled item never posts.
    EXPECT_FALSE(port.WaitForWakeup(150));
}

// Destroying a timer whose expiry is running waits for the expiry, so the owner can free what
// the expiry uses right after.
TEST(WorkTimer, DestroyingATimerWhoseExpiryRunsWaitsForIt) {
    RunningExpiry expiry;
    ASSERT_TRUE(expiry.Running());
    // Cancel reports false once the expiry has started, just as it does after the expiry has
    // posted.
    EXPECT_FALSE(expiry.Timer().Cancel()) << "a running expiry is no longer pending";
    expiry.DestroyTimerAndCheckItWaitsForTheExpiry();
}

} // namespace
