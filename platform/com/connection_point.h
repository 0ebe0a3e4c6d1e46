#pragma once
// Outgoing interfaces: an object that fires events offers IConnectionPointContainer, and for
// each of its event interfaces an IConnectionPoint where clients Advise a sink (an IDispatch
// whose Invoke receives the events by DISPID) and Unadvise it by the cookie they were given.
// Enumerating the points or the connections is not offered (E_NOTIMPL).

#include "platform/com/dispatch.h"

#include <mutex>
#include <utility>
#include <vector>

struct IEnumConnectionPoints;
struct IEnumConnections;
struct IConnectionPointContainer;

constexpr HRESULT CONNECT_E_NOCONNECTION = MakeResult(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeResult(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeResult(0x80040202);

struct IConnectionPoint : IUnknown {
    static constexpr IID kIid = {
        0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID kIid = {
        0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

namespace vsp::com {

// The connection point of one event interface, a part of its container object: its
// references are the container's. A sink must answer QueryInterface for the event interface
// (or IDispatch); the sinks are called in the order they were advised.
class ConnectionPoint final : public IConnectionPoint {
public:
    // The sinks one point accepts: a bound on what outside clients can make it keep.
    static constexpr size_t kMaxSinks = 64;

    ConnectionPoint(IConnectionPointContainer* container, const IID& eventIid);
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint() = default;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return m_container->AddRef(); }
    ULONG Release() override { return m_container->Release(); }
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    // Calls the event (a method of DISPID `member`, arguments given first first) on every
    // sink advised now; a sink may Unadvise from inside the call.
    void Fire(DISPID member, std::vector<Variant> arguments);
    // Lets every sink go (the container is closing).
    void UnadviseAll();

private:
    IConnectionPointContainer* m_container;
    IID m_eventIid;
    std::mutex m_lock;
    std::vector<std::pair<DWORD, ComPtr<IDispatch>>> m_sinks;
    DWORD m_nextCookie = 1;
};

} // namespace vsp::com
