/*
 * Helpers that the port core's stages share. They post work items and monitor records through the
 * port object, and turn lost-byte counts and user questions into monitor traffic. Each monitor
 * call gives up quietly when the port has no monitor link.
 */
#include "driver/core/port_core.h"

#include "driver/core/monitor/monitor_link.h"
#include "driver/core/settings/devnode_port_config.h"

bool PostWorkItem(IPortCore& port, WorkFunction function, void* argument) {
    if (port.WorkList().PostWorkItem(function, argument))
        return true;
    // A failed post is not retried; the status is the only trace of the lost item.
    port.SetStatus(CoreStatusCodes().noMemory);
    return false;
}

bool PostPortRecord(IPortCore& port, std::uint32_t kind, std::span<const MonitorPiece> pieces) {
    CMonitorLink* link = port.MonitorLink();
    if (link == nullptr)
        return false;
    return link->PostRecord(port.Settings().AnsiPortName(), kind, pieces);
}

bool PostPortRecord(IPortCore& port, std::uint32_t kind, std::span<const std::uint8_t> payload) {
    MonitorPiece piece{payload.data(), payload.size()};
    return PostPortRecord(port, kind, std::span<const MonitorPiece>(&piece, 1));
}

void ReportReceiveOverrun(IPortCore& port, std::uint32_t bytesLost) {
    if (bytesLost == 0)
        return;
    port.OnReceiveOverrun(bytesLost);
    // The port counts the overrun first; the record then carries the count as a little-endian
    // 32-bit payload.
    PostPortRecord(port, MON_RECEIVE_OVERRUN, LittleEndian32(bytesLost));
}

void ReportDataNotDelivered(IPortCore& port, const UndeliveredData& lost) {
    if (!lost.Any())
        return;
    auto notSentBytes = LittleEndian32(lost.notSent);
    auto unconfirmedBytes = LittleEndian32(lost.unconfirmed);
    auto resetBytes = LittleEndian32(lost.resetByPeer);
    auto givenUpBytes = LittleEndian32(lost.givenUp);
    // The record's payload is four little-endian 32-bit counts in this order: not sent,
    // unconfirmed, reset by the peer, given up. The pieces point into the locals above, which live
    // until the post returns.
    const MonitorPiece pieces[] = {{notSentBytes.data(), notSentBytes.size()},
                                   {unconfirmedBytes.data(), unconfirmedBytes.size()},
                                   {resetBytes.data(), resetBytes.size()},
                                   {givenUpBytes.data(), givenUpBytes.size()}};
    PostPortRecord(port, MON_DATA_NOT_DELIVERED, pieces);
    port.LogDataNotDelivered(lost);
}

std::uint32_t AskUser(IPortCore& port, std::uint32_t code, std::uint32_t style,
                      std::uint32_t timeout) {
    // Both checks come before the monitor link is looked up, so a port that discards automatically
    // or is closing never waits on a question.
    if (port.Settings().AutoDiscard() != 0 || port.CloseDeadline().Active())
        return kAnswerNone;
    CMonitorLink* link = port.MonitorLink();
    if (link == nullptr)
        return kAnswerNone;
    return link->Ask(port.Settings().AnsiPortName(), code, style, timeout);
}
