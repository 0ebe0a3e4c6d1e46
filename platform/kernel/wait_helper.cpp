// The calling thread's wait helper and whether its waits may use it.

#include "platform/kernel/wait_helper.h"

#include "platform/kernel/gathered_work.h"

namespace vsp {

namespace {
// Read at every wait that sleeps: reached without a call, as the IRQL is.
[[gnu::tls_model("initial-exec")]] thread_local WaitHelper* t_helper = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local bool t_helped = false;
} // namespace

void SetThreadWaitHelper(WaitHelper* helper) {
    t_helper = helper;
}

HelpedWaitScope::HelpedWaitScope() : m_outer(t_helped) {
    t_helped = true;
}
HelpedWaitScope::~HelpedWaitScope() {
    t_helped = m_outer;
}

bool PassOwnGate(ThreadGate& gate, const ThreadGate::Deadline& deadline) {
    // What the thread gathered goes first: the wait may be for it. Its completions may open
    // the gate already, which the pass then finds open.
    FlushGatheredWork();
    if (t_helped && t_helper != nullptr)
        return t_helper->Pass(gate, deadline);
    return gate.Pass(deadline);
}

} // namespace vsp
