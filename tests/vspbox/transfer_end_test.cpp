// How the terminal tells a request that ran out of time from one that completed just as its
// wait ran out: the second moved everything and must not be reported as a time-out.

#include "tools/vspbox/transfer_end.h"

#include <gtest/gtest.h>

namespace vspbox {
namespace {

TEST(TransferEnd, ARequestThatCompletedIsDoneWhateverTheWaitSaw) {
    struct Row {
        bool waitTimedOut;
        bool succeeded;
        TransferEnd end;
    };
    for (const Row& row : {
             Row{false, true, TransferEnd::Done},
             // Completed between the wait's end and the cancel: every byte went.
             Row{true, true, TransferEnd::Done},
             Row{true, false, TransferEnd::TimedOut},
             Row{false, false, TransferEnd::Failed},
         }) {
        SCOPED_TRACE(testing::Message() << row.waitTimedOut << row.succeeded);
        EXPECT_EQ(EndOfTransfer(row.waitTimedOut, row.succeeded), row.end);
    }
}

} // namespace
} // namespace vspbox
