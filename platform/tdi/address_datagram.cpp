// UDP on a transport address: TDI_SEND_DATAGRAM through the network policy, and receive-datagram
// indications of every datagram that arrives, whole, empty ones included.

#include "platform/tdi/objects.h"

#include "platform/kernel/gathered_work.h"
#include "platform/kernel/irql.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace vsp::tdi {

namespace {
constexpr size_t kLargestDatagram = 65536;

// The datagram a send request carries: STATUS_SUCCESS, or why the request is malformed.
NTSTATUS DatagramOf(IRP* irp, net::OutgoingDatagram* datagram) {
    auto* parameters =
        TdiRequestParameters<TDI_REQUEST_KERNEL_SENDDG>(IoGetCurrentIrpStackLocation(irp));
    TDI_CONNECTION_INFORMATION* information = parameters->SendDatagramInformation;
    if (information == nullptr ||
        !ParseTransportAddress(information->RemoteAddress, information->RemoteAddressLength,
                               &datagram->destination))
        return STATUS_INVALID_ADDRESS;
    IrpBuffer buffer = BufferOf(irp, parameters->SendLength);
    if (buffer.length < parameters->SendLength)
        return STATUS_INVALID_PARAMETER;
    static UCHAR empty;
    datagram->data = buffer.data ? buffer.data : &empty;
    datagram->length = buffer.length;
    return STATUS_SUCCESS;
}
} // namespace

NTSTATUS AddressObject::SendDatagram(IRP* irp) {
    if (m_protocol != Protocol::Udp)
        return CompleteNow(irp, STATUS_INVALID_DEVICE_REQUEST);
    // A request of an application gathers the datagrams it sends: they leave together when its
    // thread is done with them. Sent from DISPATCH_LEVEL, a datagram goes at once, as the
    // sender may not wait for room that gathered datagrams hold.
    const bool gather = IsGathering() && KeGetCurrentIrql() < DISPATCH_LEVEL;
    NTSTATUS status = STATUS_PENDING;
    ULONG sent = 0;
    Completions completions;
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            status = STATUS_INVALID_HANDLE;
        else if (!gather && m_datagrams.Empty()) // datagrams leave in the order they were sent
            status = TrySendDatagram(irp, &sent);
        if (status == STATUS_SUCCESS)
            RememberSender();
        if (status == STATUS_PENDING) {
            if (!m_datagrams.Add(irp))
                status = STATUS_CANCELLED;
            else if (!gather && !m_roomWanted)
                // After what other requests gathered; or the socket had no room just now, and
                // the network thread is to watch for it.
                SendQueuedLocked(completions);
        }
    }
    if (status != STATUS_PENDING)
        return CompleteNow(irp, status, sent);
    if (gather)
        Gather();
    return STATUS_PENDING;
}

// Sends the datagram of `irp` now: its final status, or STATUS_PENDING when the socket has no
// room yet.
NTSTATUS AddressObject::TrySendDatagram(IRP* irp, ULONG* sent) {
    net::OutgoingDatagram datagram;
    NTSTATUS status = DatagramOf(irp, &datagram);
    if (status != STATUS_SUCCESS)
        return status;
    long result =
        m_socket.SendTo(m_transport.Policy(), datagram.data, datagram.length, datagram.destination);
    if (result == -EAGAIN || result == -EWOULDBLOCK)
        return STATUS_PENDING;
    if (result < 0)
        return StatusOfError(static_cast<int>(result));
    *sent = static_cast<ULONG>(datagram.length);
    return STATUS_SUCCESS;
}

// The datagram of `irp` when it is well formed and goes to its destination as it is; false
// when TrySendDatagram is to find out what becomes of it.
bool AddressObject::DirectDatagramOf(IRP* irp, net::OutgoingDatagram* datagram) {
    return DatagramOf(irp, datagram) == STATUS_SUCCESS &&
           m_transport.Policy().ReachesDirectly(datagram->destination);
}

bool AddressObject::SendQueuedLocked(Completions& completions) {
    bool sentAny = FlushDatagrams(completions);
    // What is left waits for room in the socket.
    bool roomWanted = !m_datagrams.Empty();
    if (roomWanted != m_roomWanted) {
        m_roomWanted = roomWanted;
        UpdateInterestLocked();
    }
    return sentAny;
}

// Sends the queued datagrams in order, as many in one system call as can go together, until
// none is left or the socket has no room (the rest stay queued, in their order).
bool AddressObject::FlushDatagrams(Completions& completions) {
    constexpr std::size_t kAtOnce = net::Socket::kMostSentAtOnce;
    std::array<IRP*, kAtOnce> irps;
    std::array<net::OutgoingDatagram, kAtOnce> datagrams;
    bool sentAny = false;
    for (;;) {
        std::size_t taken = m_datagrams.TakeFront(irps.data(), kAtOnce);
        if (taken == 0)
            return sentAny;
        std::size_t next = 0;
        while (next < taken) {
            std::size_t run = 0;
            while (next + run < taken && DirectDatagramOf(irps[next + run], &datagrams[run]))
                ++run;
            long result;
            if (run == 0) {
                // A malformed request, or a broadcast that the policy routes: one at a time.
                ULONG sent = 0;
                NTSTATUS status = TrySendDatagram(irps[next], &sent);
                if (status != STATUS_PENDING) {
                    completions.Add(irps[next++], status, sent);
                    sentAny = sentAny || status == STATUS_SUCCESS;
                    continue;
                }
                result = -EAGAIN;
            } else {
                result = m_socket.SendMany(datagrams.data(), run);
                if (result == 0) // never for a batch that is not empty; taken as no room
                    result = -EAGAIN;
            }
            if (result == -EAGAIN || result == -EWOULDBLOCK) {
                for (std::size_t i = taken; i-- > next;)
                    if (!m_datagrams.AddFront(irps[i]))
                        completions.Add(irps[i], STATUS_CANCELLED);
                return sentAny;
            }
            if (result < 0) {
                completions.Add(irps[next++], StatusOfError(static_cast<int>(result)));
                continue;
            }
            // A short count: the next call sends on, or finds out what stopped it.
            for (long i = 0; i < result; ++i)
                completions.Add(irps[next + i], STATUS_SUCCESS, datagrams[i].length);
            next += static_cast<std::size_t>(result);
            sentAny = sentAny || result > 0;
        }
    }
}

void AddressObject::SendGathered() {
    Completions completions;
    std::lock_guard guard(m_lock);
    // Once closed, the cleanup completes them; while the socket has no room, the network
    // thread sends them.
    if (m_closed || m_roomWanted)
        return;
    if (SendQueuedLocked(completions))
        RememberSender();
}

bool AddressObject::ReceiveDatagrams(int most) {
    // The network thread, or a sender that waits for its answer; one at a time. Two at a call:
    // a call that brings one has also found that no more were there, so a lone answer costs
    // one system call.
    constexpr std::size_t kAtOnce = 2;
    static thread_local std::vector<UCHAR> buffers(kAtOnce * kLargestDatagram);
    std::array<net::IncomingDatagram, kAtOnce> datagrams;
    for (std::size_t i = 0; i < kAtOnce; ++i)
        datagrams[i] = {buffers.data() + i * kLargestDatagram, kLargestDatagram};
    std::lock_guard receiving(m_receiveLock);
    for (int count = 0; count < most;) {
        if (!m_socket.IsOpen())
            return true;
        long received = m_socket.ReceiveMany(datagrams.data(), kAtOnce);
        if (received == -EAGAIN || received == -EWOULDBLOCK)
            return true;
        // Other errors (an ICMP report on the socket) lose nothing that could be indicated.
        if (received < 0) {
            ++count;
            continue;
        }
        for (long i = 0; i < received; ++i)
            IndicateDatagram(datagrams[i].source, static_cast<UCHAR*>(datagrams[i].buffer),
                             static_cast<ULONG>(datagrams[i].length));
        if (static_cast<std::size_t>(received) < kAtOnce)
            return true;
        count += static_cast<int>(received);
    }
    return false;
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
