// The framework's locked MDL, which a client driver takes for a buffer it hands to a transport:
// it describes the buffer and holds it locked, it fails cleanly when the pool is short, and
// freeing it gives every block back (the fixture checks the pool at the end of each test).
#include "framework/send_context.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using LockedMdlTest = vsp::test::MachineTest;

TEST_F(LockedMdlTest, DescribesTheBufferAndHoldsItLocked) {
    std::array<char, 100> buffer{};
    for (LOCK_OPERATION access : {IoReadAccess, IoWriteAccess, IoModifyAccess}) {
        PMDL mdl = AllocateLockedMdl(buffer.data() + 3, 97, access);
        ASSERT_NE(mdl, nullptr);
        EXPECT_EQ(MmGetMdlVirtualAddress(mdl), buffer.data() + 3);
        EXPECT_EQ(MmGetMdlByteCount(mdl), 97u);
        EXPECT_NE(mdl->MdlFlags & MDL_PAGES_LOCKED, 0);
        FreeLockedMdl(mdl);
    }
}

TEST_F(LockedMdlTest, IsNullWhenThePoolIsShort) {
    std::array<char, 16> buffer{};
    TheMachine().GetPool().FailAllocationAfter(1);
    EXPECT_EQ(AllocateLockedMdl(buffer.data(), buffer.size(), IoReadAccess), nullptr);
    TheMachine().GetPool().FailAllocationAfter(0);
    FreeLockedMdl(nullptr); // what a caller that got none may hand back
}

} // namespace
