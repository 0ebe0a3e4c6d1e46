// Sending on a connection (TDI_SEND, completed once the socket took every byte) and ending it
// (TDI_DISCONNECT): a graceful release is a half-close after the queued sends, which the peer
// answers with its own; an abort is a reset.

#include "platform/tdi/objects.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"

#include <cerrno>

namespace vsp::tdi {

NTSTATUS ConnectionObject::Send(IRP* irp, IO_STACK_LOCATION* stack) {
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_SEND>(stack);
    NTSTATUS status = STATUS_PENDING;
    {
        Completions completions;
        std::lock_guard guard(m_lock);
        if (m_state != State::Connected || m_localClosed || m_cleanedUp || !m_socket.IsOpen())
            status = STATUS_INVALID_CONNECTION;
        else if (parameters->SendLength == 0)
            status = STATUS_SUCCESS;
        else if (!m_sends.Add(irp))
            status = STATUS_CANCELLED;
        if (status == STATUS_PENDING) {
            FlushSendsLocked(completions);
            UpdateInterestLocked();
            return STATUS_PENDING;
        }
    }
    return CompleteNow(irp, status);
}

// Writes queued sends until the socket has no room (lock held).
void ConnectionObject::FlushSendsLocked(Completions& completions) {
    while (IRP* irp = m_sends.TakeFront()) {
        auto* parameters =
            TdiRequestParameters<TDI_REQUEST_KERNEL_SEND>(IoGetCurrentIrpStackLocation(irp));
        IrpBuffer buffer = BufferOf(irp, parameters->SendLength);
        while (m_sentOfFirst < buffer.length) {
            long sent = m_socket.Send(buffer.data + m_sentOfFirst, buffer.length - m_sentOfFirst);
            if (sent == -EAGAIN || sent == -EWOULDBLOCK) {
                if (!m_sends.AddFront(irp)) {
                    completions.Add(irp, STATUS_CANCELLED, m_sentOfFirst);
                    m_sentOfFirst = 0;
                }
                return;
            }
            if (sent < 0) {
                // The connection broke; the network thread ends it and tells the client.
                completions.Add(irp, StatusOfError(static_cast<int>(sent)), m_sentOfFirst);
                m_sentOfFirst = 0;
                m_peerReset = true;
                SchedulePump();
                return;
            }
            m_sentOfFirst += static_cast<ULONG>(sent);
        }
        completions.Add(irp, STATUS_SUCCESS, buffer.length);
        m_sentOfFirst = 0;
    }
    if (m_releaseAfterSends != nullptr) {
        if (m_releaseTimer != 0)
            m_transport.Network().Cancel(m_releaseTimer);
        m_releaseTimer = 0;
        ReleaseLocked(std::exchange(m_releaseAfterSends, nullptr), completions);
    }
}

NTSTATUS ConnectionObject::Disconnect(IRP* irp, IO_STACK_LOCATION* stack) {
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_DISCONNECT>(stack);
    ULONG flags = static_cast<ULONG>(parameters->RequestFlags);
    Completions completions;
    std::unique_lock guard(m_lock);
    // An abort frees what a running indication may read; it waits for it (unless the handler
    // itself disconnects).
    WaitIndicationsLocked(guard);
    if (m_state == State::Idle || m_cleanedUp) {
        completions.Add(irp, STATUS_INVALID_CONNECTION);
        return STATUS_INVALID_CONNECTION;
    }
    if ((flags & TDI_DISCONNECT_ABORT) != 0 || m_state == State::Connecting) {
        EndConnectionLocked(STATUS_LOCAL_DISCONNECT, completions);
        completions.Add(irp, STATUS_SUCCESS);
        return STATUS_SUCCESS;
    }
    // Release or confirm: our FIN follows the data queued before it.
    if (m_releaseAfterSends != nullptr) {
        completions.Add(irp, STATUS_INVALID_DEVICE_STATE);
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (!m_sends.Empty()) {
        IoMarkIrpPending(irp);
        m_releaseAfterSends = irp;
        // A peer that takes nothing would hold the sends, and the release behind them, for
        // ever: at the request's time-out the connection is reset instead.
        if (auto* timeout = static_cast<LARGE_INTEGER*>(parameters->RequestSpecific))
            m_releaseTimer = m_transport.Network().ScheduleAt(
                Kernel::Get().GetClock().DeadlineOf(*timeout),
                [weak = weak_from_this(), attempt = m_attempt] {
                    if (auto self = weak.lock())
                        std::static_pointer_cast<ConnectionObject>(self)->ReleaseTimedOut(attempt);
                });
        return STATUS_PENDING;
    }
    ReleaseLocked(irp, completions);
    return STATUS_SUCCESS;
}

void ConnectionObject::ReleaseTimedOut(std::uint64_t attempt) {
    Completions completions;
    std::lock_guard guard(m_lock);
    if (m_attempt != attempt || m_releaseAfterSends == nullptr)
        return;
    m_releaseTimer = 0;
    EndConnectionLocked(STATUS_IO_TIMEOUT, completions);
}

// Sends our FIN and completes the disconnect request (lock held). A connection whose peer has
// closed and been told so is over; otherwise the peer's FIN ends it later.
void ConnectionObject::ReleaseLocked(IRP* irp, Completions& completions) {
    if (!m_localClosed && m_socket.IsOpen())
        m_socket.ShutdownSend();
    m_localClosed = true;
    if (m_peerClosed && m_disconnectIndicated)
        EndConnectionLocked(STATUS_GRACEFUL_DISCONNECT, completions, false);
    else if (m_peerClosed)
        CloseSocketLocked(false); // nothing more to read or write; the indication is due
    completions.Add(irp, STATUS_SUCCESS);
    UpdateInterestLocked();
}

} // namespace vsp::tdi
