// Outgoing connections: TDI_CONNECT from the endpoint's address port to a peer the network
// policy allows, with the request's time-out on the machine clock.

#include "platform/tdi/objects.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"

#include <cerrno>

namespace vsp::tdi {

NTSTATUS ConnectionObject::Connect(IRP* irp, IO_STACK_LOCATION* stack) {
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_CONNECT>(stack);
    TDI_CONNECTION_INFORMATION* request = parameters->RequestConnectionInformation;
    net::Endpoint remote;
    if (request == nullptr ||
        !ParseTransportAddress(request->RemoteAddress, request->RemoteAddressLength, &remote))
        return CompleteNow(irp, STATUS_INVALID_ADDRESS);
    NTSTATUS status;
    {
        std::unique_lock guard(m_lock);
        // The buffer of an earlier connection may still be in a handler's hands.
        WaitIndicationsLocked(guard);
        status = StartConnectLocked(irp, remote,
                                    static_cast<LARGE_INTEGER*>(parameters->RequestSpecific));
    }
    if (status == STATUS_PENDING)
        return STATUS_PENDING;
    if (NT_SUCCESS(status))
        FillRemoteAddress(parameters->ReturnConnectionInformation, remote);
    return CompleteNow(irp, status);
}

// Opens the connection's socket and starts connecting. STATUS_PENDING when the request waits
// for the connection; any other status is the request's to complete.
NTSTATUS ConnectionObject::StartConnectLocked(IRP* irp, const net::Endpoint& remote,
                                              LARGE_INTEGER* timeout) {
    if (!m_address || m_address->IsClosed() || m_cleanedUp)
        return STATUS_INVALID_CONNECTION;
    if (m_state != State::Idle)
        return STATUS_INVALID_DEVICE_STATE;
    if (!m_transport.Policy().CheckConnect(remote).empty())
        return STATUS_HOST_UNREACHABLE; // refused by the network policy: nothing is sent

    int error = 0;
    net::Socket socket = net::Socket::Open(net::Kind::Tcp, net::Blocking::No, &error);
    if (socket.IsOpen()) {
        socket.SetReuseAddress(true);
        socket.SetReusePort(true);
        error = socket.Bind(m_transport.Policy(), {net::kAnyAddress, m_address->Local().port});
        if (error == 0)
            error = socket.Connect(m_transport.Policy(), remote);
    }
    if (error != 0 && error != -EINPROGRESS)
        return StatusOfError(error);

    BeginConnectionLocked();
    m_socket = std::move(socket);
    m_peer = remote;
    m_state = error == 0 ? State::Connected : State::Connecting;
    WatchSocketLocked();
    if (m_state == State::Connected)
        return STATUS_SUCCESS;
    if (!m_connect.Add(irp)) {
        CloseSocketLocked(true);
        m_state = State::Idle;
        return STATUS_CANCELLED;
    }
    if (timeout != nullptr) {
        std::int64_t deadline = Kernel::Get().GetClock().DeadlineOf(*timeout);
        m_connectTimer = m_transport.Network().ScheduleAt(
            deadline, [weak = weak_from_this(), attempt = m_attempt] {
                if (auto self = weak.lock())
                    std::static_pointer_cast<ConnectionObject>(self)->ConnectTimedOut(attempt);
            });
    }
    return STATUS_PENDING;
}

// The socket of a connect became writable or failed (network thread, lock held).
void ConnectionObject::FinishConnect(Completions& completions) {
    int error = m_socket.TakeError();
    if (m_connectTimer != 0)
        m_transport.Network().Cancel(m_connectTimer);
    m_connectTimer = 0;
    IRP* irp = m_connect.TakeFront();
    if (error == 0 && irp != nullptr) {
        m_state = State::Connected;
        UpdateInterestLocked();
        auto* parameters =
            TdiRequestParameters<TDI_REQUEST_KERNEL_CONNECT>(IoGetCurrentIrpStackLocation(irp));
        FillRemoteAddress(parameters->ReturnConnectionInformation, m_peer);
        completions.Add(irp, STATUS_SUCCESS);
        return;
    }
    // Failed, or nobody waits for it any more (the request was cancelled).
    CloseSocketLocked(true);
    m_state = State::Idle;
    if (irp != nullptr)
        completions.Add(irp, StatusOfError(error));
}

void ConnectionObject::ConnectTimedOut(std::uint64_t attempt) {
    Completions completions;
    std::lock_guard guard(m_lock);
    if (m_state != State::Connecting || m_attempt != attempt)
        return;
    m_connectTimer = 0;
    CloseSocketLocked(true);
    m_state = State::Idle;
    if (IRP* irp = m_connect.TakeFront())
        completions.Add(irp, STATUS_IO_TIMEOUT);
}

void ConnectionObject::ConnectCancelled() {
    std::lock_guard guard(m_lock);
    if (m_state != State::Connecting || !m_connect.Empty())
        return;
    if (m_connectTimer != 0)
        m_transport.Network().Cancel(m_connectTimer);
    m_connectTimer = 0;
    CloseSocketLocked(true);
    m_state = State::Idle;
}

} // namespace vsp::tdi
