#pragma once
// The port core's sockets on Windows 2000/XP: the framework's CUdpSocket and CTcpSocket over
// TDI. Each core socket owns one framework socket (from pool, so a shortage makes the factory
// return null) whose event operations forward to the core socket's client.

#include "driver/core/core_socket.h"

class NtSocketFactory : public ICoreSocketFactory {
public:
    std::unique_ptr<ICoreUdpSocket> CreateUdpSocket(ICoreUdpSocketClient& client) override;
    std::unique_ptr<ICoreTcpSocket> CreateTcpSocket(ICoreTcpSocketClient& client) override;
};

// The driver's one factory (it holds no state).
NtSocketFactory& TheNtSocketFactory();
