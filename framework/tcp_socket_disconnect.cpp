// Ending a connection: graceful (half-close, a bounded wait for the peer's answer, abort
// without one; or a half-close that does not wait) or abortive; and what the peer has not
// acknowledged of what the connection sent.

#include "framework/tcp_socket.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {
// How long a graceful disconnect waits for the peer when given 0 or kInfinite.
constexpr ULONG kDefaultReleaseWait = 5000;
} // namespace

void CTcpSocket::Disconnect(ULONG flags, ULONG timeout) {
    const bool release = (flags & TDI_DISCONNECT_RELEASE) != 0;
    KeInitializeEvent(&m_disconnectConfirm.event, NotificationEvent, FALSE);
    m_disconnectConfirm.confirmed = FALSE;
    if (release)
        SetEventHandler(TDI_EVENT_DISCONNECT,
                        reinterpret_cast<PVOID>(&CTcpSocket::ClientEventDisconnectConfirm),
                        &m_disconnectConfirm);

    IO_STATUS_BLOCK statusBlock{};
    TDI_CONNECTION_INFORMATION request{};
    LARGE_INTEGER limit = RuxenRelativeTimeout(timeout);
    // The time-out bounds the half-close and the wait for the answer together.
    ULONG whole = timeout == 0 || timeout == kInfinite ? kDefaultReleaseWait : timeout;
    ULONGLONG start = KeQueryInterruptTime();
    IRP* irp = IsConnectionEndpointOpened() ? BuildRequest(m_endpointFile, &statusBlock) : nullptr;
    if (irp == nullptr) {
        m_status =
            IsConnectionEndpointOpened() ? STATUS_INSUFFICIENT_RESOURCES : STATUS_INVALID_HANDLE;
        if (release)
            SetEventHandler(TDI_EVENT_DISCONNECT, nullptr, nullptr);
        return;
    }
    TdiBuildDisconnect(irp, IoGetRelatedDeviceObject(m_endpointFile), m_endpointFile, nullptr,
                       nullptr, timeout == kInfinite ? nullptr : &limit, flags, &request, nullptr);
    CallSynchronous(m_endpointFile, irp, &statusBlock);

    if (release) {
        ULONGLONG spent = (KeQueryInterruptTime() - start) / 10000;
        ULONG wait = spent < whole ? static_cast<ULONG>(whole - spent) : 0;
        LARGE_INTEGER waitLimit = RuxenRelativeTimeout(wait);
        KeWaitForSingleObject(&m_disconnectConfirm.event, Executive, KernelMode, FALSE, &waitLimit);
        // Removing the handler waits for a confirmation still running; the socket's normal
        // disconnect handler is not put back.
        SetEventHandler(TDI_EVENT_DISCONNECT, nullptr, nullptr);
        if (!m_disconnectConfirm.confirmed) {
            Disconnect(TDI_DISCONNECT_ABORT, kInfinite);
            return;
        }
    }
    OnConnectionClosed();
}

BOOLEAN CTcpSocket::ReleaseNow(ULONG timeout) {
    IO_STATUS_BLOCK statusBlock{};
    TDI_CONNECTION_INFORMATION request{};
    LARGE_INTEGER limit = RuxenRelativeTimeout(timeout);
    IRP* irp = IsConnectionEndpointOpened() ? BuildRequest(m_endpointFile, &statusBlock) : nullptr;
    if (irp == nullptr) {
        m_status =
            IsConnectionEndpointOpened() ? STATUS_INSUFFICIENT_RESOURCES : STATUS_INVALID_HANDLE;
        return FALSE;
    }
    TdiBuildDisconnect(irp, IoGetRelatedDeviceObject(m_endpointFile), m_endpointFile, nullptr,
                       nullptr, timeout == kInfinite ? nullptr : &limit, TDI_DISCONNECT_RELEASE,
                       &request, nullptr);
    NTSTATUS final = CallSynchronous(m_endpointFile, irp, &statusBlock);
    if (NT_SUCCESS(m_status))
        m_status = final;
    m_disconnectConfirm.confirmed = FALSE;
    OnConnectionClosed();
    return NT_SUCCESS(final) ? TRUE : FALSE;
}

BOOLEAN CTcpSocket::QueryUnacknowledged(ULONG* unacknowledged) {
    if (!IsConnectionEndpointOpened()) {
        m_status = STATUS_INVALID_HANDLE;
        return FALSE;
    }
    TDI_UNACKNOWLEDGED_INFO info{};
    // The request's MDL goes with the request.
    PMDL mdl = IoAllocateMdl(&info, sizeof info, FALSE, FALSE, nullptr);
    IO_STATUS_BLOCK statusBlock{};
    IRP* irp = mdl != nullptr ? BuildRequest(m_endpointFile, &statusBlock) : nullptr;
    if (irp == nullptr) {
        if (mdl != nullptr)
            IoFreeMdl(mdl);
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        return FALSE;
    }
    MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
    TdiBuildQueryInformation(irp, IoGetRelatedDeviceObject(m_endpointFile), m_endpointFile,
                             nullptr, nullptr, TDI_QUERY_UNACKNOWLEDGED_INFO, mdl);
    NTSTATUS final = CallSynchronous(m_endpointFile, irp, &statusBlock);
    if (!NT_SUCCESS(m_status) || !NT_SUCCESS(final)) {
        if (NT_SUCCESS(m_status))
            m_status = final;
        return FALSE;
    }
    *unacknowledged = info.Unacknowledged;
    return TRUE;
}

NTSTATUS CTcpSocket::ClientEventDisconnectConfirm(PVOID context,
                                                  CONNECTION_CONTEXT connectionContext,
                                                  LONG disconnectDataLength, PVOID disconnectData,
                                                  LONG disconnectInformationLength,
                                                  PVOID disconnectInformation, ULONG flags) {
    auto* confirm = static_cast<DisconnectConfirm*>(context);
    confirm->confirmed = TRUE;
    KeSetEvent(&confirm->event, IO_NO_INCREMENT, FALSE);
    return STATUS_SUCCESS;
}

RUXEN_END_NAMESPACE
