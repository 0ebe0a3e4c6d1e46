// A sender that waits for its answer receives for its address meanwhile (receive_lender.cpp):
// it watches the address's socket itself while it waits, in a readiness set of its own that
// comes before the network thread's watch, so that a datagram wakes the waiting sender alone
// while it waits and the network thread alone otherwise. Neither watch changes for it: a
// round trip makes no change to the network thread's set. Whoever receives takes every
// datagram there is, one receiver at a time, in arrival order.

#include "platform/kernel/irql.h"
#include "platform/tdi/objects.h"

namespace vsp::tdi {

bool AddressObject::ReceiveWhileWaiting(ThreadGate& gate, const ThreadGate::Deadline& deadline) {
    bool watching = false;
    {
        std::lock_guard guard(m_lock);
        // One lender at a time; none once the address is closing.
        if (!m_closed && m_watchId != 0 && m_lenderGate == nullptr) {
            switch (gate.WatchExclusively(m_socket.Fd(), m_claimToken)) {
            case ThreadGate::Claim::Added:
                // The network thread's watch goes behind the new one, once.
                UpdateInterestLocked();
                [[fallthrough]];
            case ThreadGate::Claim::Kept:
                m_lenderGate = &gate;
                watching = true;
                break;
            case ThreadGate::Claim::Failed:
                break;
            }
        }
    }
    if (!watching)
        return gate.Pass(deadline);
    // The answer the thread waits for usually opens its gate, which the watch looks at before
    // it waits again.
    bool drained = true;
    bool passed = gate.PassWatchingExclusively(deadline, [this, &drained] {
        IrqlScope dispatch(DISPATCH_LEVEL);
        drained = ReceiveDatagrams();
        return true;
    });
    std::lock_guard guard(m_lock);
    m_lenderGate = nullptr;
    m_lenderLeft.notify_all();
    // Datagrams that woke this thread and that it left (more came than one receive takes):
    // the network thread was not told of them.
    if (!drained && !m_closed)
        m_transport.Network().Post(
            [weak = std::weak_ptr<TdiObject>(weak_from_this())] {
                if (auto self = weak.lock())
                    static_cast<AddressObject&>(*self).ReceiveDatagrams();
            });
    return passed;
}

void AddressObject::SendLenderAwayLocked(std::unique_lock<std::mutex>& guard) {
    if (m_lenderGate == nullptr)
        return;
    // An early opening only makes the lender look at what it waits for again; it finds the
    // address closed and waits on without it.
    m_lenderGate->Open();
    m_lenderLeft.wait(guard, [this] { return m_lenderGate == nullptr; });
}

} // namespace vsp::tdi
