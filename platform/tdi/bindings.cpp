// Binding notifications: TdiRegisterPnPHandlers, TdiDeregisterPnPHandlers and the report that
// the IP transport is ready.

#include "platform/tdi/bindings.h"

#include "platform/tdi/transport.h"

#include <algorithm>

namespace vsp::tdi {

namespace {
constexpr char16_t kIpDeviceName[] = u"\\Device\\Ip";
} // namespace

NTSTATUS Bindings::Register(const TDI_CLIENT_INTERFACE_INFO& info, HANDLE* handle) {
    Client* client;
    bool tellNow;
    {
        std::lock_guard guard(m_lock);
        // The client is in a std::list, so the pointer taken next stays valid while other clients
        // are added or erased; Deregister erases a record only once its notifying count is zero.
        m_clients.push_back(Client{m_nextId++, info.BindingHandler});
        client = &m_clients.back();
        *handle = reinterpret_cast<HANDLE>(client->id);
        // Once the transport is ready, a late registrant is told at once, on this thread, after
        // the lock is released.
        tellNow = m_ready;
        if (tellNow) {
            client->notifying++;
            client->notifier = std::this_thread::get_id();
        }
    }
    if (tellNow)
        Notify(*client);
    return STATUS_SUCCESS;
}

NTSTATUS Bindings::Deregister(HANDLE handle) {
    auto id = reinterpret_cast<std::uintptr_t>(handle);
    std::unique_lock guard(m_lock);
    auto found = std::find_if(m_clients.begin(), m_clients.end(),
                              [id](const Client& client) { return client.id == id; });
    // An unknown id, or one already deregistered, fails.
    if (found == m_clients.end() || found->removed)
        return STATUS_INVALID_HANDLE;
    found->removed = true;
    // A handler that deregisters its own client does not wait for itself; its record stays,
    // marked removed, because the notification still runs on it.
    if (found->notifier == std::this_thread::get_id())
        return STATUS_SUCCESS;
    // Waits, with the lock released, until every notification running on this client has returned,
    // so the record Notify uses is not erased under it.
    m_idle.wait(guard, [&] { return found->notifying == 0; });
    m_clients.erase(found);
    return STATUS_SUCCESS;
}

void Bindings::ReportProviderReady() {
    std::vector<Client*> clients;
    {
        std::lock_guard guard(m_lock);
        // Later calls return at once, so each client registered before the first call is told
        // once.
        if (m_ready)
            return;
        m_ready = true;
        // Counting each client while the lock is held keeps a concurrent Deregister waiting until
        // its handler returns.
        for (Client& client : m_clients) {
            if (client.removed)
                continue;
            client.notifying++;
            client.notifier = std::this_thread::get_id();
            clients.push_back(&client);
        }
    }
    for (Client* client : clients)
        Notify(*client);
}

// Runs the client's handler (its notifying count taken by the caller) and lets a waiting
// deregistration go on.
void Bindings::Notify(Client& client) {
    if (client.handler != nullptr) {
        std::u16string name(kIpDeviceName);
        // Length counts bytes without the terminator, MaximumLength with it: for the 10 characters
        // of "\Device\Ip" that gives 20 and 22.
        UNICODE_STRING deviceName{static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                                  static_cast<USHORT>((name.size() + 1) * sizeof(WCHAR)),
                                  name.data()};
        client.handler(TDI_PNP_OP_PROVIDERREADY, &deviceName, nullptr);
    }
    // The handler ran without the lock, so it may call Register or Deregister.
    std::lock_guard guard(m_lock);
    client.notifying--;
    client.notifier = {};
    m_idle.notify_all();
}

} // namespace vsp::tdi

using namespace vsp;

NTSTATUS TdiRegisterPnPHandlers(TDI_CLIENT_INTERFACE_INFO* clientInterfaceInfo,
                                ULONG interfaceInfoSize, HANDLE* bindingHandle) {
    // A caller's structure smaller than TDI_CLIENT_INTERFACE_INFO is rejected before it is read.
    if (clientInterfaceInfo == nullptr || bindingHandle == nullptr ||
        interfaceInfoSize < sizeof(TDI_CLIENT_INTERFACE_INFO))
        return STATUS_INVALID_PARAMETER;
    *bindingHandle = nullptr;
    return tdi::Transport::Get().GetBindings().Register(*clientInterfaceInfo, bindingHandle);
}

NTSTATUS TdiDeregisterPnPHandlers(HANDLE bindingHandle) {
    return tdi::Transport::Get().GetBindings().Deregister(bindingHandle);
}
