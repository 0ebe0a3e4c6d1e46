#pragma once
// The transport's binding notifications: the clients registered with TdiRegisterPnPHandlers
// and the one event they are told, that the IP transport ("\Device\Ip") is ready. Each client
// hears it exactly once: from ReportProviderReady when it registered before, else at its
// registration, in the registering thread.

#include "platform/tdi/tdi.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

namespace vsp::tdi {

class Bindings {
public:
    Bindings() = default;
    Bindings(const Bindings&) = delete;
    Bindings& operator=(const Bindings&) = delete;

    NTSTATUS Register(const TDI_CLIENT_INTERFACE_INFO& info, HANDLE* handle);
    NTSTATUS Deregister(HANDLE handle);
    // Called once by the machine at boot, at PASSIVE_LEVEL.
    void ReportProviderReady();

private:
    struct Client {
        std::uintptr_t id;
        TDI_BINDING_HANDLER handler;
        int notifying = 0; // notifications running now
        std::thread::id notifier;
        bool removed = false;
    };
    void Notify(Client& client);

    // Guards the client list, the ready flag and each client's fields. Taken by registering
    // and deregistering drivers and by the machine's boot; never held while a handler runs.
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::list<Client> m_clients;
    std::uintptr_t m_nextId = 1;
    bool m_ready = false;
};

} // namespace vsp::tdi
