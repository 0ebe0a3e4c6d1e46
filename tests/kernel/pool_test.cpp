// The pool under many threads at once: counts per tag, the leak report, failure injection and
// the checks on free stay exact whichever threads allocate and free.

#include "platform/kernel/pool.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

class PoolTest : public MachineTest {};

constexpr int kThreads = 8;
constexpr int kBlocksPerThread = 500;
constexpr ULONG kTagA = MakePoolTag('P', 'l', 'A', ' ');
constexpr ULONG kTagB = MakePoolTag('P', 'l', 'B', ' ');

// Runs body(threadIndex) on kThreads threads at once.
template <typename Body> void OnManyThreads(Body body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&body, i] { body(i); });
    for (std::thread& thread : threads)
        thread.join();
}

TEST_F(PoolTest, CountsStayExactWhenOtherThreadsFree) {
    std::vector<std::vector<PVOID>> blocks(kThreads);
    OnManyThreads([&](int index) {
        for (int i = 0; i < kBlocksPerThread; ++i) {
            ULONG tag = i % 2 == 0 ? kTagA : kTagB;
            PVOID block = ExAllocatePoolWithTag(NonPagedPool, 16 + index, tag);
            ASSERT_NE(block, nullptr);
            blocks[index].push_back(block);
        }
    });
    Pool& pool = TheMachine().GetPool();
    EXPECT_EQ(pool.LiveBlocks(kTagA), SIZE_T{kThreads * kBlocksPerThread / 2});
    EXPECT_EQ(pool.LiveBlocks(kTagB), SIZE_T{kThreads * kBlocksPerThread / 2});

    // One line per tag, however many shards its blocks are spread over (the machine's own
    // blocks have lines of their own).
    SIZE_T expectedBytes = 0;
    for (int index = 0; index < kThreads; ++index)
        expectedBytes += SIZE_T(16 + index) * (kBlocksPerThread / 2);
    int linesOfOurs = 0;
    for (const PoolLeak& entry : pool.Leaks()) {
        if (entry.tag != kTagA && entry.tag != kTagB)
            continue;
        linesOfOurs++;
        EXPECT_EQ(entry.blocks, SIZE_T{kThreads * kBlocksPerThread / 2});
        EXPECT_EQ(entry.bytes, expectedBytes);
    }
    EXPECT_EQ(linesOfOurs, 2);

    // Each thread frees what its neighbour allocated, every other block with its tag checked.
    OnManyThreads([&](int index) {
        std::vector<PVOID>& theirs = blocks[(index + 1) % kThreads];
        for (int i = 0; i < kBlocksPerThread; ++i) {
            if (i % 2 == 0)
                ExFreePoolWithTag(theirs[i], kTagA);
            else
                ExFreePool(theirs[i]);
        }
    });
    EXPECT_EQ(pool.LiveBlocks(kTagA), 0u);
    EXPECT_EQ(pool.LiveBlocks(kTagB), 0u);
    // A tag whose blocks are all back has no line in the report.
    for (const PoolLeak& entry : pool.Leaks()) {
        EXPECT_NE(entry.tag, kTagA);
        EXPECT_NE(entry.tag, kTagB);
    }
}

// A block handed out without the fresh pattern is a block like any other: numbered (so it
// can be made to fail), counted under its tag, and checked when freed.
TEST_F(PoolTest, ABlockWithoutThePatternIsCountedAndCanFail) {
    Pool& pool = TheMachine().GetPool();
    pool.FailAllocationAfter(1);
    EXPECT_EQ(pool.AllocateUnfilled(NonPagedPool, 64, kTagA), nullptr);
    PVOID block = pool.AllocateUnfilled(NonPagedPool, 64, kTagA);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pool.LiveBlocks(kTagA), 1u);
    ExFreePoolWithTag(block, kTagA);
    EXPECT_EQ(pool.LiveBlocks(kTagA), 0u);
}

TEST_F(PoolTest, ExactlyOneAllocationFailsAmongManyThreads) {
    Pool& pool = TheMachine().GetPool();
    std::uint64_t before = pool.AllocationCount();
    pool.FailAllocationAfter(kThreads * kBlocksPerThread / 2);
    std::atomic<int> failures{0};
    std::vector<std::vector<PVOID>> blocks(kThreads);
    OnManyThreads([&](int index) {
        for (int i = 0; i < kBlocksPerThread; ++i) {
            PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
            if (block == nullptr)
                failures++;
            else
                blocks[index].push_back(block);
        }
    });
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(pool.AllocationCount() - before, std::uint64_t{kThreads * kBlocksPerThread});
    EXPECT_EQ(pool.LiveBlocks(kTagA), SIZE_T{kThreads * kBlocksPerThread - 1});
    for (std::vector<PVOID>& mine : blocks)
        for (PVOID block : mine)
            ExFreePoolWithTag(block, kTagA);
    EXPECT_EQ(pool.LiveBlocks(kTagA), 0u);
}

TEST_F(PoolTest, SecondFreeIsAKernelAssertion) {
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    ASSERT_NE(block, nullptr);
    ExFreePool(block);
    EXPECT_DEATH(ExFreePool(block), "second free");
}

TEST_F(PoolTest, FreeWithAnotherTagIsAKernelAssertionAndKeepsTheBlock) {
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    ASSERT_NE(block, nullptr);
    EXPECT_DEATH(ExFreePoolWithTag(block, kTagB), "tag other than");
    // The assertion ended only the child process: here the block is still live and counted.
    EXPECT_EQ(TheMachine().GetPool().LiveBlocks(kTagA), 1u);
    ExFreePoolWithTag(block, kTagA);
}

} // namespace
} // namespace vsp::test
