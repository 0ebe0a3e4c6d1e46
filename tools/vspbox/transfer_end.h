#pragma once
// How the terminal's overlapped request ended. The terminal waits for a request at most its
// time-out and then cancels it; a request that completed in the meantime, before the cancel
// could take it, moved all it was going to: it is done, not timed out, whatever the wait saw.

namespace vspbox {

enum class TransferEnd { Done, TimedOut, Failed };

// `waitTimedOut`: the wait ran out and the request was cancelled; `succeeded`: the request's
// own result (GetOverlappedResult) after that.
constexpr TransferEnd EndOfTransfer(bool waitTimedOut, bool succeeded) {
    if (succeeded)
        return TransferEnd::Done;
    return waitTimedOut ? TransferEnd::TimedOut : TransferEnd::Failed;
}

} // namespace vspbox
