// Transport addresses: the bound port, the event handlers a client installs on it, and its
// cleanup. Datagrams are in address_datagram.cpp, incoming connections in address_listen.cpp.

#include "platform/tdi/objects.h"

#include "platform/kernel/kernel.h"

#include <sys/epoll.h>

namespace vsp::tdi {

namespace {
// Ports the system picks are tried this often before the open gives up on finding one that no
// other transport address of the machine holds.
constexpr int kPortAttempts = 8;
// The network thread's watch for datagrams: exclusive, so that the watch of a waiting sender
// made before it takes what arrives while the sender waits (address_lending.cpp).
constexpr std::uint32_t kDatagramWatch = EPOLLIN | EPOLLEXCLUSIVE;
// Indications the calling thread is running (the network thread's, or a waiting sender's that
// receives for its address or connection).
thread_local int t_indications = 0;

// A thread that changes handlers from inside an indication does not wait for the indications
// that are running: its own is one of them.
bool MayWaitForIndications(Transport& transport) {
    return t_indications == 0 && !transport.Network().IsCurrentThread();
}
} // namespace

AddressObject::AddressObject(Transport& transport, Protocol protocol)
    : TdiObject(transport, TDI_TRANSPORT_ADDRESS_FILE), m_protocol(protocol) {}

AddressObject::~AddressObject() {
    if (m_watchId != 0)
        m_transport.Network().Unwatch(m_watchId, m_socket.Fd());
    if (m_portReserved)
        m_transport.ReleasePort(m_protocol, m_local.port);
}

NTSTATUS AddressObject::Open(const net::Endpoint& local) {
    net::Kind kind = m_protocol == Protocol::Tcp ? net::Kind::Tcp : net::Kind::Udp;
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        int error = 0;
        net::Socket socket = net::Socket::Open(kind, net::Blocking::No, &error);
        if (!socket.IsOpen())
            return StatusOfError(error);
        if (kind == net::Kind::Tcp) {
            // The connections of the address bind the same port (the transport keeps ports
            // unique among its addresses itself).
            socket.SetReuseAddress(true);
            socket.SetReusePort(true);
        } else {
            // A UDP port is the address's alone. Shared (SO_REUSEADDR), the host could give a
            // free-port bind a port that another process's shared socket holds, or let such a
            // socket bind this one's port later; either way the datagrams for the port all go
            // to the newer socket, and the address stops receiving without any error.
            socket.SetBroadcast(true);
        }
        error = socket.Bind(m_transport.Policy(), local);
        if (error != 0)
            return socket.LastRefusal().empty() ? StatusOfError(error) : STATUS_INVALID_ADDRESS;
        net::Endpoint bound;
        if ((error = socket.LocalEndpoint(&bound)) != 0)
            return StatusOfError(error);
        if (!m_transport.ReservePort(m_protocol, bound.port)) {
            if (local.port != 0)
                return STATUS_ADDRESS_ALREADY_EXISTS;
            continue;
        }
        std::lock_guard guard(m_lock);
        m_portReserved = true;
        m_local = bound;
        m_socket = std::move(socket);
        if (m_protocol == Protocol::Udp) {
            m_watchId = m_transport.Network().Watch(
                m_socket.Fd(), kDatagramWatch,
                std::static_pointer_cast<AddressObject>(shared_from_this()));
            if (m_watchId == 0)
                return STATUS_INSUFFICIENT_RESOURCES;
        }
        return STATUS_SUCCESS;
    }
    return STATUS_ADDRESS_ALREADY_EXISTS;
}

net::Endpoint AddressObject::Local() const {
    std::lock_guard guard(m_lock);
    return m_local;
}

bool AddressObject::IsClosed() const {
    std::lock_guard guard(m_lock);
    return m_closed;
}

NTSTATUS AddressObject::Dispatch(IRP* irp, IO_STACK_LOCATION* stack) {
    switch (stack->MinorFunction) {
    case TDI_SET_EVENT_HANDLER:
        return SetEventHandler(irp, stack);
    case TDI_SEND_DATAGRAM:
        return SendDatagram(irp);
    case TDI_QUERY_INFORMATION:
        return QueryInformation(irp, stack);
    case TDI_RECEIVE_DATAGRAM:
        // Datagrams reach clients through the receive-datagram event only.
        return CompleteNow(irp, STATUS_NOT_SUPPORTED);
    default:
        return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS AddressObject::SetEventHandler(IRP* irp, IO_STACK_LOCATION* stack) {
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_SET_EVENT>(stack);
    LONG type = parameters->EventType;
    if (type < 0 || type >= TDI_EVENT_COUNT)
        return CompleteNow(irp, STATUS_INVALID_PARAMETER);
    if (parameters->EventHandler != nullptr && IsClosed())
        return CompleteNow(irp, STATUS_INVALID_HANDLE);
    {
        std::unique_lock guard(m_handlerLock);
        m_handlers[type] = {parameters->EventHandler, parameters->EventHandler != nullptr
                                                          ? parameters->EventContext
                                                          : nullptr};
        // An indication of the handler that was replaced may still run: once this request
        // completes, its context is the client's to free. A handler that changes handlers
        // from inside an indication does not wait for itself.
        if (MayWaitForIndications(m_transport))
            m_handlerIdle.wait(guard, [&] { return m_running[type] == 0; });
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (type == TDI_EVENT_CONNECT && parameters->EventHandler != nullptr &&
        m_protocol == Protocol::Tcp)
        status = StartListening();
    return CompleteNow(irp, status);
}

bool AddressObject::BeginIndication(LONG type, Handler* handler) {
    std::lock_guard guard(m_handlerLock);
    if (m_handlers[type].routine == nullptr)
        return false;
    *handler = m_handlers[type];
    m_running[type]++;
    t_indications++;
    return true;
}

void AddressObject::EndIndication(LONG type) {
    t_indications--;
    std::lock_guard guard(m_handlerLock);
    m_running[type]--;
    m_handlerIdle.notify_all();
}

void AddressObject::ClearHandlers() {
    std::unique_lock guard(m_handlerLock);
    m_handlers.fill({});
    if (MayWaitForIndications(m_transport))
        m_handlerIdle.wait(guard, [this] {
            for (int running : m_running)
                if (running != 0)
                    return false;
            return true;
        });
}

NTSTATUS AddressObject::QueryInformation(IRP* irp, IO_STACK_LOCATION* stack) {
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_QUERY_INFORMATION>(stack);
    if (parameters->QueryType != TDI_QUERY_ADDRESS_INFO)
        return CompleteNow(irp, STATUS_NOT_IMPLEMENTED);
    IrpBuffer buffer = BufferOf(irp, sizeof(TDI_ADDRESS_INFO));
    if (buffer.length < sizeof(TDI_ADDRESS_INFO))
        return CompleteNow(irp, STATUS_BUFFER_TOO_SMALL);
    TDI_ADDRESS_INFO info{};
    info.ActivityCount = 1;
    info.Address = TransportAddressOf(Local());
    RtlCopyMemory(buffer.data, &info, sizeof info);
    return CompleteNow(irp, STATUS_SUCCESS, sizeof info);
}

void AddressObject::Cleanup() {
    ClearHandlers();
    Completions completions;
    std::unique_lock guard(m_lock);
    m_closed = true;
    if (m_watchId != 0)
        m_transport.Network().Unwatch(m_watchId, m_socket.Fd());
    m_watchId = 0;
    m_listening = false;
    SendLenderAwayLocked(guard);
    guard.unlock();
    // No indication runs any more (the handlers are gone), so a receiver that holds its lock
    // is only taking a datagram to drop it.
    std::scoped_lock both(m_lock, m_receiveLock);
    // Datagrams gathered by a request that is not done yet were sent, as far as their senders
    // know: they leave now. Those waiting for room in the socket are cancelled.
    if (!m_roomWanted)
        FlushDatagrams(completions);
    m_socket.Close();
    if (m_portReserved)
        m_transport.ReleasePort(m_protocol, m_local.port);
    m_portReserved = false;
    completions.AddAll(m_datagrams.TakeAll(), STATUS_CANCELLED);
}

void AddressObject::Close() {
    if (!IsClosed())
        Cleanup();
}

void AddressObject::OnReady(std::uint64_t watchId, std::uint32_t events) {
    if (m_protocol == Protocol::Tcp) {
        AcceptConnections();
        return;
    }
    if ((events & EPOLLOUT) != 0) {
        Completions completions;
        std::lock_guard guard(m_lock);
        SendQueuedLocked(completions);
    }
    if ((events & ~EPOLLOUT) != 0)
        ReceiveDatagrams();
}

void AddressObject::UpdateInterestLocked() {
    if (m_watchId == 0)
        return;
    std::uint32_t events = kDatagramWatch;
    if (m_roomWanted)
        events |= EPOLLOUT;
    m_transport.Network().Modify(m_watchId, m_socket.Fd(), events);
}

} // namespace vsp::tdi
