// Receiving on a connection. Bytes read from the socket wait in the endpoint's buffer: pending
// TDI_RECEIVE requests take them first; otherwise the receive handler is told of them, and
// what it does not take stays for a later TDI_RECEIVE (the handler is told again only of bytes
// that arrive after the client has taken everything it was told of). The peer's FIN is
// indicated once the buffer is empty, a broken connection at once.

#include "platform/tdi/objects.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vsp::tdi {

namespace {
// Indications run per pump, so that a client that keeps taking cannot hold the thread.
constexpr int kPumpRounds = 64;
} // namespace

size_t ConnectionObject::ReceiveBuffer::Room(bool mayMove) const {
    if (m_block == nullptr)
        return kCapacity;
    return kCapacity - (mayMove ? Size() : m_end);
}

std::span<UCHAR> ConnectionObject::ReceiveBuffer::Tail(bool mayMove) {
    if (m_block == nullptr)
        m_block = std::make_unique_for_overwrite<UCHAR[]>(kCapacity);
    // The bytes move to the start only when little room is left behind them, so that a read
    // seldom pays for moving what the client has not taken.
    if (mayMove && m_begin != 0 && kCapacity - m_end < kCapacity / 4) {
        std::memmove(m_block.get(), m_block.get() + m_begin, Size());
        m_end -= m_begin;
        m_begin = 0;
    }
    return {m_block.get() + m_end, kCapacity - m_end};
}

void ConnectionObject::ReceiveBuffer::Consume(size_t count) {
    m_begin += std::min(count, Size());
    if (m_begin == m_end)
        m_begin = m_end = 0;
}

NTSTATUS ConnectionObject::Receive(IRP* irp) {
    auto* parameters =
        TdiRequestParameters<TDI_REQUEST_KERNEL_RECEIVE>(IoGetCurrentIrpStackLocation(irp));
    NTSTATUS status = STATUS_PENDING;
    ULONG copied = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_state != State::Connected || m_cleanedUp) {
            status = STATUS_INVALID_CONNECTION;
        } else if (!m_indicating && m_receives.Empty() && !m_received.Empty()) {
            IrpBuffer buffer = BufferOf(irp, parameters->ReceiveLength);
            copied = CopyOut(buffer.data, buffer.length);
            status = STATUS_SUCCESS;
            if (m_told == 0 && (!m_received.Empty() || m_peerClosed))
                SchedulePump();
        } else if (m_received.Empty() && m_peerClosed) {
            status = STATUS_GRACEFUL_DISCONNECT;
            SchedulePump();
        } else if (!m_receives.Add(irp)) {
            status = STATUS_CANCELLED;
        }
    }
    if (status == STATUS_PENDING)
        return STATUS_PENDING;
    return CompleteNow(irp, status, copied);
}

// Moves up to `length` buffered bytes out (lock held, no indication running).
ULONG ConnectionObject::CopyOut(UCHAR* destination, ULONG length) {
    ULONG count = static_cast<ULONG>(std::min<size_t>(length, m_received.Size()));
    if (count != 0 && destination != nullptr)
        std::memcpy(destination, m_received.Data(), count);
    else
        count = 0;
    m_received.Consume(count);
    m_told -= std::min<size_t>(m_told, count);
    UpdateInterestLocked();
    return count;
}

// Whether the socket is to be read now: the connection is up, the peer has not closed, and
// the buffer has room where a read may go (lock held).
bool ConnectionObject::MayReadLocked() const {
    return m_state == State::Connected && m_socket.IsOpen() && !m_peerClosed &&
           m_received.Room(!m_indicating) != 0;
}

// Reads what the socket has, as far as the buffer has room (the network thread or a waiting
// sender; lock held). A read that fills less than the room found the socket empty: the next
// readiness brings the rest, without a read that only learns there is none.
void ConnectionObject::ReadLocked() {
    while (MayReadLocked()) {
        std::span<UCHAR> tail = m_received.Tail(!m_indicating);
        long received = m_socket.Receive(tail.data(), tail.size());
        if (received > 0) {
            m_received.Appended(static_cast<size_t>(received));
            if (static_cast<size_t>(received) < tail.size())
                return;
        } else if (received == 0) {
            m_peerClosed = true;
            if (m_localClosed)
                CloseSocketLocked(false); // both FINs are out: the socket has done its work
            return;
        } else {
            if (received != -EAGAIN && received != -EWOULDBLOCK) {
                m_peerReset = true;
                m_brokenBy = static_cast<int>(received);
            }
            return;
        }
    }
}

// Gives buffered bytes to pending receives; with the peer gone and nothing left, they end
// (lock held, no indication running).
void ConnectionObject::ServeReceivesLocked(Completions& completions) {
    while (!m_received.Empty()) {
        IRP* irp = m_receives.TakeFront();
        if (irp == nullptr)
            return;
        auto* parameters =
            TdiRequestParameters<TDI_REQUEST_KERNEL_RECEIVE>(IoGetCurrentIrpStackLocation(irp));
        IrpBuffer buffer = BufferOf(irp, parameters->ReceiveLength);
        ULONG copied = CopyOut(buffer.data, buffer.length);
        completions.Add(irp, STATUS_SUCCESS, copied);
    }
    if (m_peerClosed)
        completions.AddAll(m_receives.TakeAll(), STATUS_GRACEFUL_DISCONNECT);
}

void ConnectionObject::SchedulePump() {
    if (m_pumpPosted)
        return;
    m_pumpPosted = true;
    m_transport.Network().Post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            std::static_pointer_cast<ConnectionObject>(self)->Pump();
    });
}

// Serves receives, ends a broken connection, and indicates received data and disconnects to
// the address's handlers, one at a time: on the network thread, or on a waiting sender's that
// receives for the connection (which finds an indication running and leaves it the rest).
void ConnectionObject::Pump() {
    for (int round = 0; round < kPumpRounds; ++round) {
        enum class Action { None, Receive, Disconnect } action = Action::None;
        std::shared_ptr<AddressObject> address;
        AddressObject::Handler handler;
        ULONG disconnectFlags = 0;
        NTSTATUS brokenStatus = STATUS_SUCCESS; // an abortive disconnect's: why it ended
        ULONG available = 0;
        {
            Completions completions;
            std::lock_guard guard(m_lock);
            m_pumpPosted = false;
            if (m_state != State::Connected || m_indicating)
                return;
            address = m_address;
            if (m_peerReset) {
                brokenStatus = StatusOfBrokenConnection(m_brokenBy);
                EndConnectionLocked(brokenStatus, completions);
                m_peerReset = false;
                if (address && address->BeginIndication(TDI_EVENT_DISCONNECT, &handler)) {
                    action = Action::Disconnect;
                    disconnectFlags = TDI_DISCONNECT_ABORT;
                }
            } else {
                ServeReceivesLocked(completions);
                if (m_told == 0 && !m_received.Empty() && address &&
                    address->BeginIndication(TDI_EVENT_RECEIVE, &handler)) {
                    action = Action::Receive;
                    available = static_cast<ULONG>(m_received.Size());
                } else if (m_peerClosed && m_received.Empty() && !m_disconnectIndicated) {
                    m_disconnectIndicated = true;
                    if (m_localClosed)
                        EndConnectionLocked(STATUS_GRACEFUL_DISCONNECT, completions, false);
                    if (address && address->BeginIndication(TDI_EVENT_DISCONNECT, &handler)) {
                        action = Action::Disconnect;
                        disconnectFlags = TDI_DISCONNECT_RELEASE;
                    }
                }
            }
            if (action == Action::None)
                return;
            m_indicating = true;
            m_indicator = std::this_thread::get_id();
        }

        ULONG taken = 0;
        IRP* irp = nullptr;
        NTSTATUS status = STATUS_SUCCESS;
        if (action == Action::Receive) {
            // The bytes stay put while m_indicating is set: a read only appends to them, and
            // receives wait.
            UCHAR* data = m_received.Data();
            status = reinterpret_cast<PTDI_IND_RECEIVE>(handler.routine)(
                handler.context, m_context, TDI_RECEIVE_NORMAL | TDI_RECEIVE_ENTIRE_MESSAGE,
                available, available, &taken, data, &irp);
            address->EndIndication(TDI_EVENT_RECEIVE);
        } else {
            // An abortive disconnect's information is why the connection ended.
            bool broken = disconnectFlags == TDI_DISCONNECT_ABORT;
            reinterpret_cast<PTDI_IND_DISCONNECT>(handler.routine)(
                handler.context, m_context, 0, nullptr,
                broken ? static_cast<LONG>(sizeof brokenStatus) : 0,
                broken ? &brokenStatus : nullptr, disconnectFlags);
            address->EndIndication(TDI_EVENT_DISCONNECT);
        }

        Completions completions;
        std::lock_guard guard(m_lock);
        m_indicating = false;
        m_indicationDone.notify_all();
        if (action == Action::Receive) {
            taken = std::min(taken, available);
            if (m_state == State::Connected) {
                m_received.Consume(taken);
                m_told = available - taken; // the client knows of the rest
            } else {
                m_received.Clear(); // the handler ended the connection
            }
            if (status == STATUS_MORE_PROCESSING_REQUIRED && irp != nullptr) {
                // The client takes the rest with a receive request of its own.
                if (m_state != State::Connected)
                    completions.Add(irp, STATUS_CONNECTION_RESET);
                else if (!m_receives.AddFront(irp))
                    completions.Add(irp, STATUS_CANCELLED);
            }
            UpdateInterestLocked();
        }
    }
    std::lock_guard guard(m_lock);
    if (m_state == State::Connected)
        SchedulePump(); // more to do: later, after other work of the thread
}

} // namespace vsp::tdi
