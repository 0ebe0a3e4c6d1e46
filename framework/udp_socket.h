#pragma once
// CUdpSocket: a datagram endpoint on \Device\Udp. It binds a local port on every local address,
// sends datagrams asynchronously from private copies through the send gate, and hands received
// datagrams to OnReceiveDatagram, which runs at DISPATCH_LEVEL on the transport's network
// thread once the client has enabled TDI_EVENT_RECEIVE_DATAGRAM.

#include "framework/socket.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CUdpSocket : public CSocket {
    RUXEN_DECLARE_DYNAMIC(CUdpSocket)

public:
    CUdpSocket();
    ~CUdpSocket() override;

    // Binds `port` (0: the transport picks one) on 0.0.0.0.
    BOOLEAN Open(USHORT port) override;

    // Sends a datagram to `destination` (port and address in network byte order). Waits up to
    // `timeout` ms for the send gate (below DISPATCH_LEVEL unless timeout is 0); TRUE once the
    // transport took the request (STATUS_PENDING included), the buffer is free at return.
    BOOLEAN SendTo(TDI_ADDRESS_IP* destination, PVOID data, ULONG length, ULONG timeout);
    // Receives nothing and returns 0: datagrams arrive through OnReceiveDatagram only.
    ULONG ReceiveFrom(PVOID buffer, ULONG length, TDI_ADDRESS_IP* source);

    // A datagram arrived from `source`. The default refuses it (STATUS_DATA_NOT_ACCEPTED).
    virtual NTSTATUS OnReceiveDatagram(TDI_ADDRESS_IP* source, LONG optionsLength, PVOID options,
                                       ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable,
                                       ULONG* bytesTaken, PVOID data, IRP** irp);
    virtual NTSTATUS OnChainedReceiveDatagram(TDI_ADDRESS_IP* source, LONG optionsLength,
                                              PVOID options, ULONG flags, ULONG length,
                                              ULONG startingOffset, MDL* data, PVOID descriptor);

    // The transport's handlers (TDI_EVENT_RECEIVE_DATAGRAM and its chained form); the event
    // context is the socket.
    static NTSTATUS ClientEventReceiveDatagram(PVOID context, LONG sourceAddressLength,
                                               PVOID sourceAddress, LONG optionsLength,
                                               PVOID options, ULONG flags, ULONG bytesIndicated,
                                               ULONG bytesAvailable, ULONG* bytesTaken, PVOID data,
                                               IRP** irp);
    static NTSTATUS ClientEventChainedReceiveDatagram(PVOID context, LONG sourceAddressLength,
                                                      PVOID sourceAddress, LONG optionsLength,
                                                      PVOID options, ULONG flags, ULONG length,
                                                      ULONG startingOffset, MDL* data,
                                                      PVOID descriptor);

protected:
    PVOID EventHandler(LONG type) const override;
};

RUXEN_END_NAMESPACE
