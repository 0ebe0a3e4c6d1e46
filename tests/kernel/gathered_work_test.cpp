// Work a thread gathers: done before the thread sleeps in a wait and when its outermost
// gathering scope ends, and never by a wait that does not sleep.

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/gathered_work.h"
#include "tests/kernel/kernel_test_support.h"

#include <gtest/gtest.h>

namespace vsp::test {
namespace {

class GatheredWorkTest : public FastClockMachineTest {};

// Work whose doing signals an event, as a gathered send's completion opens its sender's gate.
class SignallingWork : public GatheredWork {
public:
    explicit SignallingWork(KEVENT* done) : m_done(done) {}
    void Flush() override {
        ++flushes;
        SetGatheredWork(nullptr);
        KeSetEvent(m_done, IO_NO_INCREMENT, FALSE);
    }
    int flushes = 0;

private:
    KEVENT* m_done;
};

TEST_F(GatheredWorkTest, IsDoneBeforeTheThreadSleepsAndWhenTheOutermostScopeEnds) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    SignallingWork work(&done);
    EXPECT_FALSE(IsGathering());
    {
        GatheringScope request;
        EXPECT_TRUE(IsGathering());
        SetGatheredWork(&work);
        LARGE_INTEGER poll = Zero();
        EXPECT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &poll),
                  STATUS_TIMEOUT);
        EXPECT_EQ(work.flushes, 0);
        // The wait is for the work itself: it would time out had the work not gone first.
        LARGE_INTEGER minute = RelativeMilliseconds(60000);
        EXPECT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &minute),
                  STATUS_SUCCESS);
        EXPECT_EQ(work.flushes, 1);

        KeClearEvent(&done);
        SetGatheredWork(&work);
        {
            GatheringScope inner;
        }
        EXPECT_EQ(work.flushes, 1); // an inner scope leaves it to the outer one
    }
    EXPECT_EQ(work.flushes, 2);
    EXPECT_FALSE(IsGathering());
    GatheringScope again; // nothing gathered: its end does nothing
}

} // namespace
} // namespace vsp::test
