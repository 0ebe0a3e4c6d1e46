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
constexpr size_t kReadChunk = 16384;
} // namespace

NTSTATUS ConnectionObject::Receive(IRP* irp) {
    auto* parameters =
        TdiRequestParameters<TDI_REQUEST_KERNEL_RECEIVE>(IoGetCurrentIrpStackLocation(irp));
    NTSTATUS status = STATUS_PENDING;
    ULONG copied = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_state != State::Connected || m_cleanedUp) {
            status = STATUS_INVALID_CONNECTION;
        } else if (!m_indicating && m_receives.Empty() && !m_received.empty()) {
            IrpBuffer buffer = BufferOf(irp, parameters->ReceiveLength);
            copied = CopyOut(buffer.data, buffer.length);
            status = STATUS_SUCCESS;
            if (m_told == 0 && (!m_received.empty() || m_peerClosed))
                SchedulePump();
        } else if (m_received.empty() && m_peerClosed) {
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
    ULONG count = static_cast<ULONG>(std::min<size_t>(length, m_received.size()));
    if (count != 0 && destination != nullptr)
        std::memcpy(destination, m_received.data(), count);
    else
        count = 0;
    m_received.erase(m_received.begin(), m_received.begin() + count);
    m_told -= std::min<size_t>(m_told, count);
    UpdateInterestLocked();
    return count;
}

// Reads what the socket has, up to the buffer's capacity (network thread, lock held).
void ConnectionObject::ReadLocked() {
    UCHAR chunk[kReadChunk];
    while (m_received.size() < kReceiveCapacity && m_socket.IsOpen()) {
        size_t room = std::min(sizeof chunk, kReceiveCapacity - m_received.size());
        long received = m_socket.Receive(chunk, room);
        if (received > 0) {
            m_received.insert(m_received.end(), chunk, chunk + received);
        } else if (received == 0) {
            m_peerClosed = true;
            if (m_localClosed)
                CloseSocketLocked(false); // both FINs are out: the socket has done its work
            return;
        } else {
            if (received != -EAGAIN && received != -EWOULDBLOCK)
                m_peerReset = true;
            return;
        }
    }
}

// Gives buffered bytes to pending receives; with the peer gone and nothing left, they end
// (lock held, no indication running).
void ConnectionObject::ServeReceivesLocked(Completions& completions) {
    while (!m_received.empty()) {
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

// Runs on the network thread: serves receives, ends a broken connection, and indicates
// received data and disconnects to the address's handlers, one at a time.
void ConnectionObject::Pump() {
    for (int round = 0; round < kPumpRounds; ++round) {
        enum class Action { None, Receive, Disconnect } action = Action::None;
        std::shared_ptr<AddressObject> address;
        AddressObject::Handler handler;
        ULONG disconnectFlags = 0;
        ULONG available = 0;
        {
            Completions completions;
            std::lock_guard guard(m_lock);
            m_pumpPosted = false;
            if (m_state != State::Connected || m_indicating)
                return;
            address = m_address;
            if (m_peerReset) {
                EndConnectionLocked(STATUS_CONNECTION_RESET, completions);
                m_peerReset = false;
                if (address && address->BeginIndication(TDI_EVENT_DISCONNECT, &handler)) {
                    action = Action::Disconnect;
                    disconnectFlags = TDI_DISCONNECT_ABORT;
                }
            } else {
                ServeReceivesLocked(completions);
                if (m_told == 0 && !m_received.empty() && address &&
                    address->BeginIndication(TDI_EVENT_RECEIVE, &handler)) {
                    action = Action::Receive;
                    available = static_cast<ULONG>(m_received.size());
                } else if (m_peerClosed && m_received.empty() && !m_disconnectIndicated) {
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
        }

        ULONG taken = 0;
        IRP* irp = nullptr;
        NTSTATUS status = STATUS_SUCCESS;
        if (action == Action::Receive) {
            // The buffer stays put while m_indicating is set: only this thread appends to it,
            // and receives wait.
            status = reinterpret_cast<PTDI_IND_RECEIVE>(handler.routine)(
                handler.context, m_context, TDI_RECEIVE_NORMAL | TDI_RECEIVE_ENTIRE_MESSAGE,
                available, available, &taken, m_received.data(), &irp);
            address->EndIndication(TDI_EVENT_RECEIVE);
        } else {
            reinterpret_cast<PTDI_IND_DISCONNECT>(handler.routine)(
                handler.context, m_context, 0, nullptr, 0, nullptr, disconnectFlags);
            address->EndIndication(TDI_EVENT_DISCONNECT);
        }

        Completions completions;
        std::lock_guard guard(m_lock);
        m_indicating = false;
        m_indicationDone.notify_all();
        if (action == Action::Receive) {
            taken = std::min(taken, available);
            if (m_state == State::Connected) {
                m_received.erase(m_received.begin(), m_received.begin() + taken);
                m_told = available - taken; // the client knows of the rest
            } else {
                m_received.clear(); // the handler ended the connection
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
