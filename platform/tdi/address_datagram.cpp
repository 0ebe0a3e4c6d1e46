// UDP on a transport address: TDI_SEND_DATAGRAM through the network policy, and receive-datagram
// indications of every datagram that arrives, whole, empty ones included.

#include "platform/tdi/objects.h"

#include <algorithm>
#include <cerrno>

namespace vsp::tdi {

namespace {
constexpr size_t kLargestDatagram = 65536;
// Datagrams indicated per wake-up, so that one busy address cannot hold the thread.
constexpr int kDatagramsPerWake = 64;

bool DestinationOf(IRP* irp, net::Endpoint* destination) {
    auto* parameters =
        TdiRequestParameters<TDI_REQUEST_KERNEL_SENDDG>(IoGetCurrentIrpStackLocation(irp));
    TDI_CONNECTION_INFORMATION* information = parameters->SendDatagramInformation;
    return information != nullptr &&
           ParseTransportAddress(information->RemoteAddress, information->RemoteAddressLength,
                                 destination);
}
} // namespace

NTSTATUS AddressObject::SendDatagram(IRP* irp) {
    if (m_protocol != Protocol::Udp)
        return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST);
    NTSTATUS status = STATUS_PENDING;
    ULONG sent = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            status = STATUS_INVALID_HANDLE;
        else if (m_datagrams.Empty()) // datagrams leave in the order they were sent
            status = TrySendDatagram(irp, &sent);
        if (status == STATUS_SUCCESS)
            RememberSender();
        if (status == STATUS_PENDING) {
            if (m_datagrams.Add(irp)) {
                UpdateInterestLocked();
                return STATUS_PENDING;
            }
            status = STATUS_CANCELLED;
        }
    }
    return CompleteNow(irp, status, sent);
}

// Sends the datagram of `irp` now: its final status, or STATUS_PENDING when the socket has no
// room yet.
NTSTATUS AddressObject::TrySendDatagram(IRP* irp, ULONG* sent) {
    net::Endpoint destination;
    if (!DestinationOf(irp, &destination))
        return STATUS_INVALID_ADDRESS;
    auto* parameters =
        TdiRequestParameters<TDI_REQUEST_KERNEL_SENDDG>(IoGetCurrentIrpStackLocation(irp));
    IrpBuffer buffer = BufferOf(irp, parameters->SendLength);
    if (buffer.length < parameters->SendLength)
        return STATUS_INVALID_PARAMETER;
    static UCHAR empty;
    long result = m_socket.SendTo(m_transport.Policy(), buffer.data ? buffer.data : &empty,
                                  buffer.length, destination);
    if (result == -EAGAIN || result == -EWOULDBLOCK)
        return STATUS_PENDING;
    if (result < 0)
        return StatusOfError(static_cast<int>(result));
    *sent = buffer.length;
    return STATUS_SUCCESS;
}

void AddressObject::FlushDatagrams(Completions& completions) {
    while (IRP* irp = m_datagrams.TakeFront()) {
        ULONG sent = 0;
        NTSTATUS status = TrySendDatagram(irp, &sent);
        if (status == STATUS_PENDING) {
            if (!m_datagrams.AddFront(irp))
                completions.Add(irp, STATUS_CANCELLED);
            return;
        }
        completions.Add(irp, status, sent);
    }
}

void AddressObject::ReceiveDatagrams() {
    // The network thread, or a sender that waits for its answer; one at a time.
    static thread_local std::vector<UCHAR> buffer(kLargestDatagram);
    std::lock_guard receiving(m_receiveLock);
    for (int count = 0; count < kDatagramsPerWake; ++count) {
        if (!m_socket.IsOpen())
            return;
        net::Endpoint source;
        bool truncated = false;
        long received = m_socket.ReceiveFrom(buffer.data(), buffer.size(), &source, &truncated);
        if (received == -EAGAIN || received == -EWOULDBLOCK)
            return;
        // Other errors (an ICMP report on the socket) lose nothing that could be indicated.
        if (received >= 0)
            IndicateDatagram(source, buffer.data(), static_cast<ULONG>(received));
    }
}

void AddressObject::IndicateDatagram(const net::Endpoint& source, UCHAR* data, ULONG length) {
    Handler handler;
    if (!BeginIndication(TDI_EVENT_RECEIVE_DATAGRAM, &handler))
        return; // nobody listens: the datagram is dropped, as the platform's transport does
    TA_IP_ADDRESS sourceAddress = TransportAddressOf(source);
    ULONG taken = 0;
    IRP* irp = nullptr;
    NTSTATUS status = reinterpret_cast<PTDI_IND_RECEIVE_DATAGRAM>(handler.routine)(
        handler.context, sizeof sourceAddress, &sourceAddress, 0, nullptr,
        TDI_RECEIVE_ENTIRE_MESSAGE, length, length, &taken, data, &irp);
    EndIndication(TDI_EVENT_RECEIVE_DATAGRAM);
    if (status != STATUS_MORE_PROCESSING_REQUIRED || irp == nullptr)
        return;
    // The client took the rest into a receive-datagram request of its own.
    taken = std::min(taken, length);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    auto* parameters = TdiRequestParameters<TDI_REQUEST_KERNEL_RECEIVEDG>(stack);
    IrpBuffer target = BufferOf(irp, parameters->ReceiveLength);
    ULONG copied = std::min(target.length, length - taken);
    if (copied != 0)
        RtlCopyMemory(target.data, data + taken, copied);
    FillRemoteAddress(parameters->ReturnDatagramInformation, source);
    CompleteNow(irp, copied < length - taken ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS, copied);
}

} // namespace vsp::tdi
