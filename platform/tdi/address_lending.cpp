// A sender that waits for its answer receives for its address meanwhile. A thread that sent a
// datagram through an address and then waits for a request of its own (its read, say) watches
// the address's socket itself while it waits, and indicates what arrives at DISPATCH_LEVEL as
// the network thread would: the answer then wakes one thread (the waiting one) instead of two
// (the network thread, and the waiting one after it). The network thread stops watching the
// address for datagrams meanwhile; one receiver at a time indicates, in arrival order.

#include "platform/kernel/irql.h"
#include "platform/kernel/wait_helper.h"
#include "platform/tdi/objects.h"

namespace vsp::tdi {

// The address the calling thread last sent a datagram through, as its wait helper.
class DatagramLender final : public WaitHelper {
public:
    // Made on a thread's first datagram; it helps that thread's waits until the thread ends.
    DatagramLender() { SetThreadWaitHelper(this); }
    DatagramLender(const DatagramLender&) = delete;
    DatagramLender& operator=(const DatagramLender&) = delete;
    ~DatagramLender() { SetThreadWaitHelper(nullptr); }

    bool Remembers(const AddressObject& address) const {
        return m_last == &address && !m_address.expired();
    }

    void Remember(AddressObject& address) {
        if (Remembers(address))
            return;
        m_last = &address;
        m_address = address.weak_from_this();
    }

    bool Pass(ThreadGate& gate, const ThreadGate::Deadline& deadline) override {
        std::shared_ptr<TdiObject> address = m_address.lock();
        if (address == nullptr)
            return gate.Pass(deadline);
        return static_cast<AddressObject&>(*address).ReceiveWhileWaiting(gate, deadline);
    }

private:
    const AddressObject* m_last = nullptr; // compared only, never used
    std::weak_ptr<TdiObject> m_address;
};

namespace {
thread_local DatagramLender t_lender;
} // namespace

void AddressObject::RememberSender() {
    // A thread that sends a stream of datagrams is remembered from its first one on. Asking
    // first whether this is the network thread would reach into the network thread's object
    // at every datagram. The network thread is never remembered, so it always asks.
    if (t_lender.Remembers(*this))
        return;
    if (!m_transport.Network().IsCurrentThread())
        t_lender.Remember(*this);
}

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
    bool passed = gate.PassWatching(descriptor, deadline, [this] {
        IrqlScope dispatch(DISPATCH_LEVEL);
        ReceiveDatagrams();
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
