// A sender that waits for its answer receives for its address meanwhile (receive_lender.cpp):
// it watches the address's socket itself while it waits. The network thread stops watching
// the address for datagrams meanwhile; one receiver at a time indicates, in arrival order.

#include "platform/kernel/irql.h"
#include "platform/tdi/objects.h"

namespace vsp::tdi {

bool AddressObject::ReceiveWhileWaiting(ThreadGate& gate, const ThreadGate::Deadline& deadline) {
    int descriptor;
    {
        std::lock_guard guard(m_lock);
        // One lender at a time; none once the address is closing.
        if (m_closed || m_watchId == 0 || m_lenderGate != nullptr)
            descriptor = -1;
        else {
            descriptor = m_socket.Fd();
            m_lenderGate = &gate;
            UpdateInterestLocked();
        }
    }
    if (descriptor < 0)
        return gate.Pass(deadline);
    // One datagram at a time: the answer the thread waits for usually opens its gate, which
    // the watch looks at before it reads again, so the thread goes on without a read that
    // would only learn that nothing more is there.
    bool passed = gate.PassWatching(descriptor, deadline, [this] {
        IrqlScope dispatch(DISPATCH_LEVEL);
        ReceiveDatagrams(1);
        return true;
    });
    std::lock_guard guard(m_lock);
    m_lenderGate = nullptr;
    UpdateInterestLocked();
    m_lenderLeft.notify_all();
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
