// Sending on a connection (TDI_SEND, completed once the socket took every byte) and ending it
// (TDI_DISCONNECT): a graceful release is a half-close after the queued sends, which the peer
// answers with its own; an abort is a reset.

#include "platform/tdi/objects.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/gathered_work.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace vsp::tdi {

NTSTATUS ConnectionObject::Send(IRP* irp, IO_STACK_LOCATION* stack) {
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_SEND>(stack);
    // A request of an application (or a system thread between its sleeps) gathers what it
    // sends: the bytes leave together when its thread is done with them. Sent from
    // DISPATCH_LEVEL, they go at once, as that sender may not wait for room that gathered
    // sends hold.
    const bool gather = IsGathering() && KeGetCurrentIrql() < DISPATCH_LEVEL;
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
            RememberSender();
            // After what other requests gathered; unless the socket has no room, and the
            // network thread sends it all when it has.
            if (!gather && !m_roomWanted)
                SendQueuedLocked(completions);
        }
    }
    if (status != STATUS_PENDING)
        return CompleteNow(irp, status);
    if (gather)
        Gather();
    return STATUS_PENDING;
}

void ConnectionObject::SendGathered() {
    Completions completions;
    std::lock_guard guard(m_lock);
    // Once the connection ended, its end completed them; while the socket has no room, the
    // network thread sends them.
    if (m_state == State::Connected && !m_roomWanted)
        SendQueuedLocked(completions);
}

void ConnectionObject::SendQueuedLocked(Completions& completions) {
    FlushSendsLocked(completions);
    bool roomWanted = m_state == State::Connected && !m_sends.Empty();
    if (roomWanted != m_roomWanted) {
        m_roomWanted = roomWanted;
        UpdateInterestLocked();
    }
}

// Writes the queued sends in order, as many in one system call as it takes at once, until
// none is left or the socket has no room (the rest stay queued, the first perhaps partly
// written); then a graceful disconnect waiting behind them goes (lock held).
void ConnectionObject::FlushSendsLocked(Completions& completions) {
    constexpr std::size_t kAtOnce = net::Socket::kMostSentAtOnce;
    std::array<IRP*, kAtOnce> irps;
    std::array<ULONG, kAtOnce> lengths;
    std::array<net::OutgoingPiece, kAtOnce> pieces;
    for (;;) {
        std::size_t taken = m_sends.TakeFront(irps.data(), kAtOnce);
        if (taken == 0)
            break;
        std::size_t total = 0;
        for (std::size_t i = 0; i < taken; ++i) {
            auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_SEND>(
                IoGetCurrentIrpStackLocation(irps[i]));
            IrpBuffer buffer = BufferOf(irps[i], parameters->SendLength);
            lengths[i] = buffer.length;
            ULONG skip = i == 0 ? std::min(m_sentOfFirst, buffer.length) : 0;
            pieces[i] = {buffer.data + skip, buffer.length - skip};
            total += pieces[i].length;
        }
        long sent = total == 0 ? 0 : m_socket.SendPieces(pieces.data(), taken);
        if (sent < 0 && sent != -EAGAIN && sent != -EWOULDBLOCK) {
            // The connection broke; the network thread ends it and tells the client. What
            // was written of the first stays counted.
            for (std::size_t i = 0; i < taken; ++i)
                completions.Add(irps[i], StatusOfError(static_cast<int>(sent)),
                                i == 0 ? m_sentOfFirst : 0);
            m_sentOfFirst = 0;
            m_peerReset = true;
            m_brokenBy = static_cast<int>(sent);
            SchedulePump();
            return;
        }
        // The sends written whole complete; the rest go back to the queue's front in their
        // order, the first of them perhaps partly written.
        std::size_t left = sent < 0 ? 0 : static_cast<std::size_t>(sent);
        std::size_t done = 0;
        for (; done < taken && left >= pieces[done].length; ++done) {
            left -= pieces[done].length;
            completions.Add(irps[done], STATUS_SUCCESS, lengths[done]);
            m_sentOfFirst = 0;
        }
        if (done == taken)
            continue;
        m_sentOfFirst += static_cast<ULONG>(left);
        for (std::size_t i = taken; i-- > done;) {
            if (m_sends.AddFront(irps[i]))
                continue;
            // Cancelled meanwhile: it ends as any cancelled send, with what went of it.
            completions.Add(irps[i], STATUS_CANCELLED, i == done ? m_sentOfFirst : 0);
            if (i == done)
                m_sentOfFirst = 0;
        }
        return; // the socket took less than it was given: it has no room now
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
    // Sends gathered by a request that is not done yet go first, as far as the socket takes
    // them now.
    if (!m_roomWanted)
        SendQueuedLocked(completions);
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
