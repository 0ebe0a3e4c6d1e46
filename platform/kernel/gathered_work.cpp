// The calling thread's gathered work and whether it gathers.

#include "platform/kernel/gathered_work.h"

namespace vsp {

namespace {
// Read at every datagram sent and every wait that sleeps: reached without a call.
[[gnu::tls_model("initial-exec")]] thread_local GatheredWork* t_work = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local bool t_gathering = false;
} // namespace

bool IsGathering() {
    return t_gathering;
}

void SetGatheredWork(GatheredWork* work) {
    t_work = work;
}

void FlushGatheredWork() {
    if (GatheredWork* work = t_work)
        work->Flush();
}

GatheringScope::GatheringScope() : m_outer(t_gathering) {
    t_gathering = true;
}

GatheringScope::~GatheringScope() {
    t_gathering = m_outer;
    if (!m_outer)
        FlushGatheredWork();
}

} // namespace vsp
