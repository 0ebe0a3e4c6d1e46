// A sender that waits for its answer receives it itself. A thread that sent through an address
// or a connection and then waits for a request of its own (its read, say) watches the object's
// socket while it waits, and indicates what arrives at DISPATCH_LEVEL as the network thread
// would: the answer then wakes one thread (the waiting one) instead of two (the network thread,
// and the waiting one after it). The object decides whether it lends itself to that
// (address_lending.cpp, connection_lending.cpp).

#include "platform/kernel/wait_helper.h"
#include "platform/tdi/objects.h"

#include <atomic>

namespace vsp::tdi {

namespace {

std::atomic<std::uint64_t> g_nextClaimToken{1};

// The object the calling thread last sent through, as its wait helper.
class ReceiveLender final : public WaitHelper {
public:
    // Made on a thread's first send; it helps that thread's waits until the thread ends.
    ReceiveLender() { SetThreadWaitHelper(this); }
    ReceiveLender(const ReceiveLender&) = delete;
    ReceiveLender& operator=(const ReceiveLender&) = delete;
    ~ReceiveLender() { SetThreadWaitHelper(nullptr); }

    bool Remembers(const TdiObject& object) const {
        return m_last == &object && !m_object.expired();
    }

    void Remember(TdiObject& object) {
        if (Remembers(object))
            return;
        m_last = &object;
        m_object = object.weak_from_this();
    }

    bool Pass(ThreadGate& gate, const ThreadGate::Deadline& deadline) override {
        std::shared_ptr<TdiObject> object = m_object.lock();
        if (object == nullptr)
            return gate.Pass(deadline);
        return object->ReceiveWhileWaiting(gate, deadline);
    }

private:
    const TdiObject* m_last = nullptr; // compared only, never used
    std::weak_ptr<TdiObject> m_object;
};

// Reached at every send, as the gathering is.
[[gnu::tls_model("initial-exec")]] thread_local ReceiveLender t_lender;

} // namespace

std::uint64_t TdiObject::NewClaimToken() {
    return g_nextClaimToken.fetch_add(1, std::memory_order_relaxed);
}

void TdiObject::RememberSender() {
    // A thread that sends a stream is remembered from its first send on. Asking first whether
    // this is the network thread would reach into the network thread's object at every send.
    // The network thread is never remembered, so it always asks.
    if (t_lender.Remembers(*this))
        return;
    if (!m_transport.Network().IsCurrentThread())
        t_lender.Remember(*this);
}

} // namespace vsp::tdi
