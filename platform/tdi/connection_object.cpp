// TCP connection endpoints: association with a transport address, the routing of their
// requests, the end of a connection and the endpoint's cleanup. Connecting is in
// connection_connect.cpp, sending and disconnecting in connection_send.cpp, receiving and the
// receive and disconnect indications in connection_receive.cpp.

#include "platform/tdi/objects.h"

#include "platform/kernel/io_manager.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <sys/epoll.h>

namespace vsp::tdi {

ConnectionObject::ConnectionObject(Transport& transport, CONNECTION_CONTEXT context)
    : TdiObject(transport, TDI_CONNECTION_FILE), m_context(context),
      // A cancelled connect leaves a socket that is still connecting: the network thread ends
      // it (the cancel routine must not wait for this object's lock).
      m_connect([this] {
          m_transport.Network().Post([weak = weak_from_this()] {
              if (auto self = weak.lock())
                  std::static_pointer_cast<ConnectionObject>(self)->ConnectCancelled();
          });
      }) {}

ConnectionObject::~ConnectionObject() {
    if (m_connectTimer != 0)
        m_transport.Network().Cancel(m_connectTimer);
    if (m_watchId != 0)
        m_transport.Network().Unwatch(m_watchId, m_socket.Fd());
    if (m_acknowledgementTimer != 0)
        m_transport.Network().Cancel(m_acknowledgementTimer);
    m_socket.Abort();
}

std::shared_ptr<AddressObject> ConnectionObject::Address() const {
    std::lock_guard guard(m_lock);
    return m_address;
}

NTSTATUS ConnectionObject::Dispatch(IRP* irp, IO_STACK_LOCATION* stack) {
    switch (stack->MinorFunction) {
    case TDI_ASSOCIATE_ADDRESS:
        return Associate(irp, stack);
    case TDI_DISASSOCIATE_ADDRESS:
        return Disassociate(irp);
    case TDI_CONNECT:
        return Connect(irp, stack);
    case TDI_DISCONNECT:
        return Disconnect(irp, stack);
    case TDI_SEND:
        return Send(irp, stack);
    case TDI_RECEIVE:
        return Receive(irp);
    case TDI_QUERY_INFORMATION:
        switch (TdiRequestParameters<TDI_REQUEST_KERNEL_QUERY_INFORMATION>(stack)->QueryType) {
        case TDI_QUERY_UNACKNOWLEDGED_INFO:
        case TDI_QUERY_UNACKNOWLEDGED_BELOW:
            return QueryInformation(irp, stack);
        default:
            break;
        }
        if (std::shared_ptr<AddressObject> address = Address())
            return address->Dispatch(irp, stack);
        return CompleteNow(irp, STATUS_INVALID_CONNECTION);
    case TDI_LISTEN:
    case TDI_ACCEPT:
        // Incoming connections reach an endpoint through the connect event and its accept
        // request only.
        return CompleteNow(irp, STATUS_NOT_SUPPORTED);
    default:
        return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS ConnectionObject::Associate(IRP* irp, IO_STACK_LOCATION* stack) {
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_ASSOCIATE>(stack);
    PVOID file = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(parameters->AddressHandle, 0, *IoFileObjectType,
                                                KernelMode, &file, nullptr);
    if (!NT_SUCCESS(status))
        return CompleteNow(irp, STATUS_INVALID_HANDLE);
    auto address =
        std::dynamic_pointer_cast<AddressObject>(m_transport.Find(static_cast<FILE_OBJECT*>(file)));
    ObDereferenceObject(file);
    if (!address || address->GetProtocol() != Protocol::Tcp || address->IsClosed())
        return CompleteNow(irp, STATUS_INVALID_HANDLE);
    {
        std::lock_guard guard(m_lock);
        if (m_cleanedUp)
            status = STATUS_INVALID_HANDLE;
        else if (m_address)
            status = STATUS_INVALID_DEVICE_STATE; // associated already
        else
            m_address = std::move(address);
    }
    return CompleteNow(irp, status);
}

NTSTATUS ConnectionObject::Disassociate(IRP* irp) {
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard guard(m_lock);
        if (!m_address)
            status = STATUS_INVALID_CONNECTION;
        else if (m_state != State::Idle)
            status = STATUS_INVALID_DEVICE_STATE; // a connection must end first
        else
            m_address.reset();
    }
    return CompleteNow(irp, status);
}

void ConnectionObject::Cleanup() {
    Completions completions;
    std::unique_lock guard(m_lock);
    m_cleanedUp = true;
    WaitIndicationsLocked(guard);
    // Sends gathered by a request that is not done yet were sent, as far as their senders
    // know: they go before the connection ends. Those waiting for room in the socket are
    // cancelled.
    if (m_state == State::Connected && !m_roomWanted && !m_localClosed)
        FlushSendsLocked(completions);
    // Once our FIN went out, with nothing queued behind it, the close is the graceful one the
    // release began; otherwise the connection is reset.
    bool released = m_localClosed && m_releaseAfterSends == nullptr;
    if (m_state != State::Idle)
        EndConnectionLocked(STATUS_CANCELLED, completions, !released);
    m_address.reset();
}

bool ConnectionObject::TakeAccepted(const AddressObject* address, net::Socket& socket,
                                    const net::Endpoint& peer) {
    std::lock_guard guard(m_lock);
    if (m_cleanedUp || m_address.get() != address || m_state != State::Idle)
        return false;
    BeginConnectionLocked();
    m_socket = std::move(socket);
    m_peer = peer;
    m_state = State::Connected;
    WatchSocketLocked();
    return true;
}

void ConnectionObject::OnReady(std::uint64_t watchId, std::uint32_t events) {
    bool pump = true;
    {
        Completions completions;
        std::lock_guard guard(m_lock);
        if (watchId != m_watchId || !m_socket.IsOpen())
            return;
        if (m_state == State::Connecting) {
            FinishConnect(completions);
            return;
        }
        if (m_state != State::Connected)
            return;
        if ((events & EPOLLOUT) != 0)
            SendQueuedLocked(completions);
        if ((events & ~EPOLLOUT) != 0 && !m_peerClosed) {
            if (m_lenderGate == nullptr)
                ReadLocked();
            else
                m_inputLeftToLender = true;
        }
        if ((events & (EPOLLERR | EPOLLHUP)) != 0 && m_socket.IsOpen()) {
            if (int error = m_socket.TakeError(); error != 0) {
                m_peerReset = true;
                m_brokenBy = error;
            }
        }
        // What arrives carries the peer's acknowledgements.
        CheckAcknowledgementsLocked(completions);
        UpdateInterestLocked();
        // A sender that receives for the connection indicates what it reads itself; a broken
        // connection ends at once.
        pump = m_lenderGate == nullptr || m_peerReset;
    }
    if (pump)
        Pump();
}

void ConnectionObject::BeginConnectionLocked() {
    m_attempt++;
    m_received.Clear();
    m_told = 0;
    m_sentOfFirst = 0;
    m_roomWanted = false;
    m_inputLeftToLender = false;
    m_peerClosed = false;
    m_peerReset = false;
    m_brokenBy = 0;
    m_localClosed = false;
    m_disconnectIndicated = false;
    m_unacknowledgedAtEnd = 0;
}

namespace {
// Input is watched exclusively, behind the watch of a sender that waits for its answer
// (connection_lending.cpp); an exclusive watch is made again for every change. The watch of a
// connection is edge-triggered: the network thread is told once of what arrives, so input
// that it leaves to a waiting sender does not tell it again and again meanwhile, and its
// watch need not change for that (two system calls, and two more to give it back, on the
// way of a round trip whose answer came before its sender slept). Every read takes what the
// socket has, or stops at a full buffer, which changes the watch; a watch made again is told
// of what is there already.
constexpr std::uint32_t kInputWatch = EPOLLIN | EPOLLEXCLUSIVE | EPOLLET;
} // namespace

void ConnectionObject::WatchSocketLocked() {
    m_claimToken = NewClaimToken();
    m_interest = m_state == State::Connected ? kInputWatch : EPOLLOUT;
    m_watchId = m_transport.Network().Watch(
        m_socket.Fd(), m_interest, std::static_pointer_cast<ConnectionObject>(shared_from_this()));
}

void ConnectionObject::CloseSocketLocked(bool reset) {
    // A waiting sender that receives for the connection looks at what it waits for again, and
    // waits on without the connection. The socket leaves its readiness set as it closes.
    if (m_lenderGate != nullptr) {
        m_lenderGate->Open();
        m_lenderGate = nullptr;
    }
    m_inputLeftToLender = false;
    if (m_watchId != 0)
        m_transport.Network().Unwatch(m_watchId, m_socket.Fd());
    m_watchId = 0;
    m_interest = 0;
    if (reset)
        m_socket.Abort();
    else
        m_socket.Close();
}

void ConnectionObject::EndConnectionLocked(NTSTATUS requestStatus, Completions& completions,
                                           bool reset) {
    if (m_state == State::Connected)
        m_unacknowledgedAtEnd = UnacknowledgedLocked();
    CloseSocketLocked(reset);
    m_state = State::Idle;
    // A wait for acknowledgement ends with the count as the connection ended.
    CheckAcknowledgementsLocked(completions);
    if (m_connectTimer != 0)
        m_transport.Network().Cancel(m_connectTimer);
    m_connectTimer = 0;
    if (m_releaseTimer != 0)
        m_transport.Network().Cancel(m_releaseTimer);
    m_releaseTimer = 0;
    completions.AddAll(m_connect.TakeAll(), requestStatus);
    completions.AddAll(m_sends.TakeAll(), requestStatus);
    completions.AddAll(m_receives.TakeAll(), requestStatus);
    if (m_releaseAfterSends != nullptr)
        completions.Add(std::exchange(m_releaseAfterSends, nullptr), requestStatus);
    // A handler that ends its own connection may still read the bytes it was given: they go
    // when its indication returns.
    if (!m_indicating)
        m_received.Clear();
    m_told = 0;
    m_roomWanted = false;
}

void ConnectionObject::UpdateInterestLocked(bool again) {
    if (m_watchId == 0 || !m_socket.IsOpen())
        return;
    std::uint32_t events = 0;
    if (m_state == State::Connecting) {
        events = EPOLLOUT;
    } else if (m_state == State::Connected) {
        // Input is asked for even while a waiting sender receives: the network thread is told
        // only of what arrives while that sender does not wait. Room is asked for only while
        // a send found none, so a send that the socket takes at once changes nothing.
        if (MayReadLocked())
            events |= EPOLLIN;
        if (m_roomWanted)
            events |= EPOLLOUT;
    }
    // A socket shut in both directions reports a hang-up whatever the watch asks for, and
    // while the buffer is full no read can clear it: with nothing wanted, the watch is
    // edge-triggered so that the hang-up is told once, and an unchanged watch is not set again
    // (setting it would tell it anew). A connection's watch is edge-triggered in any case (see
    // kInputWatch).
    if (events == 0)
        events = EPOLLET;
    if (m_state == State::Connected)
        events |= EPOLLEXCLUSIVE | EPOLLET;
    if (events == m_interest && !again)
        return;
    m_interest = events;
    m_transport.Network().Modify(m_watchId, m_socket.Fd(), events);
}

void ConnectionObject::WaitIndicationsLocked(std::unique_lock<std::mutex>& guard) {
    // A handler that acts on its own connection does not wait for itself.
    m_indicationDone.wait(
        guard, [this] { return !m_indicating || m_indicator == std::this_thread::get_id(); });
}

} // namespace vsp::tdi
