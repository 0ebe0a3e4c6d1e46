// Ending a connection: graceful (half-close, a bounded wait for the peer's answer, abort
// without one) or abortive.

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
