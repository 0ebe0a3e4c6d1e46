#pragma once
// CTcpSocket: one TCP connection over \Device\Tcp: a transport address (the local port) with
// one connection endpoint associated to it. It connects out, or accepts one incoming
// connection through an accept request prepared in advance; sends asynchronously from private
// copies; receives synchronously or through receive events; disconnects gracefully (waiting a
// bounded time for the peer's answer, aborting when none comes) or abortively.
//
// Accepting: a client's OnConnect, holding the connection lock, takes the prepared request
// (TakeAcceptIrp), moves it to its next stack location (IoSetNextIrpStackLocation), hands it
// back through `acceptIrp` with the socket as connection context and returns
// STATUS_MORE_PROCESSING_REQUIRED; a new request must be prepared for the next connection.
//
// Threads: Connect, Disconnect, Receive and the opens wait at PASSIVE_LEVEL, one at a time per
// socket; event handlers and completions run at DISPATCH_LEVEL concurrently with them. The
// connection lock guards the prepared accept request and the remote address of an accept.

#include "framework/ip_address.h"
#include "framework/ruxen_namespace.h"
#include "framework/socket.h"
#include "framework/spin_lock.h"

RUXEN_BEGIN_NAMESPACE

class CTcpSocket : public CSocket {
    RUXEN_DECLARE_DYNAMIC(CTcpSocket)

public:
    CTcpSocket();
    // Closes.
    ~CTcpSocket() override;

    // Transport address and connection endpoint both open.
    BOOLEAN IsOpen() override;
    // Address on `port` (0: any), endpoint, association; the first failure stops and leaves
    // what was opened for Close.
    BOOLEAN Open(USHORT port) override;
    // Endpoint, address, then the prepared accept request (completed as cancelled); returns
    // once no completion still reaches into the socket.
    void Close() override;

    // Events. The defaults: refuse the connection, report a disconnect as closed, refuse data.
    virtual NTSTATUS OnConnect(TDI_ADDRESS_IP* remote, LONG userDataLength, PVOID userData,
                               LONG optionsLength, PVOID options, PVOID* connectionContext,
                               IRP** acceptIrp);
    virtual NTSTATUS OnDisconnect(LONG disconnectDataLength, PVOID disconnectData,
                                  LONG disconnectInformationLength, PVOID disconnectInformation,
                                  ULONG flags);
    virtual NTSTATUS OnReceive(ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable,
                               ULONG* bytesTaken, PVOID data, IRP** irp);
    virtual NTSTATUS OnReceiveExpedited(ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable,
                                        ULONG* bytesTaken, PVOID data, IRP** irp);
    virtual NTSTATUS OnSendPossible(ULONG bytesAvailable);
    virtual NTSTATUS OnChainedReceive(ULONG flags, ULONG length, ULONG startingOffset, MDL* data,
                                      PVOID descriptor);
    virtual NTSTATUS OnChainedReceiveExpedited(ULONG flags, ULONG length, ULONG startingOffset,
                                               MDL* data, PVOID descriptor);
    // A connection began (outgoing: after Connect; incoming: when its accept completed).
    virtual void OnConnectionEstablished(TDI_ADDRESS_IP* remote, BOOL outgoing);
    // A connection ended (Disconnect, or the default OnDisconnect).
    virtual void OnConnectionClosed();
    // The accept request completed: unless it failed, OnConnectionEstablished with the peer.
    virtual void OnAcceptComplete(IRP* irp);

    // Connects within `timeout` ms (kInfinite: the transport's own limit). FALSE with the
    // transport's status in m_status (STATUS_IO_TIMEOUT, STATUS_CONNECTION_REFUSED, ...).
    BOOLEAN Connect(TDI_ADDRESS_IP* remote, ULONG timeout);
    // Builds the accept request unless one is prepared already.
    BOOLEAN PrepareAcceptIrp();
    // Completes a prepared request (never sent) as cancelled.
    void FreeAcceptIrp();
    static NTSTATUS AcceptCompletionRoutine(DEVICE_OBJECT* device, IRP* irp, PVOID socket);

    // As CUdpSocket::SendTo, on the connection.
    BOOLEAN Send(PVOID data, ULONG length, ULONG flags, ULONG timeout);
    // Waits for data and returns the bytes received; m_status holds the request's final status.
    // With `timeout`: a receive that got nothing within `timeout` ms is cancelled (0 bytes,
    // STATUS_CANCELLED), so that a caller who expects bytes the transport holds never waits
    // on a connection that has none.
    ULONG Receive(PVOID buffer, ULONG length, ULONG flags, ULONG timeout = kInfinite);
    // TDI_DISCONNECT_RELEASE: half-close behind the sends still under way, then wait for the
    // peer's answer and abort without one; `timeout` ms (5000 when 0 or kInfinite) bound the
    // whole. TDI_DISCONNECT_ABORT: reset. Ends in OnConnectionClosed, once.
    void Disconnect(ULONG flags, ULONG timeout);
    // Whether the last graceful Disconnect ended with the peer's answer: everything sent before
    // it reached the peer. FALSE after one that had to abort (or after an abort).
    BOOLEAN WasReleaseConfirmed() const { return m_disconnectConfirm.confirmed; }

    // The transport's handlers; the event context is the socket.
    static NTSTATUS ClientEventConnect(PVOID context, LONG remoteAddressLength, PVOID remoteAddress,
                                       LONG userDataLength, PVOID userData, LONG optionsLength,
                                       PVOID options, CONNECTION_CONTEXT* connectionContext,
                                       IRP** acceptIrp);
    static NTSTATUS ClientEventDisconnect(PVOID context, CONNECTION_CONTEXT connectionContext,
                                          LONG disconnectDataLength, PVOID disconnectData,
                                          LONG disconnectInformationLength,
                                          PVOID disconnectInformation, ULONG flags);
    static NTSTATUS ClientEventReceive(PVOID context, CONNECTION_CONTEXT connectionContext,
                                       ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable,
                                       ULONG* bytesTaken, PVOID data, IRP** irp);
    static NTSTATUS ClientEventReceiveExpedited(PVOID context, CONNECTION_CONTEXT connectionContext,
                                                ULONG flags, ULONG bytesIndicated,
                                                ULONG bytesAvailable, ULONG* bytesTaken, PVOID data,
                                                IRP** irp);
    static NTSTATUS ClientEventSendPossible(PVOID context, PVOID connectionContext,
                                            ULONG bytesAvailable);
    static NTSTATUS ClientEventChainedReceive(PVOID context, CONNECTION_CONTEXT connectionContext,
                                              ULONG flags, ULONG length, ULONG startingOffset,
                                              MDL* data, PVOID descriptor);
    static NTSTATUS ClientEventChainedReceiveExpedited(PVOID context,
                                                       CONNECTION_CONTEXT connectionContext,
                                                       ULONG flags, ULONG length,
                                                       ULONG startingOffset, MDL* data,
                                                       PVOID descriptor);
    // The disconnect handler of a graceful Disconnect while it waits for the peer.
    static NTSTATUS ClientEventDisconnectConfirm(PVOID context,
                                                 CONNECTION_CONTEXT connectionContext,
                                                 LONG disconnectDataLength, PVOID disconnectData,
                                                 LONG disconnectInformationLength,
                                                 PVOID disconnectInformation, ULONG flags);

protected:
    PVOID EventHandler(LONG type) const override;

    BOOLEAN OpenConnectionEndpoint();
    void CloseConnectionEndpoint();
    BOOLEAN IsConnectionEndpointOpened() const { return m_endpointHandle != nullptr; }
    BOOLEAN AssociateConnectionEndpoint();
    void DisassociateConnectionEndpoint();

    KIRQL AcquireConnectionSpinLock() { return m_connectionLock.Acquire(); }
    void ReleaseConnectionSpinLock(KIRQL irql) { m_connectionLock.Release(irql); }
    // The connection lock itself, for a scope guard (CSpinLockGuard).
    CSpinLock& ConnectionSpinLock() { return m_connectionLock; }
    // The prepared accept request, now the caller's (connection lock held); NULL when none.
    IRP* TakeAcceptIrp();
    // What the last completed accept request reported (its status block).
    const IO_STATUS_BLOCK& GetAcceptStatusBlock() const { return m_acceptStatusBlock; }
    FILE_OBJECT* GetConnectionEndpointFileObject() const { return m_endpointFile; }

private:
    // What a graceful Disconnect waits for; the confirm handler's context. It lives with the
    // socket, so that a handler that could not be removed never reaches freed memory.
    struct DisconnectConfirm {
        KEVENT event;
        volatile BOOLEAN confirmed;
    };

    HANDLE m_endpointHandle = nullptr;
    FILE_OBJECT* m_endpointFile = nullptr; // referenced while open
    CSpinLock m_connectionLock;
    IRP* m_acceptIrp = nullptr; // under m_connectionLock
    IO_STATUS_BLOCK m_acceptStatusBlock{};
    TDI_CONNECTION_INFORMATION m_requestInformation{};
    TDI_CONNECTION_INFORMATION m_returnInformation{};
    CIpTransportAddress m_remoteAddress; // written by the transport when an accept completes
    DisconnectConfirm m_disconnectConfirm{};
};

RUXEN_END_NAMESPACE
