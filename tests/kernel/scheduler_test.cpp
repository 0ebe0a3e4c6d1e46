// DPCs and kernel timers on the machine's DPC and timer threads, with a fast machine clock.

#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/scheduler.h"
#include "tests/kernel/kernel_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

class SchedulerTest : public FastClockMachineTest {};

// What a DPC saw when it ran.
struct DpcRecord {
    KDPC dpc;
    KEVENT ran;
    std::atomic<int> runs{0};
    KIRQL irql = 0xFF;
    std::thread::id thread;
    PVOID argument1 = nullptr;
    PVOID argument2 = nullptr;
    std::vector<int>* order = nullptr; // where the DPC appends its number, when set
    int number = 0;

    DpcRecord() {
        KeInitializeDpc(&dpc, Routine, this);
        KeInitializeEvent(&ran, NotificationEvent, FALSE);
    }
    static void Routine(KDPC*, PVOID context, PVOID argument1, PVOID argument2) {
        auto* record = static_cast<DpcRecord*>(context);
        record->irql = KeGetCurrentIrql();
        record->thread = std::this_thread::get_id();
        record->argument1 = argument1;
        record->argument2 = argument2;
        if (record->order != nullptr)
            record->order->push_back(record->number);
        record->runs++;
        KeSetEvent(&record->ran, IO_NO_INCREMENT, FALSE);
    }
    void WaitUntilRun() {
        EXPECT_EQ(KeWaitForSingleObject(&ran, Executive, KernelMode, FALSE, nullptr),
                  STATUS_SUCCESS);
    }
};

// A DPC that holds the DPC thread until the test opens it, so that later DPCs stay queued.
struct GateDpc {
    KDPC dpc;
    std::binary_semaphore open{0};
    std::binary_semaphore entered{0};
    GateDpc() { KeInitializeDpc(&dpc, Routine, this); }
    static void Routine(KDPC*, PVOID context, PVOID, PVOID) {
        auto* gate = static_cast<GateDpc*>(context);
        gate->entered.release();
        gate->open.acquire();
    }
    void Close() {
        ASSERT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
        entered.acquire();
    }
    void Open() { open.release(); }
};

TEST_F(SchedulerTest, DpcRunsOnceOnTheDpcThreadAtDispatchLevel) {
    DpcRecord record;
    int first = 1, second = 2;
    EXPECT_TRUE(KeInsertQueueDpc(&record.dpc, &first, &second));
    record.WaitUntilRun();
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.irql, DISPATCH_LEVEL);
    EXPECT_NE(record.thread, std::this_thread::get_id());
    EXPECT_EQ(record.argument1, &first);
    EXPECT_EQ(record.argument2, &second);
}

TEST_F(SchedulerTest, AQueuedDpcIsNotQueuedAgainAndCanBeRemoved) {
    GateDpc gate;
    gate.Close();
    DpcRecord record;
    EXPECT_TRUE(KeInsertQueueDpc(&record.dpc, nullptr, nullptr));
    EXPECT_FALSE(KeInsertQueueDpc(&record.dpc, nullptr, nullptr));
    EXPECT_TRUE(KeRemoveQueueDpc(&record.dpc));
    EXPECT_FALSE(KeRemoveQueueDpc(&record.dpc));
    gate.Open();
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs, 0);
    // Removed, it may be queued again and then runs.
    EXPECT_TRUE(KeInsertQueueDpc(&record.dpc, nullptr, nullptr));
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs, 1);
}

TEST_F(SchedulerTest, DpcsRunInTheOrderTheyWereQueued) {
    GateDpc gate;
    gate.Close();
    std::vector<int> order;
    std::vector<DpcRecord> records(8);
    for (int i = 0; i < 8; ++i) {
        records[i].order = &order;
        records[i].number = i;
        ASSERT_TRUE(KeInsertQueueDpc(&records[i].dpc, nullptr, nullptr));
    }
    gate.Open();
    KeFlushQueuedDpcs();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SchedulerTest, FlushWaitsForEveryDpcQueuedBeforeIt) {
    constexpr int kDpcs = 200;
    std::vector<DpcRecord> records(kDpcs);
    for (DpcRecord& record : records)
        KeInsertQueueDpc(&record.dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();
    for (DpcRecord& record : records)
        EXPECT_EQ(record.runs, 1);
}

TEST_F(SchedulerTest, FlushAtDispatchLevelIsAKernelAssertion) {
    IrqlScope dispatch(DISPATCH_LEVEL);
    EXPECT_DEATH(KeFlushQueuedDpcs(), "DISPATCH_LEVEL");
}

TEST_F(SchedulerTest, ADpcReturningAtAnotherIrqlIsAKernelAssertion) {
    EXPECT_DEATH(
        {
            static KDPC leaky;
            // Lowers the IRQL it was called at and never raises it again.
            KeInitializeDpc(
                &leaky, [](KDPC*, PVOID, PVOID, PVOID) { KeLowerIrql(PASSIVE_LEVEL); }, nullptr);
            KeInsertQueueDpc(&leaky, nullptr, nullptr);
            KeFlushQueuedDpcs();
        },
        "DPC routine returned");
}

TEST_F(SchedulerTest, OneShotTimerSignalsAtItsDueTimeAndQueuesItsDpc) {
    constexpr LONGLONG kDue = 5000LL * 10000; // 5 machine seconds, 5 real milliseconds
    KTIMER timer;
    KeInitializeTimerEx(&timer, NotificationTimer);
    DpcRecord record;
    ULONGLONG start = KeQueryInterruptTime();
    LARGE_INTEGER setFrom, setTo;
    KeQuerySystemTime(&setFrom);
    EXPECT_FALSE(KeSetTimerEx(&timer, RelativeMilliseconds(5000), 0, &record.dpc));
    KeQuerySystemTime(&setTo);
    // Not signalled before its due time. A busy machine may hold this thread past those few
    // real milliseconds: a signal is wrong only if it came before the due time.
    BOOLEAN signalled = KeReadStateTimer(&timer);
    ULONGLONG readAt = KeQueryInterruptTime();
    EXPECT_TRUE(!signalled || readAt - start >= static_cast<ULONGLONG>(kDue));
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_GE(KeQueryInterruptTime() - start, static_cast<ULONGLONG>(kDue));
    EXPECT_TRUE(KeReadStateTimer(&timer));
    record.WaitUntilRun();
    // The DPC's arguments carry the due time as system time: 5 seconds after the moment of the
    // set, whenever the DPC got to run.
    auto low = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(record.argument1));
    auto high = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(record.argument2));
    LONGLONG due = static_cast<LONGLONG>(static_cast<ULONGLONG>(high) << 32 | low);
    EXPECT_GE(due, setFrom.QuadPart + kDue);
    EXPECT_LE(due, setTo.QuadPart + kDue);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    EXPECT_LE(due, now.QuadPart);
    EXPECT_FALSE(KeCancelTimer(&timer)); // it expired: nothing to cancel
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs, 1);
}

TEST_F(SchedulerTest, SettingAndCancellingReportWhetherTheTimerWasSet) {
    KTIMER timer;
    KeInitializeTimer(&timer);
    EXPECT_FALSE(KeCancelTimer(&timer));
    EXPECT_FALSE(KeSetTimer(&timer, RelativeMilliseconds(3600 * 1000), nullptr));
    EXPECT_TRUE(KeSetTimer(&timer, RelativeMilliseconds(3600 * 1000), nullptr));
    EXPECT_TRUE(KeCancelTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer));
    EXPECT_FALSE(KeReadStateTimer(&timer));
}

TEST_F(SchedulerTest, ADueTimeInThePastSignalsAtOnce) {
    // A due time of 0 is an absolute time long past: the timer signals before the call returns.
    KTIMER timer;
    KeInitializeTimer(&timer);
    DpcRecord record;
    EXPECT_FALSE(KeSetTimerEx(&timer, Zero(), 0, &record.dpc));
    EXPECT_TRUE(KeReadStateTimer(&timer));
    record.WaitUntilRun();
    // Setting the timer again resets its signal.
    KeSetTimer(&timer, RelativeMilliseconds(3600 * 1000), nullptr);
    EXPECT_FALSE(KeReadStateTimer(&timer));
    KeCancelTimer(&timer);
}

TEST_F(SchedulerTest, SynchronizationTimerReleasesOneWaiter) {
    KTIMER timer;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr);
            released++;
        });
    ASSERT_TRUE(Eventually([&] { return WaitersOf(&timer.Header) == 2; }));
    KeSetTimer(&timer, RelativeMilliseconds(100), nullptr);
    ASSERT_TRUE(Eventually([&] { return released == 1; }));
    EXPECT_FALSE(KeReadStateTimer(&timer));
    EXPECT_EQ(WaitersOf(&timer.Header), 1u);
    KeSetTimer(&timer, RelativeMilliseconds(100), nullptr);
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released, 2);
}

TEST_F(SchedulerTest, PeriodicTimerFiresUntilCancelled) {
    KTIMER timer;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    DpcRecord record;
    KeSetTimerEx(&timer, RelativeMilliseconds(100), 100, &record.dpc);
    for (int expiry = 0; expiry < 5; ++expiry)
        EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr),
                  STATUS_SUCCESS);
    EXPECT_TRUE(KeCancelTimer(&timer));
    KeFlushQueuedDpcs();
    int runs = record.runs;
    EXPECT_GE(runs, 1);
    // Cancelled and flushed: nothing runs any more, however much machine time passes.
    LARGE_INTEGER second = RelativeMilliseconds(1000);
    KeDelayExecutionThread(KernelMode, FALSE, &second);
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs, runs);
}

// A timer's DPC context in pool, freed by its owner right after cancel and flush, as a driver
// frees a timer object. A DPC that ran after that would touch freed pool (the sanitizer
// catches it) and would bump the count of late runs.
struct PooledTimer {
    KTIMER timer;
    KDPC dpc;
    std::atomic<int>* lateRuns;
    std::atomic<bool>* closed;
    static void Routine(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<PooledTimer*>(context);
        if (*self->closed)
            (*self->lateRuns)++;
    }
};

TEST_F(SchedulerTest, AfterCancelAndFlushTheOwnerMayFreeTheTimer) {
    constexpr int kRounds = 300;
    const ULONG tag = MakePoolTag('T', 'm', 'r', 'T');
    std::atomic<int> lateRuns{0};
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> closed{false};
        auto* pooled = static_cast<PooledTimer*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(PooledTimer), tag));
        ASSERT_NE(pooled, nullptr);
        KeInitializeTimer(&pooled->timer);
        KeInitializeDpc(&pooled->dpc, PooledTimer::Routine, pooled);
        pooled->lateRuns = &lateRuns;
        pooled->closed = &closed;
        // Due within a few real microseconds, periodic: cancel races the timer thread and DPCs.
        KeSetTimerEx(&pooled->timer, RelativeMilliseconds(round % 7), 1, &pooled->dpc);
        KeCancelTimer(&pooled->timer);
        KeFlushQueuedDpcs();
        closed = true;
        KeFlushQueuedDpcs();
        ExFreePoolWithTag(pooled, tag);
    }
    EXPECT_EQ(lateRuns, 0);
}

TEST_F(SchedulerTest, ATimerStillSetAtShutdownNeverFires) {
    KTIMER timer;
    DpcRecord record;
    KeInitializeTimer(&timer);
    KeSetTimerEx(&timer, RelativeMilliseconds(3600 * 1000), 0, &record.dpc);
    ShutdownAndCheck();
    EXPECT_EQ(record.runs, 0);
}

TEST_F(SchedulerTest, StopRunsWhatIsQueuedAndRefusesLaterInserts) {
    GateDpc gate;
    DpcRecord queued;
    DpcRecord late;
    gate.Close();
    ASSERT_TRUE(KeInsertQueueDpc(&queued.dpc, nullptr, nullptr));
    std::thread stopper([&] { TheMachine().Dpcs().Stop(); });
    // The stop is under way once the queue refuses new work.
    ASSERT_TRUE(Eventually([&] {
        if (!KeInsertQueueDpc(&late.dpc, nullptr, nullptr))
            return true;
        KeRemoveQueueDpc(&late.dpc); // not stopping yet; the gate keeps it from running
        return false;
    }));
    gate.Open();
    stopper.join();
    EXPECT_EQ(queued.runs, 1);
    EXPECT_EQ(late.runs, 0);
}

} // namespace
} // namespace vsp::test
