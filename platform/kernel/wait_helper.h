#pragma once
// Work a waiting thread may do in place of sleeping. A thread that sent a request and waits
// for its answer would otherwise be woken by the thread that received the answer, which was
// woken itself for it first: a helper lets the waiting thread receive for itself, as the
// platform's network indications run on whichever processor the data arrives at.
//
// A thread has at most one helper (its transport remembers it there). The helper is used only
// by the waits of the thread inside a HelpedWaitScope: waits for requests the thread sent
// itself, never waits for locks or for other threads.

#include "platform/kernel/thread_gate.h"

namespace vsp {

class WaitHelper {
public:
    // Passes `gate` as ThreadGate::Pass does, doing the helper's work meanwhile.
    virtual bool Pass(ThreadGate& gate, const ThreadGate::Deadline& deadline) = 0;

protected:
    ~WaitHelper() = default;
};

// The calling thread's helper; nullptr removes it. The helper must stay valid until it is
// replaced or removed.
void SetThreadWaitHelper(WaitHelper* helper);

// Waits of the calling thread within the scope may use its helper.
class HelpedWaitScope {
public:
    HelpedWaitScope();
    ~HelpedWaitScope();
    HelpedWaitScope(const HelpedWaitScope&) = delete;
    HelpedWaitScope& operator=(const HelpedWaitScope&) = delete;

private:
    bool m_outer;
};

// Passes the calling thread's own gate in a wait, once the thread's gathered work is done
// (gathered_work.h): with its helper when in a HelpedWaitScope.
bool PassOwnGate(ThreadGate& gate, const ThreadGate::Deadline& deadline);

} // namespace vsp
