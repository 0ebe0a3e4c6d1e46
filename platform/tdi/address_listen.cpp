// Incoming TCP connections on a transport address: the address listens once a connect handler
// is installed; each connection is offered to that handler, which accepts it into one of the
// address's endpoints with an accept request, or refuses it (the peer gets a reset).

#include "platform/tdi/objects.h"

#include <sys/epoll.h>

namespace vsp::tdi {

namespace {
constexpr int kBacklog = 16;
constexpr int kAcceptsPerWake = 16;
} // namespace

NTSTATUS AddressObject::StartListening() {
    std::lock_guard guard(m_lock);
    if (m_closed)
        return STATUS_INVALID_HANDLE;
    if (m_listening)
        return STATUS_SUCCESS;
    int error = m_socket.Listen(kBacklog);
    if (error != 0)
        return StatusOfError(error);
    m_watchId = m_transport.Network().Watch(
        m_socket.Fd(), EPOLLIN, std::static_pointer_cast<AddressObject>(shared_from_this()));
    if (m_watchId == 0)
        return STATUS_INSUFFICIENT_RESOURCES;
    m_listening = true;
    return STATUS_SUCCESS;
}

void AddressObject::AcceptConnections() {
    for (int count = 0; count < kAcceptsPerWake; ++count) {
        net::Socket accepted;
        net::Endpoint peer;
        {
            std::lock_guard guard(m_lock);
            if (m_closed || !m_listening)
                return;
            int error = 0;
            accepted = m_socket.Accept(net::Blocking::No, &peer, &error);
        }
        if (!accepted.IsOpen())
            return;
        OfferConnection(std::move(accepted), peer);
    }
}

void AddressObject::OfferConnection(net::Socket socket, const net::Endpoint& peer) {
    Handler handler;
    if (!BeginIndication(TDI_EVENT_CONNECT, &handler)) {
        socket.Abort();
        return;
    }
    TA_IP_ADDRESS remote = TransportAddressOf(peer);
    CONNECTION_CONTEXT connectionContext = nullptr;
    IRP* acceptIrp = nullptr;
    NTSTATUS status = reinterpret_cast<PTDI_IND_CONNECT>(handler.routine)(
        handler.context, sizeof remote, &remote, 0, nullptr, 0, nullptr, &connectionContext,
        &acceptIrp);
    EndIndication(TDI_EVENT_CONNECT);
    if (status != STATUS_MORE_PROCESSING_REQUIRED || acceptIrp == nullptr) {
        socket.Abort();
        return;
    }
    // The client set the accept request's stack location up and moved to it.
    bool accepted = false;
    if (acceptIrp->CurrentLocation <= acceptIrp->StackCount) {
        IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(acceptIrp);
        auto endpoint =
            std::dynamic_pointer_cast<ConnectionObject>(m_transport.Find(stack->FileObject));
        if (stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL &&
            stack->MinorFunction == TDI_ACCEPT && endpoint &&
            endpoint->TakeAccepted(this, socket, peer)) {
            auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_ACCEPT>(stack);
            FillRemoteAddress(parameters->ReturnConnectionInformation, peer);
            accepted = true;
        }
    }
    if (!accepted)
        socket.Abort();
    CompleteNow(acceptIrp, accepted ? STATUS_SUCCESS : STATUS_INVALID_CONNECTION);
}

} // namespace vsp::tdi
