// A sender that waits for its answer receives for its connection meanwhile
// (receive_lender.cpp), as one does for an address (address_lending.cpp): it watches the
// connection's socket in a readiness set of its thread's own that comes before the network
// thread's watch, so that what arrives wakes the waiting sender alone while it waits and the
// network thread alone otherwise. Neither watch changes for a round trip. The socket may end
// and close under the watch at any time without the closer waiting for the watcher: a closed
// socket leaves the set by itself, and the closer opens the watcher's gate so that it looks at
// what it waits for again. Whoever reads does so under the connection's lock, and indications
// run one at a time, so bytes keep their order.

#include "platform/kernel/irql.h"
#include "platform/tdi/objects.h"

#include <utility>

namespace vsp::tdi {

bool ConnectionObject::MayLendLocked() const {
    return m_lenderGate == nullptr && !m_cleanedUp && m_watchId != 0 && MayReadLocked();
}

bool ConnectionObject::ReceiveWhileWaiting(ThreadGate& gate, const ThreadGate::Deadline& deadline) {
    bool watching = false;
    bool added = false;
    {
        std::lock_guard guard(m_lock);
        if (MayLendLocked()) {
            switch (gate.WatchExclusively(m_socket.Fd(), m_claimToken)) {
            case ThreadGate::Claim::Added:
                // The network thread's watch goes behind the new one, once per thread and
                // socket. Input that comes in between is told to the network thread's watch
                // alone, still ahead of the new one, which was added before the input came:
                // the network thread leaves it to this sender, which looks at the socket once
                // before it sleeps.
                UpdateInterestLocked(true);
                added = true;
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
    auto receive = [this, &gate] {
        IrqlScope dispatch(DISPATCH_LEVEL);
        return ReceiveForWaiter(gate);
    };
    bool passed = added && !receive() ? gate.Pass(deadline)
                                      : gate.PassWatchingExclusively(deadline, receive);
    std::lock_guard guard(m_lock);
    StopLendingLocked(gate);
    return passed;
}

// The socket can be read: the waiting sender reads all there is (the network thread was not
// told of it, or left it to this sender) and indicates. False once it is to stop watching (the
// connection ended, the peer closed, the buffer is full: the network thread's watch asks for
// what is left).
bool ConnectionObject::ReceiveForWaiter(ThreadGate& gate) {
    {
        std::lock_guard guard(m_lock);
        if (m_lenderGate != &gate)
            return false;
        ReadLocked();
        // This read took what the network thread may have been told of meanwhile.
        m_inputLeftToLender = false;
    }
    // An indication running on another thread finds these bytes when it is done.
    Pump();
    std::lock_guard guard(m_lock);
    if (m_lenderGate != &gate)
        return false;
    if (!m_cleanedUp && MayReadLocked())
        return true;
    StopLendingLocked(gate);
    return false;
}

void ConnectionObject::StopLendingLocked(ThreadGate& gate) {
    if (m_lenderGate != &gate)
        return; // sent away already
    m_lenderGate = nullptr;
    // Input the network thread left to this sender, which went without reading it: the
    // network thread's watch is made again, and so told of it. Otherwise the watch stays as it
    // is, unless the buffer filled or emptied.
    bool leftUnread = std::exchange(m_inputLeftToLender, false);
    UpdateInterestLocked(leftUnread);
}

} // namespace vsp::tdi
