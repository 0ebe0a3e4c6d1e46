// A sender that waits for its answer receives for its connection meanwhile
// (receive_lender.cpp). It watches the connection's socket through a readiness set of the
// endpoint's own, so that the socket may end and close under the watch at any time without the
// closer waiting for the watcher: a closed socket leaves the set by itself, and the closer
// opens the watcher's gate so that it looks at what it waits for again. The network thread
// leaves the reading to the watcher meanwhile; the watcher reads and indicates as the network
// thread does, under the same lock and one indication at a time, so bytes keep their order.

#include "platform/kernel/irql.h"
#include "platform/tdi/objects.h"

#include <cerrno>
#include <sys/epoll.h>

namespace vsp::tdi {

bool ConnectionObject::MayLendLocked() const {
    return m_lenderGate == nullptr && !m_cleanedUp && m_watchId != 0 && MayReadLocked();
}

bool ConnectionObject::ReceiveWhileWaiting(ThreadGate& gate, const ThreadGate::Deadline& deadline) {
    int watch = -1;
    {
        std::lock_guard guard(m_lock);
        if (MayLendLocked()) {
            if (m_lenderWatch < 0)
                m_lenderWatch = ::epoll_create1(EPOLL_CLOEXEC);
            if (m_lenderWatch >= 0 && !m_lenderWatchesSocket) {
                epoll_event event{};
                event.events = EPOLLIN | EPOLLRDHUP;
                m_lenderWatchesSocket =
                    ::epoll_ctl(m_lenderWatch, EPOLL_CTL_ADD, m_socket.Fd(), &event) == 0 ||
                    errno == EEXIST;
            }
            if (m_lenderWatchesSocket) {
                watch = m_lenderWatch;
                m_lenderGate = &gate;
                UpdateInterestLocked();
            }
        }
    }
    if (watch < 0)
        return gate.Pass(deadline);
    bool passed = gate.PassWatching(watch, deadline, [this, &gate] {
        IrqlScope dispatch(DISPATCH_LEVEL);
        return ReceiveForWaiter(gate);
    });
    std::lock_guard guard(m_lock);
    StopLendingLocked(gate);
    return passed;
}

// The socket can be read: the waiting sender reads and indicates. False once it is to stop
// watching (the connection ended, the peer closed, the buffer is full).
bool ConnectionObject::ReceiveForWaiter(ThreadGate& gate) {
    {
        std::lock_guard guard(m_lock);
        if (m_lenderGate != &gate)
            return false;
        ReadLocked();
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
    UpdateInterestLocked();
}

} // namespace vsp::tdi
