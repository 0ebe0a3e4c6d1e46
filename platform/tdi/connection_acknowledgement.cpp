// What a connection's peer has not acknowledged of what it was sent: asked now
// (TDI_QUERY_UNACKNOWLEDGED_INFO), or waited for until it falls below a bound
// (TDI_QUERY_UNACKNOWLEDGED_BELOW). The OS tells of no acknowledgement, so while a request
// waits, the network thread looks at the socket's count, and whenever the connection has an
// event (what arrives carries the peer's acknowledgements); the connection's end completes
// every wait with the count as it ended. A peer on a fast link acknowledges within
// microseconds what it reads, so the first look comes 50 us after the wait began, and each
// look that finds a wait still waiting doubles the time to the next, up to a millisecond: a
// sender waits little longer than its peer takes to read, and a peer that stopped reading costs
// a look a millisecond.

#include "platform/tdi/objects.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace vsp::tdi {

static_assert(TDI_QUERY_UNACKNOWLEDGED_INFO != TDI_QUERY_ADAPTER_STATUS &&
                  TDI_QUERY_UNACKNOWLEDGED_BELOW != TDI_QUERY_ADAPTER_STATUS &&
                  TDI_QUERY_UNACKNOWLEDGED_INFO != TDI_QUERY_ADDRESS_INFO &&
                  TDI_QUERY_UNACKNOWLEDGED_BELOW != TDI_QUERY_ADDRESS_INFO,
              "the platform's own queries must not take a value another query has");

namespace {

// The times between looks at the socket's count, in real time (100-ns units).
constexpr std::int64_t kFirstAcknowledgementLook = 500;   // 50 us
constexpr std::int64_t kLongestAcknowledgementLook = 10'000; // a millisecond

ULONG BoundOf(IRP* irp) {
    IrpBuffer buffer = BufferOf(irp, sizeof(TDI_UNACKNOWLEDGED_INFO));
    TDI_UNACKNOWLEDGED_INFO info{};
    RtlCopyMemory(&info, buffer.data, sizeof info);
    return info.Unacknowledged;
}

void Answer(IRP* irp, ULONG unacknowledged, Completions& completions) {
    IrpBuffer buffer = BufferOf(irp, sizeof(TDI_UNACKNOWLEDGED_INFO));
    TDI_UNACKNOWLEDGED_INFO info{unacknowledged};
    RtlCopyMemory(buffer.data, &info, sizeof info);
    completions.Add(irp, STATUS_SUCCESS, sizeof info);
}

} // namespace

NTSTATUS ConnectionObject::QueryInformation(IRP* irp, IO_STACK_LOCATION* stack) {
    IrpBuffer buffer = BufferOf(irp, sizeof(TDI_UNACKNOWLEDGED_INFO));
    if (buffer.length < sizeof(TDI_UNACKNOWLEDGED_INFO))
        return CompleteNow(irp, STATUS_BUFFER_TOO_SMALL);
    const bool wait = TdiRequestParameters<TDI_REQUEST_KERNEL_QUERY_INFORMATION>(stack)->QueryType ==
                      TDI_QUERY_UNACKNOWLEDGED_BELOW;
    Completions completions;
    std::lock_guard guard(m_lock);
    ULONG unacknowledged = UnacknowledgedLocked();
    if (!wait || m_state != State::Connected || unacknowledged < BoundOf(irp)) {
        Answer(irp, unacknowledged, completions);
        return STATUS_SUCCESS;
    }
    if (!m_acknowledgementWaits.Add(irp)) {
        completions.Add(irp, STATUS_CANCELLED);
        return STATUS_CANCELLED;
    }
    CheckAcknowledgementsLocked(completions);
    return STATUS_PENDING;
}

ULONG ConnectionObject::UnacknowledgedLocked() {
    if (m_state != State::Connected || !m_socket.IsOpen())
        return m_unacknowledgedAtEnd;
    // The socket's count: what it was given and the peer has not acknowledged, with our FIN
    // when it went out and is not acknowledged yet.
    long inSocket = std::max(m_socket.Unacknowledged(), 0L);
    if (m_localClosed && inSocket > 0)
        --inSocket;
    std::uint64_t total = static_cast<std::uint64_t>(inSocket);
    // Sends still queued for room in the socket: the first perhaps partly written.
    m_sends.ForEach([&](IRP* irp) {
        total += TdiRequestParameters<TDI_REQUEST_KERNEL_SEND>(IoGetCurrentIrpStackLocation(irp))
                     ->SendLength;
    });
    total -= std::min<std::uint64_t>(total, m_sentOfFirst);
    return static_cast<ULONG>(std::min<std::uint64_t>(total, ULONG_MAX));
}

void ConnectionObject::CheckAcknowledgementsLocked(Completions& completions) {
    if (m_acknowledgementWaits.Empty())
        return;
    const bool over = m_state != State::Connected || !m_socket.IsOpen();
    ULONG unacknowledged = UnacknowledgedLocked();
    std::vector<IRP*> waits = m_acknowledgementWaits.TakeAll();
    for (IRP* irp : waits) {
        if (over || unacknowledged < BoundOf(irp))
            Answer(irp, unacknowledged, completions);
        else if (!m_acknowledgementWaits.Add(irp))
            completions.Add(irp, STATUS_CANCELLED);
    }
    if (over || m_acknowledgementWaits.Empty()) {
        if (m_acknowledgementTimer != 0)
            m_transport.Network().Cancel(m_acknowledgementTimer);
        m_acknowledgementTimer = 0;
        m_acknowledgementLook = kFirstAcknowledgementLook;
        return;
    }
    if (m_acknowledgementTimer != 0)
        return;
    const Clock& clock = Kernel::Get().GetClock();
    m_acknowledgementLook = std::clamp(m_acknowledgementLook, kFirstAcknowledgementLook,
                                       kLongestAcknowledgementLook);
    auto step = static_cast<std::int64_t>(static_cast<double>(m_acknowledgementLook) * clock.Scale());
    m_acknowledgementLook *= 2;
    m_acknowledgementTimer = m_transport.Network().ScheduleAt(
        clock.Now() + std::max<std::int64_t>(step, 1),
        [weak = weak_from_this(), attempt = m_attempt] {
            if (auto self = weak.lock())
                std::static_pointer_cast<ConnectionObject>(self)->AcknowledgementTimer(attempt);
        });
}

void ConnectionObject::AcknowledgementTimer(std::uint64_t attempt) {
    Completions completions;
    std::lock_guard guard(m_lock);
    if (m_attempt != attempt)
        return;
    m_acknowledgementTimer = 0;
    CheckAcknowledgementsLocked(completions);
}

} // namespace vsp::tdi
