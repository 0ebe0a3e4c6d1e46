// The TCP socket's event handlers and the defaults of its event operations.

#include "framework/tcp_socket.h"
#include "framework/ruxen_namespace.h"

// The handlers below take their context to be the socket itself and nothing checks it, so each one
// must only be registered with the socket as its event context.
RUXEN_BEGIN_NAMESPACE

namespace {
CTcpSocket* SocketOf(PVOID context) {
    return static_cast<CTcpSocket*>(context);
}
} // namespace

// Refuses every incoming connection. An override that accepts one hands the transport, through
// acceptIrp, the request PrepareAcceptIrp built and TakeAcceptIrp gives up; that request's
// completion reads the peer address and calls OnConnectionEstablished with outgoing FALSE.
NTSTATUS CTcpSocket::OnConnect(TDI_ADDRESS_IP* remote, LONG userDataLength, PVOID userData,
                               LONG optionsLength, PVOID options, PVOID* connectionContext,
                               IRP** acceptIrp) {
    return STATUS_CONNECTION_REFUSED;
}

// Any disconnect indication, whatever its flags, is reported as a closed connection. While a
// graceful Disconnect waits for the peer's answer, ClientEventDisconnectConfirm is registered for
// this event instead, so this default is not reached then.
NTSTATUS CTcpSocket::OnDisconnect(LONG disconnectDataLength, PVOID disconnectData,
                                  LONG disconnectInformationLength, PVOID disconnectInformation,
                                  ULONG flags) {
    OnConnectionClosed();
    return STATUS_SUCCESS;
}

// Takes no data: bytesTaken and irp are left as given, and STATUS_DATA_NOT_ACCEPTED tells the
// transport the data was not consumed.
NTSTATUS CTcpSocket::OnReceive(ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable,
                               ULONG* bytesTaken, PVOID data, IRP** irp) {
    return STATUS_DATA_NOT_ACCEPTED;
}

NTSTATUS CTcpSocket::OnReceiveExpedited(ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable,
                                        ULONG* bytesTaken, PVOID data, IRP** irp) {
    return STATUS_DATA_NOT_ACCEPTED;
}

// Acknowledges the notice and does nothing with bytesAvailable.
NTSTATUS CTcpSocket::OnSendPossible(ULONG bytesAvailable) {
    return STATUS_SUCCESS;
}

// Refuses the chained data, so neither the MDL nor the descriptor is kept.
NTSTATUS CTcpSocket::OnChainedReceive(ULONG flags, ULONG length, ULONG startingOffset, MDL* data,
                                      PVOID descriptor) {
    return STATUS_DATA_NOT_ACCEPTED;
}

NTSTATUS CTcpSocket::OnChainedReceiveExpedited(ULONG flags, ULONG length, ULONG startingOffset,
                                               MDL* data, PVOID descriptor) {
    return STATUS_DATA_NOT_ACCEPTED;
}

// Called once an accepted connection's request completes successfully, with outgoing FALSE from
// OnAcceptComplete; the default ignores it.
void CTcpSocket::OnConnectionEstablished(TDI_ADDRESS_IP* remote, BOOL outgoing) {}

// Called from OnDisconnect, and once by Disconnect after its request was sent, the abortive
// fallback included; empty by default.
void CTcpSocket::OnConnectionClosed() {}

// Maps each TCP event type to the static handler that forwards it to the matching virtual; any
// other type is resolved by CSocket.
PVOID CTcpSocket::EventHandler(LONG type) const {
    switch (type) {
    case TDI_EVENT_CONNECT:
        return reinterpret_cast<PVOID>(&CTcpSocket::ClientEventConnect);
    case TDI_EVENT_DISCONNECT:
        return reinterpret_cast<PVOID>(&CTcpSocket::ClientEventDisconnect);
    case TDI_EVENT_RECEIVE:
        return reinterpret_cast<PVOID>(&CTcpSocket::ClientEventReceive);
    case TDI_EVENT_RECEIVE_EXPEDITED:
        return reinterpret_cast<PVOID>(&CTcpSocket::ClientEventReceiveExpedited);
    case TDI_EVENT_SEND_POSSIBLE:
        return reinterpret_cast<PVOID>(&CTcpSocket::ClientEventSendPossible);
    case TDI_EVENT_CHAINED_RECEIVE:
        return reinterpret_cast<PVOID>(&CTcpSocket::ClientEventChainedReceive);
    case TDI_EVENT_CHAINED_RECEIVE_EXPEDITED:
        return reinterpret_cast<PVOID>(&CTcpSocket::ClientEventChainedReceiveExpedited);
    default:
        return CSocket::EventHandler(type);
    }
}

// RuxenFirstIpAddress reduces the transport's address list to its first IP address;
// remoteAddressLength is not passed on, while connectionContext and acceptIrp go to OnConnect for
// it to fill.
NTSTATUS CTcpSocket::ClientEventConnect(PVOID context, LONG remoteAddressLength,
                                        PVOID remoteAddress, LONG userDataLength, PVOID userData,
                                        LONG optionsLength, PVOID options,
                                        CONNECTION_CONTEXT* connectionContext, IRP** acceptIrp) {
    return SocketOf(context)->OnConnect(RuxenFirstIpAddress(remoteAddress), userDataLength,
                                        userData, optionsLength, options, connectionContext,
                                        acceptIrp);
}

// The per-connection context the transport passes is ignored; the socket is found through the
// event context alone.
NTSTATUS CTcpSocket::ClientEventDisconnect(PVOID context, CONNECTION_CONTEXT connectionContext,
                                           LONG disconnectDataLength, PVOID disconnectData,
                                           LONG disconnectInformationLength,
                                           PVOID disconnectInformation, ULONG flags) {
    return SocketOf(context)->OnDisconnect(disconnectDataLength, disconnectData,
                                           disconnectInformationLength, disconnectInformation,
                                           flags);
}

NTSTATUS CTcpSocket::ClientEventReceive(PVOID context, CONNECTION_CONTEXT connectionContext,
                                        ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable,
                                        ULONG* bytesTaken, PVOID data, IRP** irp) {
    return SocketOf(context)->OnReceive(flags, bytesIndicated, bytesAvailable, bytesTaken, data,
                                        irp);
}

NTSTATUS CTcpSocket::ClientEventReceiveExpedited(PVOID context,
                                                 CONNECTION_CONTEXT connectionContext, ULONG flags,
                                                 ULONG bytesIndicated, ULONG bytesAvailable,
                                                 ULONG* bytesTaken, PVOID data, IRP** irp) {
    return SocketOf(context)->OnReceiveExpedited(flags, bytesIndicated, bytesAvailable, bytesTaken,
                                                 data, irp);
}

// Only bytesAvailable reaches the socket; connectionContext is dropped.
NTSTATUS CTcpSocket::ClientEventSendPossible(PVOID context, PVOID connectionContext,
                                             ULONG bytesAvailable) {
    return SocketOf(context)->OnSendPossible(bytesAvailable);
}

NTSTATUS CTcpSocket::ClientEventChainedReceive(PVOID context, CONNECTION_CONTEXT connectionContext,
                                               ULONG flags, ULONG length, ULONG startingOffset,
                                               MDL* data, PVOID descriptor) {
    return SocketOf(context)->OnChainedReceive(flags, length, startingOffset, data, descriptor);
}

NTSTATUS CTcpSocket::ClientEventChainedReceiveExpedited(PVOID context,
                                                        CONNECTION_CONTEXT connectionContext,
                                                        ULONG flags, ULONG length,
                                                        ULONG startingOffset, MDL* data,
                                                        PVOID descriptor) {
    return SocketOf(context)->OnChainedReceiveExpedited(flags, length, startingOffset, data,
                                                        descriptor);
}

RUXEN_END_NAMESPACE
