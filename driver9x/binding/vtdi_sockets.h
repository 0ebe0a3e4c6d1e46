#pragma once
// The port core's sockets on Windows 9x: UDP and TCP endpoints over the TCP/IP transport's
// dispatch table, which VTDI hands out once (InitTdi). Each endpoint bounds the bytes of its
// sends in flight with a gate of 8192 bytes; a send that finds the gate full waits up to its
// time-out for completions to make room, then fails without reaching the transport. Sends copy
// the caller's bytes once, so the caller's buffer is free at return; receives fill the
// caller's buffer.
//
// Requests that end later (sends, and synchronous requests that pend) complete in the
// transport's context; an endpoint counts those still outstanding, and closing it waits until
// their completions have run, so a completion never reaches a closed endpoint. Event handlers
// are removed before the objects close; removal waits for a handler that runs.
//
// Concurrency: the gate's counters are changed under its lock, and its waits happen outside
// it. Synchronous requests block the calling thread (the port's worker).

#include "driver/core/core_socket.h"
#include "platform/vmm/vtdi.h"

// Fetches the dispatch table of "MSTCP" once; true when it is known.
bool InitTdi();

class CVtdiSocketFactory : public ICoreSocketFactory {
public:
    std::unique_ptr<ICoreUdpSocket> CreateUdpSocket(ICoreUdpSocketClient& client) override;
    std::unique_ptr<ICoreTcpSocket> CreateTcpSocket(ICoreTcpSocketClient& client) override;
};

// The driver's one factory (it holds no state).
CVtdiSocketFactory& TheVtdiSocketFactory();

// The gate's limit: bytes of gated sends in flight per endpoint.
constexpr std::uint32_t kSendGateLimit = 8192;
