// What a request of an application sends through the transport is gathered and leaves
// together, in one system call per address or connection, when the request's thread is done
// with it or is about to sleep (see platform/kernel/gathered_work.h). A gathered send waits in
// its object's queue of pending sends, so that it keeps its place among the object's other
// sends and is cancelled or completed with them as any pending send.

#include "platform/kernel/gathered_work.h"
#include "platform/tdi/objects.h"

#include <algorithm>

namespace vsp::tdi {

namespace {

// The objects the calling thread gathered sends on, in the order of their first one.
class SendGathering final : public GatheredWork {
public:
    // Sends a thread gathers at most before it sends them.
    static constexpr std::size_t kMostGathered = 64;

    SendGathering() = default;
    SendGathering(const SendGathering&) = delete;
    SendGathering& operator=(const SendGathering&) = delete;
    ~SendGathering() { Flush(); }

    // True when the thread gathered enough to send them now.
    bool Add(TdiObject& object) {
        bool known = std::any_of(m_objects.begin(), m_objects.end(),
                                 [&](const auto& kept) { return kept.get() == &object; });
        if (!known)
            m_objects.push_back(object.shared_from_this());
        SetGatheredWork(this);
        return ++m_count >= kMostGathered;
    }

    void Flush() override {
        // A completion may send (and gather) again; the outer flush sends that too.
        if (m_flushing)
            return;
        m_flushing = true;
        while (!m_objects.empty()) {
            SetGatheredWork(nullptr);
            m_count = 0;
            m_sending.swap(m_objects);
            for (const auto& object : m_sending)
                object->SendGathered();
            m_sending.clear();
        }
        m_flushing = false;
    }

private:
    std::vector<std::shared_ptr<TdiObject>> m_objects;
    std::vector<std::shared_ptr<TdiObject>> m_sending; // kept for its capacity
    std::size_t m_count = 0;
    bool m_flushing = false;
};

// Reached at every send: the initial-exec model reaches it without a call (the library is
// loaded with its program).
[[gnu::tls_model("initial-exec")]] thread_local SendGathering t_gathering;

} // namespace

void TdiObject::Gather() {
    if (t_gathering.Add(*this))
        t_gathering.Flush();
}

} // namespace vsp::tdi
