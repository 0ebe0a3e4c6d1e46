// Accepting an incoming connection: the accept request prepared in advance, handed to the
// transport by the client's OnConnect, and its completion.

#include "framework/tcp_socket.h"

#include "framework/ruxen_namespace.h"
#include <utility>

RUXEN_BEGIN_NAMESPACE

BOOLEAN CTcpSocket::PrepareAcceptIrp() {
    {
        CSpinLockGuard lock(m_connectionLock);
        if (m_acceptIrp != nullptr)
            return TRUE;
    }
    if (!IsConnectionEndpointOpened()) {
        m_status = STATUS_INVALID_HANDLE;
        return FALSE;
    }
    DEVICE_OBJECT* device = IoGetRelatedDeviceObject(m_endpointFile);
    IRP* irp = TdiBuildInternalDeviceControlIrp(TDI_ACCEPT, device, m_endpointFile, nullptr,
                                                &m_acceptStatusBlock);
    if (irp == nullptr) {
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        return FALSE;
    }
    RtlZeroMemory(&m_requestInformation, sizeof m_requestInformation);
    RtlZeroMemory(&m_returnInformation, sizeof m_returnInformation);
    m_returnInformation.RemoteAddressLength = sizeof(TA_IP_ADDRESS);
    m_returnInformation.RemoteAddress = static_cast<TA_ADDRESS_IP*>(m_remoteAddress);
    TdiBuildAccept(irp, device, m_endpointFile, AcceptCompletionRoutine, this,
                   &m_requestInformation, &m_returnInformation);
    // Its completion calls into the socket: closing waits for it.
    GetRequestDrain()->Enter();
    IRP* spare = nullptr;
    {
        CSpinLockGuard lock(m_connectionLock);
        if (m_acceptIrp == nullptr)
            m_acceptIrp = irp;
        else
            spare = irp;
    }
    if (spare != nullptr) {
        // Another thread prepared one meanwhile; this one is never sent.
        spare->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(spare, IO_NO_INCREMENT);
        GetRequestDrain()->Leave();
    }
    return TRUE;
}

IRP* CTcpSocket::TakeAcceptIrp() {
    return std::exchange(m_acceptIrp, nullptr);
}

void CTcpSocket::FreeAcceptIrp() {
    IRP* irp = nullptr;
    {
        CSpinLockGuard lock(m_connectionLock);
        irp = TakeAcceptIrp();
    }
    if (irp == nullptr)
        return;
    // Never sent: completing it only reports the status and frees it (its completion routine
    // belongs to a stack location it never reached).
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    GetRequestDrain()->Leave();
}

NTSTATUS CTcpSocket::AcceptCompletionRoutine(DEVICE_OBJECT* device, IRP* irp, PVOID socket) {
    auto* self = static_cast<CTcpSocket*>(socket);
    NTSTATUS status = irp->IoStatus.Status;
    // Closing may free the socket as soon as this routine leaves its drain, while the I/O
    // manager still finishes the request: the routine records the outcome in the accept status
    // block itself, and the request reports into the socket no more.
    self->m_acceptStatusBlock = irp->IoStatus;
    irp->UserIosb = nullptr;
    self->OnAcceptComplete(irp);
    // The last touch of the socket: closing it may go on from here.
    self->GetRequestDrain()->Leave();
    return status;
}

void CTcpSocket::OnAcceptComplete(IRP* irp) {
    if (!NT_SUCCESS(irp->IoStatus.Status))
        return;
    CIpAddress peer;
    {
        CSpinLockGuard lock(m_connectionLock);
        const TA_IP_ADDRESS* remote = m_remoteAddress;
        if (remote->TAAddressCount >= 1 &&
            remote->Address[0].AddressLength >= TDI_ADDRESS_LENGTH_IP &&
            remote->Address[0].AddressType == TDI_ADDRESS_TYPE_IP)
            peer = remote->Address[0].Address[0];
    }
    OnConnectionEstablished(peer, FALSE);
}

RUXEN_END_NAMESPACE
