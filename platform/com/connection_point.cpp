/*
 * Keeps the sinks advised to one event interface and calls them when the container fires an event.
 * Advise and Unadvise add and remove (cookie, sink) pairs under m_lock. Fire copies the list under
 * the lock and invokes the sinks outside it, and UnadviseAll empties the list. The point keeps no
 * reference count of its own: AddRef and Release are the container's.
 */
#include "platform/com/connection_point.h"

#include <algorithm>

namespace vsp::com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, const IID& eventIid)
    : m_container(container), m_eventIid(eventIid) {}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (iid != IID_IUnknown && iid != IConnectionPoint::kIid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef goes to the container, so the returned pointer keeps the whole container alive.
    AddRef();
    *object = static_cast<IConnectionPoint*>(this);
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr)
        return E_POINTER;
    *iid = m_eventIid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr)
        return E_POINTER;
    m_container->AddRef();
    *container = m_container;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie == nullptr)
        return E_POINTER;
    *cookie = 0;
    if (sink == nullptr)
        return E_POINTER;
    ComPtr<IDispatch> events;
    // The event interface is asked for first, then plain IDispatch; either way the sink is stored
    // and called through IDispatch.
    if (FAILED(sink->QueryInterface(m_eventIid, reinterpret_cast<void**>(events.Receive()))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(events.Receive()))))
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard lock(m_lock);
    // With 64 sinks held, the 65th Advise fails until one is unadvised.
    if (m_sinks.size() >= kMaxSinks)
        return CONNECT_E_ADVISELIMIT;
    *cookie = m_nextCookie++;
    m_sinks.emplace_back(*cookie, std::move(events));
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IDispatch> leaving; // released outside the lock: a sink may call back
    std::lock_guard lock(m_lock);
    auto found = std::find_if(m_sinks.begin(), m_sinks.end(),
                              [cookie](const auto& entry) { return entry.first == cookie; });
    if (found == m_sinks.end())
        return CONNECT_E_NOCONNECTION;
    leaving = std::move(found->second);
    m_sinks.erase(found);
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections != nullptr)
        *connections = nullptr;
    return E_NOTIMPL;
}

void ConnectionPoint::Fire(DISPID member, std::vector<Variant> arguments) {
    std::vector<ComPtr<IDispatch>> sinks;
    {
        // Invoke runs on a copy taken under the lock and unlocked, so a sink that calls Unadvise
        // from inside the event does not block on the non-recursive mutex.
        std::lock_guard lock(m_lock);
        for (const auto& entry : m_sinks)
            sinks.push_back(entry.second);
    }
    // DISPPARAMS carry the arguments last first.
    std::vector<VARIANTARG> passed;
    // Shallow copies; `arguments` owns the values until Fire returns.
    for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument)
        passed.push_back(*argument->Get());
    for (const ComPtr<IDispatch>& sink : sinks) {
        DISPPARAMS parameters{passed.data(), nullptr, static_cast<UINT>(passed.size()), 0};
        sink->Invoke(member, IID{}, 0, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
    }
}

void ConnectionPoint::UnadviseAll() {
    std::vector<std::pair<DWORD, ComPtr<IDispatch>>> leaving;
    std::lock_guard lock(m_lock);
    // `leaving` was declared before the guard, so it is destroyed after the mutex is unlocked and
    // the sinks are released outside it.
    leaving.swap(m_sinks);
}

} // namespace vsp::com
