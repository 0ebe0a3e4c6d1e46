/*
 * Boot, shutdown and pool checks of the single machine that the MachineTest fixture starts.
 * Machine::Current points at that machine until ShutdownAndCheck, and a second machine in the same
 * process throws BootError. A block still allocated at shutdown appears in the report by tag and
 * size. An injected failure hits one allocation only, and freeing memory the pool did not hand out
 * ends the process.
 */
#include "platform/kernel/pool.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

namespace vsp::test {
namespace {

class MachineBootTest : public MachineTest {};

TEST_F(MachineBootTest, IsCurrentWhileRunning) {
    EXPECT_EQ(Machine::Current(), &TheMachine());
    ShutdownAndCheck();
    EXPECT_EQ(Machine::Current(), nullptr);
}

TEST_F(MachineBootTest, SecondMachineOnTheSameFolderIsRefused) {
    // A second machine in the same process is refused before it looks at the folder; the lock
    // itself is checked across processes by the vspbox tests.
    MachineOptions options;
    options.stateFolder = StateFolder();
    EXPECT_THROW(Machine second(options), BootError);
    EXPECT_EQ(Machine::Current(), &TheMachine());
}

TEST_F(MachineBootTest, LeakedPoolBlockIsReportedAtShutdown) {
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 24, MakePoolTag('T', 'e', 's', 't'));
    ASSERT_NE(block, nullptr);
    ShutdownReport report = TheMachine().Shutdown();
    ASSERT_EQ(report.leaks.size(), 1u);
    EXPECT_EQ(report.leaks[0].tagText, "Test");
    EXPECT_EQ(report.leaks[0].bytes, 24u);
    EXPECT_NE(report.Describe().find("'Test'"), std::string::npos);
}

TEST_F(MachineBootTest, NthAllocationFailsOnlyOnce) {
    Pool& pool = TheMachine().GetPool();
    // FailAllocationAfter(2) makes the second allocation from here fail. The first succeeds, the
    // second is null and the third succeeds again, so only two blocks need freeing before the
    // count is zero.
    pool.FailAllocationAfter(2);
    ULONG tag = MakePoolTag('I', 'n', 'j', 'x');
    PVOID first = ExAllocatePoolWithTag(NonPagedPool, 8, tag);
    PVOID second = ExAllocatePoolWithTag(NonPagedPool, 8, tag);
    PVOID third = ExAllocatePoolWithTag(NonPagedPool, 8, tag);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    ExFreePool(first);
    ExFreePoolWithTag(third, tag);
    EXPECT_EQ(pool.LiveBlocks(tag), 0u);
}

TEST_F(MachineBootTest, FreeingAForeignBlockIsAKernelAssertion) {
    int local = 0;
    EXPECT_DEATH(ExFreePool(&local), "does not own");
}

} // namespace
} // namespace vsp::test
