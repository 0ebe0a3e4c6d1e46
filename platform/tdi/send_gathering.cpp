// The datagrams that a request of an application sends are gathered and leave together, in
// one system call per address, when the request's thread is done with them or is about to
// sleep (see platform/kernel/gathered_work.h). A gathered datagram waits in its address's
// queue of pending sends, so that it keeps its place among the address's other datagrams and
// is cancelled or completed with them as any pending send.

#include "platform/kernel/gathered_work.h"
#include "platform/tdi/objects.h"

#include <algorithm>

namespace vsp::tdi {

// The addresses the calling thread gathered datagrams on, in the order of their first one.
class DatagramGathering final : public GatheredWork {
public:
    // Datagrams a thread gathers at most before it sends them.
    static constexpr std::size_t kMostGathered = 64;

    DatagramGathering() = default;
    DatagramGathering(const DatagramGathering&) = delete;
    DatagramGathering& operator=(const DatagramGathering&) = delete;
    ~DatagramGathering() { Flush(); }

    // True when the thread gathered enough to send them now.
    bool Add(AddressObject& address) {
        bool known = std::any_of(m_addresses.begin(), m_addresses.end(),
                                 [&](const auto& kept) { return kept.get() == &address; });
        if (!known)
            m_addresses.push_back(std::static_pointer_cast<AddressObject>(address.shared_from_this()));
        SetGatheredWork(this);
        return ++m_count >= kMostGathered;
    }

    void Flush() override {
        // A completion may send (and gather) again; the outer flush sends that too.
        if (m_flushing)
            return;
        m_flushing = true;
        while (!m_addresses.empty()) {
            SetGatheredWork(nullptr);
            m_count = 0;
            m_sending.swap(m_addresses);
            for (const auto& address : m_sending)
                address->SendGathered();
            m_sending.clear();
        }
        m_flushing = false;
    }

private:
    std::vector<std::shared_ptr<AddressObject>> m_addresses;
    std::vector<std::shared_ptr<AddressObject>> m_sending; // kept for its capacity
    std::size_t m_count = 0;
    bool m_flushing = false;
};

namespace {
thread_local DatagramGathering t_datagrams;
} // namespace

void AddressObject::Gather() {
    if (t_datagrams.Add(*this))
        t_datagrams.Flush();
}

void AddressObject::SendGathered() {
    Completions completions;
    std::lock_guard guard(m_lock);
    // Once closed, the cleanup completes them; while the socket has no room, the network
    // thread sends them.
    if (m_closed || m_roomWanted)
        return;
    if (SendQueuedLocked(completions))
        RememberSender();
}

} // namespace vsp::tdi
