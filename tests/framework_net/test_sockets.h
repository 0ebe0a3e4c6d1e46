#pragma once
// Framework sockets that record what the transport tells them, for the tests.

#include "framework/tcp_socket.h"
#include "framework/udp_socket.h"
#include "tests/framework_net/net_test_support.h"

#include <string>

namespace vsp::test {

struct Datagram {
    TDI_ADDRESS_IP source;
    std::string data;
};

class TestUdpSocket : public CUdpSocket {
public:
    // Closed here, while the members the handlers touch still exist.
    ~TestUdpSocket() override { Close(); }
    USHORT LocalPort() { return QueryLocalPort(GetTransportAddressFileObject()); }
    NTSTATUS OnReceiveDatagram(TDI_ADDRESS_IP* source, LONG optionsLength, PVOID options,
                               ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable,
                               ULONG* bytesTaken, PVOID data, IRP** irp) override {
        Datagram datagram{*source, std::string(static_cast<char*>(data), bytesIndicated)};
        signal.Update([&] { datagrams.push_back(datagram); });
        *bytesTaken = bytesAvailable;
        return STATUS_SUCCESS;
    }

    Signal signal;
    std::vector<Datagram> datagrams; // signal's lock
};

class TestTcpSocket : public CTcpSocket {
public:
    using CTcpSocket::GetAcceptStatusBlock;
    using CTcpSocket::GetConnectionEndpointFileObject;

    // Closed here, while the members the handlers touch still exist.
    ~TestTcpSocket() override { Close(); }

    USHORT LocalPort() { return QueryLocalPort(GetTransportAddressFileObject()); }

    // Accepts with the prepared request, as a client's connect handler does.
    NTSTATUS OnConnect(TDI_ADDRESS_IP* remote, LONG userDataLength, PVOID userData,
                       LONG optionsLength, PVOID options, PVOID* connectionContext,
                       IRP** acceptIrp) override {
        KIRQL irql = AcquireConnectionSpinLock();
        IRP* irp = TakeAcceptIrp();
        ReleaseConnectionSpinLock(irql);
        if (irp == nullptr)
            return STATUS_CONNECTION_REFUSED;
        IoSetNextIrpStackLocation(irp);
        *connectionContext = this;
        *acceptIrp = irp;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    void OnConnectionEstablished(TDI_ADDRESS_IP* remote, BOOL outgoing) override {
        signal.Update([&] {
            established++;
            wasOutgoing = outgoing;
            peer = *remote;
        });
    }
    void OnConnectionClosed() override {
        signal.Update([&] { closed++; });
    }
    NTSTATUS OnReceive(ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable, ULONG* bytesTaken,
                       PVOID data, IRP** irp) override {
        ULONG take = std::min(bytesIndicated, takeLimit);
        signal.Update([&] {
            indicated += std::string(static_cast<char*>(data), take);
            indications++;
            lastAvailable = bytesAvailable;
        });
        *bytesTaken = take;
        return STATUS_SUCCESS;
    }
    NTSTATUS OnDisconnect(LONG disconnectDataLength, PVOID disconnectData,
                          LONG disconnectInformationLength, PVOID disconnectInformation,
                          ULONG flags) override {
        signal.Update([&] { disconnectFlags = flags; });
        return CTcpSocket::OnDisconnect(disconnectDataLength, disconnectData,
                                        disconnectInformationLength, disconnectInformation, flags);
    }

    Signal signal;
    ULONG takeLimit = 0xFFFFFFFF;
    // Under signal's lock:
    int established = 0;
    BOOL wasOutgoing = FALSE;
    TDI_ADDRESS_IP peer{};
    int closed = 0;
    std::string indicated;
    int indications = 0;
    ULONG lastAvailable = 0;
    ULONG disconnectFlags = 0;
};

// Connects the opened `client` to `listener`, a plain socket listening on loopback; the
// listener's end of the connection (blocking as `blocking` says), or a closed socket when that
// failed (the client's status tells why).
inline net::Socket ConnectToListener(CTcpSocket& client, net::Socket& listener,
                                     net::Blocking blocking = net::Blocking::Yes) {
    net::Endpoint local;
    if (listener.LocalEndpoint(&local) != 0)
        return {};
    TDI_ADDRESS_IP address = LoopbackAddress(local.port);
    if (!client.Connect(&address, 5000) || !WaitReadable(listener))
        return {};
    int error = 0;
    return listener.Accept(blocking, nullptr, &error);
}

// Opens `client` on any port and connects it to a plain listener on 127.0.0.1; the listener's
// end of the connection (blocking as `blocking` says), or a closed socket when that failed.
inline net::Socket ConnectToPlainPeer(CTcpSocket& client, const net::Policy& policy,
                                      net::Blocking blocking) {
    net::Socket listener = PlainSocket(net::Kind::Tcp, policy);
    if (listener.Listen(1) != 0 || !client.Open(0))
        return {};
    return ConnectToListener(client, listener, blocking);
}

} // namespace vsp::test
