// TCP sockets: opening the address and the endpoint, connecting, sending and receiving.
// Accepting is in tcp_socket_accept.cpp, disconnecting in tcp_socket_disconnect.cpp, the
// event handlers in tcp_socket_events.cpp.

#include "framework/tcp_socket.h"

#include "framework/ruxen_namespace.h"
#include "framework/send_context.h"

RUXEN_BEGIN_NAMESPACE

constinit CRuntimeClass CTcpSocket::s_rtcCTcpSocket = {
    "CTcpSocket", sizeof(CTcpSocket), &CSocket::s_rtcCSocket, nullptr, nullptr, nullptr};

namespace {
// The device both the transport address and the connection endpoint are opened on.
constexpr WCHAR kTcpDevice[] = u"\\Device\\Tcp";
} // namespace

CTcpSocket::CTcpSocket() = default;

CTcpSocket::~CTcpSocket() {
    // Called here rather than left to the base destructor: once ~CSocket runs, virtual calls no
    // longer reach CTcpSocket::Close, so the endpoint and the accept request would stay open.
    Close();
}

BOOLEAN CTcpSocket::IsOpen() {
    return IsTransportAddressOpened() && IsConnectionEndpointOpened();
}

BOOLEAN CTcpSocket::Open(USHORT port) {
    // The association needs both handles, so it comes last; the short-circuit stops at the first
    // failure.
    return OpenTransportAddress(kTcpDevice, port) && OpenConnectionEndpoint() &&
           AssociateConnectionEndpoint();
}

void CTcpSocket::Close() {
    // The endpoint goes before the address it is associated with.
    CloseConnectionEndpoint();
    CloseTransportAddress();
    FreeAcceptIrp();
    // Last, so that it also waits for completions that the closes and the freed accept request set
    // off.
    DrainRequests();
}

BOOLEAN CTcpSocket::OpenConnectionEndpoint() {
    m_status = STATUS_SUCCESS;
    // Reopening closes the earlier endpoint first, so its handle and file reference are not lost.
    CloseConnectionEndpoint();
    // The connection context is the socket itself (pointer-sized).
    PVOID context = this;
    // The transport hands this value back as the connection context of the endpoint's events.
    return OpenTdiFile(kTcpDevice, TdiConnectionContext, &context, sizeof context,
                       &m_endpointHandle, &m_endpointFile);
}

void CTcpSocket::CloseConnectionEndpoint() {
    // Closing the endpoint ends its association and any connection: with a reset, unless our
    // release went out.
    CloseTdiFile(&m_endpointHandle, &m_endpointFile);
}

BOOLEAN CTcpSocket::AssociateConnectionEndpoint() {
    if (!IsConnectionEndpointOpened() || !IsTransportAddressOpened()) {
        m_status = STATUS_INVALID_HANDLE;
        return FALSE;
    }
    IO_STATUS_BLOCK statusBlock{};
    IRP* irp = BuildRequest(m_endpointFile, &statusBlock);
    if (irp == nullptr) {
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        return FALSE;
    }
    // Association names the address by its handle, not by its file object.
    TdiBuildAssociateAddress(irp, IoGetRelatedDeviceObject(m_endpointFile), m_endpointFile, nullptr,
                             nullptr, GetTransportAddressHandle());
    NTSTATUS final = CallSynchronous(m_endpointFile, irp, &statusBlock);
    // Both statuses count: a request that pended has a successful m_status and may still fail in
    // its final status.
    return NT_SUCCESS(m_status) && NT_SUCCESS(final);
}

void CTcpSocket::DisassociateConnectionEndpoint() {
    if (!IsConnectionEndpointOpened()) {
        m_status = STATUS_INVALID_HANDLE;
        return;
    }
    IO_STATUS_BLOCK statusBlock{};
    IRP* irp = BuildRequest(m_endpointFile, &statusBlock);
    if (irp == nullptr) {
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        return;
    }
    TdiBuildDisassociateAddress(irp, IoGetRelatedDeviceObject(m_endpointFile), m_endpointFile,
                                nullptr, nullptr);
    // Failure is not reported; m_status holds only IoCallDriver's status.
    CallSynchronous(m_endpointFile, irp, &statusBlock);
}

BOOLEAN CTcpSocket::Connect(TDI_ADDRESS_IP* remote, ULONG timeout) {
    m_status = STATUS_SUCCESS;
    if (!IsConnectionEndpointOpened()) {
        m_status = STATUS_INVALID_HANDLE;
        return FALSE;
    }
    // The address and `request` live on this stack frame; that is sound because CallSynchronous
    // does not return until the request ends.
    CIpTransportAddress address(*remote);
    TDI_CONNECTION_INFORMATION request{};
    request.RemoteAddressLength = sizeof(TA_IP_ADDRESS);
    request.RemoteAddress = static_cast<TA_ADDRESS_IP*>(address);
    LARGE_INTEGER limit = RuxenRelativeTimeout(timeout);
    IO_STATUS_BLOCK statusBlock{};
    IRP* irp = BuildRequest(m_endpointFile, &statusBlock);
    if (irp == nullptr) {
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        return FALSE;
    }
    TdiBuildConnect(irp, IoGetRelatedDeviceObject(m_endpointFile), m_endpointFile, nullptr, nullptr,
                    timeout == kInfinite ? nullptr : &limit, &request, nullptr);
    m_status = CallSynchronous(m_endpointFile, irp, &statusBlock);
    if (!NT_SUCCESS(m_status))
        return FALSE;
    OnConnectionEstablished(remote, TRUE);
    return TRUE;
}

BOOLEAN CTcpSocket::Send(PVOID data, ULONG length, ULONG flags, ULONG timeout) {
    // With no endpoint open, m_endpointFile is NULL and PrepareSend returns NULL, so a closed
    // socket fails here.
    auto* context = PrepareSend<CSendContext>(m_endpointFile, data, length, timeout);
    if (context == nullptr)
        return FALSE;
    IRP* irp = context->GetRequest();
    DEVICE_OBJECT* device = IoGetRelatedDeviceObject(m_endpointFile);
    TdiBuildSend(irp, device, m_endpointFile, SendCompletionRoutine, context, context->GetMdl(),
                 flags, length);
    // Returns without waiting: STATUS_PENDING passes NT_SUCCESS, and SendCompletionRoutine later
    // finishes the context.
    m_status = IoCallDriver(device, irp);
    return NT_SUCCESS(m_status);
}

ULONG CTcpSocket::Receive(PVOID buffer, ULONG length, ULONG flags, ULONG timeout) {
    m_status = STATUS_SUCCESS;
    if (!IsConnectionEndpointOpened()) {
        m_status = STATUS_INVALID_HANDLE;
        return 0;
    }
    DEVICE_OBJECT* device = IoGetRelatedDeviceObject(m_endpointFile);
    // Write access, because the transport fills the buffer.
    IRP* irp = ReadyKeptRequest(device, buffer, length, IoWriteAccess);
    if (irp == nullptr) {
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        return 0;
    }
    TdiBuildReceive(irp, device, m_endpointFile, KeptRequestCompletionRoutine, this, GetKeptMdl(),
                    flags, length);
    // The status block is the request's own IoStatus, as ReadyKeptRequest requires.
    NTSTATUS final = CallSynchronous(m_endpointFile, irp, &irp->IoStatus, timeout);
    UnlockKeptRequest();
    // A receive that pended reports how it ended, not that it pended.
    m_status = final;
    // Information is the byte count; a receive cancelled after `timeout` fails NT_SUCCESS and
    // yields 0.
    return NT_SUCCESS(final) ? static_cast<ULONG>(irp->IoStatus.Information) : 0;
}

RUXEN_END_NAMESPACE
