#pragma once
// CSocket: the base of the framework's TCP and UDP sockets. It owns the transport address (a
// local port opened as a file on \Device\Udp or \Device\Tcp), installs the transport's event
// handlers with the socket as their context, and carries the machinery every request shares:
// internal requests built for the transport's devices, the synchronous-request pattern (one
// event, so one synchronous request at a time per socket), and the 8192-byte send gate.
//
// Threads: requests that wait run at PASSIVE_LEVEL, one at a time per socket (the port driver
// issues them from its worker thread); event handlers and completions run at DISPATCH_LEVEL on
// the transport's network thread, concurrently with them. Closing a socket completes its
// outstanding requests and waits until no completion still reaches into it, so a closed socket
// may be reused or deleted at once.

#include "framework/dispatcher_objects.h"
#include "framework/request_drain.h"
#include "framework/runtime_class.h"
#include "framework/ruxen_namespace.h"
#include "framework/send_context.h"
#include "framework/waitable_queue.h"
#include "platform/tdi/tdi.h"

RUXEN_BEGIN_NAMESPACE

// Clients call it once before using sockets; there is nothing to set up.
NTSTATUS RuxenInitializeSockets();

class CSocket : public CObject {
    RUXEN_DECLARE_DYNAMIC(CSocket)

public:
    // Bytes a socket may have in flight before its sends wait.
    static constexpr ULONG kSendGateBytes = 8192;

    CSocket();
    // Closes.
    ~CSocket() override;

    virtual BOOLEAN IsOpen();
    // Opens the socket on a local port (0: the transport picks one). The base has no transport.
    virtual BOOLEAN Open(USHORT localPort);
    virtual void Close();
    virtual NTSTATUS OnError(NTSTATUS status);
    virtual NTSTATUS OnErrorEx(NTSTATUS status, PVOID buffer);

    // Installs (or, with enable FALSE, removes) the framework's handler for a TDI event type.
    BOOLEAN EnableEvent(LONG type, BOOLEAN enable);

    // Completion of every send: finishes the send context, which keeps its request for the
    // socket's next send.
    static NTSTATUS SendCompletionRoutine(DEVICE_OBJECT* device, IRP* irp, PVOID context);

protected:
    BOOLEAN OpenTransportAddress(const WCHAR* device, USHORT port);
    void CloseTransportAddress();
    BOOLEAN IsTransportAddressOpened() const { return m_addressHandle != nullptr; }
    // A synchronous TDI_SET_EVENT_HANDLER; a NULL handler removes the handler of the type.
    BOOLEAN SetEventHandler(LONG type, PVOID handler, PVOID context);
    void WaitForSyncRequest(ULONG timeout);

    static NTSTATUS ClientEventError(PVOID context, NTSTATUS status);
    static NTSTATUS ClientEventErrorEx(PVOID context, NTSTATUS status, PVOID buffer);

    // Opens a file on a transport device with one extended attribute (the TDI open); the
    // status lands in m_status.
    BOOLEAN OpenTdiFile(const WCHAR* device, const char* attributeName, const void* value,
                        USHORT valueLength, HANDLE* handle, FILE_OBJECT** file);
    static void CloseTdiFile(HANDLE* handle, FILE_OBJECT** file);

    // A synchronous internal request to the device of `file`, carrying the socket's event and
    // the caller's status block. NULL when no IRP can be had.
    IRP* BuildRequest(FILE_OBJECT* file, IO_STATUS_BLOCK* statusBlock);
    // Sends a synchronous request (its next stack location filled) and waits for it when it
    // pends. m_status = IoCallDriver's status; returns the request's final status.
    // With `timeout`: a request still pending after `timeout` ms is cancelled, and its end
    // waited for.
    NTSTATUS CallSynchronous(FILE_OBJECT* file, IRP* irp, IO_STATUS_BLOCK* statusBlock,
                             ULONG timeout = kInfinite);

    // A request the socket keeps for its synchronous receives, with the MDL of the last
    // receive's buffer: a receive costs no allocation once the socket has received. One
    // synchronous request at a time uses it; ReadyKeptRequest readies it for `device` with an
    // MDL for the buffer, locked (NULL when memory is short), and the caller sends it with
    // KeptRequestCompletionRoutine (context: the socket) through CallSynchronous, its status
    // block being the request's own IoStatus; UnlockKeptRequest after it completed.
    IRP* ReadyKeptRequest(DEVICE_OBJECT* device, PVOID buffer, ULONG length, LOCK_OPERATION access);
    PMDL GetKeptMdl() const { return m_keptMdl; }
    void UnlockKeptRequest();
    static NTSTATUS KeptRequestCompletionRoutine(DEVICE_OBJECT* device, IRP* irp, PVOID socket);

    // The common start of every send: a send context of the socket's (one it kept, or a new
    // Context) set up with the data (waiting up to `timeout` ms for the gate) and with a
    // request for `file`'s device, whose next stack location the caller fills. NULL with the
    // reason in m_status when the send cannot go.
    template <typename Context>
    Context* PrepareSend(FILE_OBJECT* file, const void* data, ULONG length, ULONG timeout) {
        CSendContext* context = file != nullptr ? m_sendContexts.Take() : nullptr;
        if (context == nullptr && file != nullptr)
            context = new Context(&m_requests, &m_sendContexts);
        // A socket keeps records of its own kind only.
        return static_cast<Context*>(SetUpSend(file, context, data, length, timeout));
    }

    FILE_OBJECT* GetTransportAddressFileObject() const { return m_addressFile; }
    HANDLE GetTransportAddressHandle() const { return m_addressHandle; }
    CWaitableQueue* GetSendGate() { return &m_sendGate; }
    CRequestDrain* GetRequestDrain() { return &m_requests; }
    // Waits until no completion of the socket's requests runs, then frees the send contexts
    // it kept (PASSIVE_LEVEL).
    void DrainRequests();

    // The framework's handler of a TDI event type on this kind of socket, or NULL when it has
    // none: the base has the error handlers, each subclass adds the handlers of its own
    // events and leaves the other types to its base.
    virtual PVOID EventHandler(LONG type) const;

private:
    // PrepareSend without the type: `context` NULL means memory was short (or no file).
    CSendContext* SetUpSend(FILE_OBJECT* file, CSendContext* context, const void* data,
                            ULONG length, ULONG timeout);

    HANDLE m_addressHandle = nullptr;
    FILE_OBJECT* m_addressFile = nullptr; // referenced while open
    // Shared by every synchronous request of the socket.
    CEvent m_syncEvent{SynchronizationEvent, FALSE};
    CWaitableQueue m_sendGate{kSendGateBytes, kSendGateBytes};
    CRequestDrain m_requests;
    // ReadyKeptRequest's request and MDL; freed with the socket (a closing thread may still
    // see a receive out).
    IRP* m_keptRequest = nullptr;
    bool m_keptRequestUsed = false;
    PMDL m_keptMdl = nullptr;
    ULONG m_keptMdlPages = 0; // pages the MDL was made for
    bool m_keptMdlLocked = false;
    CSendContextCache m_sendContexts;
};

// The first address of a TRANSPORT_ADDRESS the transport indicated: its count, length and type
// fields skipped.
inline TDI_ADDRESS_IP* RuxenFirstIpAddress(PVOID transportAddress) {
    return reinterpret_cast<TDI_ADDRESS_IP*>(static_cast<UCHAR*>(transportAddress) + 8);
}

RUXEN_END_NAMESPACE
