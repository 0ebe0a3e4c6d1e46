#include "driver/core/onfly/onfly_control.h"

#include "driver/core/core_timer.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/onfly/onfly_commands.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/settings/destination_info.h"
#include "driver/core/settings/devnode_port_config.h"
#include "driver/core/transport/transport.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace {

// "a rate of 2057 sends nothing and succeeds": applications that set it expect no command.
constexpr std::uint32_t kBaudRateWithoutCommand = 2057;

constexpr std::size_t kRequestCapacity = 32;

} // namespace

COnFlyControl::COnFlyControl(IPortCore& port, CTransport& transport)
    : m_port(port), m_transport(transport), m_lock(CreateCoreLock()),
      m_wakeup(CreateCoreSemaphore()) {}

COnFlyControl::~COnFlyControl() {
    m_wait.Disarm();
}

bool COnFlyControl::CommandsOff() const {
    return m_port.Settings().EffectiveOnFly() == 0;
}

void COnFlyControl::DrainWakeups() {
    while (m_wakeup->Wait(0)) {
    }
}

PortStatus COnFlyControl::RoundTrip(const IpEndpoint& commandAddress, const SentRequest& request,
                                    std::span<const std::uint8_t> bytes, std::uint32_t wait,
                                    std::uint32_t& replyValue) {
    const PortStatusCodes& codes = CoreStatusCodes();
    // A command that a newer one ended while it was still sending (a round trip nested in its
    // send, below) left its wake-up behind; that wake-up must not end this round trip.
    DrainWakeups();
    PendingCommand pending;
    pending.request = request;
    m_wait.Arm(m_wakeup.get(), &m_timeoutWord, codes.timeout, wait);
    {
        CoreLockGuard guard(*m_lock);
        pending.request.sentAt = CoreTickCount();
        m_pending = &pending;
        RememberLocked(pending.request);
    }
    Send(commandAddress, bytes);
    // A send that connects first synchronises the settings on the way (the transport runs
    // SyncAll when it reports the connection), and the first of those commands ends this one
    // as every new command ends the pending one. Their round trips used the wait and the
    // wake-up in the meantime, so this one must not wait for a wake-up that was taken. Its
    // request went out behind theirs, and is remembered from now on for its reply.
    bool ended = false;
    {
        CoreLockGuard guard(*m_lock);
        ended = pending.completed;
        if (!pending.remembered) {
            pending.request.sentAt = CoreTickCount();
            pending.request.standing = Standing::Due;
            RememberLocked(pending.request);
        }
    }
    // A close with nothing to deliver ends the wait: the request has gone, and a closing port
    // tries no command again, so its reply decides nothing.
    CCloseDeadline& closing = m_port.CloseDeadline();
    if (!ended && closing.Enter(*m_wakeup))
        m_wakeup->Wait(kWaitForever);
    closing.Leave();
    m_wait.Disarm();
    {
        CoreLockGuard guard(*m_lock);
        m_pending = nullptr;
    }
    DrainWakeups();
    if (!pending.completed)
        return closing.WaitsEnded() ? codes.cancelled : codes.timeout;
    replyValue = pending.value;
    return pending.status;
}

void COnFlyControl::PostCommandRecord(std::uint32_t kind, CDestinationInfo& destination,
                                      const IpEndpoint& commandAddress, std::uint32_t command,
                                      std::int32_t value, PortStatus status) {
    auto head =
        EncodeMonitorCommand(command, static_cast<std::uint32_t>(value), status, commandAddress.ip);
    const MonitorPiece pieces[] = {{head.data(), head.size()},
                                   {destination.SwitchID.Data(), destination.SwitchID.Length()}};
    PostPortRecord(m_port, kind, pieces);
}

PortStatus COnFlyControl::SendOnFlyCommand(CDestinationInfo& destination, std::uint32_t command,
                                           std::int32_t value, std::uint32_t* replyValue) {
    const PortStatusCodes& codes = CoreStatusCodes();
    CompleteCommand(codes.success, 0);
    const char* name = OnFlyCommandName(command);
    if (value == kNoCommandValue || name == nullptr)
        return codes.invalidParameter;
    std::array<std::uint8_t, kRequestCapacity> buffer{};
    std::size_t length = Format(buffer, name, value);
    if (length == 0)
        return codes.invalidParameter;
    std::span<const std::uint8_t> bytes(buffer.data(), length);
    IpEndpoint commandAddress = m_transport.CommandAddressOf(destination);
    SentRequest request{command, value, 0, 0};
    {
        CoreLockGuard guard(*m_lock);
        request.number = ++m_commandNumber;
    }

    // A port whose close's bound has passed sends nothing more.
    const CCloseDeadline& closing = m_port.CloseDeadline();
    if (closing.Remaining() == 0)
        return codes.cancelled;
    std::uint32_t reply = 0;
    PortStatus status = codes.timeout;
    for (;;) {
        for (int attempt = 0; attempt < kCommandTries; ++attempt) {
            // A port that is closing tries once, within what is left of its close's bound.
            std::uint32_t left = closing.Remaining();
            if (attempt > 0 && closing.Active())
                break;
            status = RoundTrip(commandAddress, request, bytes, std::min(kCommandReplyTimeout, left),
                               reply);
            // Sent, and its reply no longer awaited: nothing failed, nothing is to be asked.
            if (status == codes.cancelled && closing.WaitsEnded())
                return status;
            if (status != codes.timeout)
                break;
            PostCommandRecord(MON_COMMAND_TIMEOUT, destination, commandAddress, command, value,
                              status);
        }
        bool done = status == codes.success;
        PostCommandRecord(done ? MON_COMMAND_DONE : MON_COMMAND_FAILED, destination, commandAddress,
                          command, value, status);
        if (done)
            break;
        std::uint32_t answer =
            AskUser(m_port, ASK_COMMAND_FAILED, kStyleAbortRetryIgnoreQuestion, kQuestionTimeout);
        if (answer == kAnswerRetry)
            continue;
        if (answer == kAnswerAbort || answer == kAnswerNone) {
            // The user gave up on this port's commands until it is opened again. The caller
            // hears that the command was cancelled, not that it succeeded.
            PostPortRecord(m_port, MON_COMMANDS_OFF, std::span<const std::uint8_t>());
            m_port.Settings().SetEffectiveOnFly(0);
            status = codes.cancelled;
        } else {
            status = codes.success; // ignore: go on as if it had worked
        }
        break;
    }
    if (replyValue != nullptr)
        *replyValue = reply;
    return status;
}

void COnFlyControl::CompleteCommand(PortStatus status, std::uint32_t value) {
    CoreLockGuard guard(*m_lock);
    PendingCommand* pending = std::exchange(m_pending, nullptr);
    if (pending == nullptr)
        return;
    // Its request is still being sent (this runs inside that send): it is withdrawn now and
    // remembered again once it has gone out, behind the requests sent meanwhile.
    for (std::size_t i = m_unansweredCount; i-- > 0;) {
        if (m_unanswered[i].number == pending->request.number) {
            ForgetLocked(i);
            pending->remembered = false;
            break;
        }
    }
    pending->status = status;
    pending->value = value;
    pending->completed = true;
    m_wakeup->Signal();
}

void COnFlyControl::RememberLocked(const SentRequest& request) {
    // Full: the oldest is forgotten; a reply to it would come later than most.
    if (m_unansweredCount == m_unanswered.size())
        ForgetLocked(0);
    m_unanswered[m_unansweredCount++] = request;
}

void COnFlyControl::ForgetLocked(std::size_t index) {
    std::copy(m_unanswered.begin() + static_cast<std::ptrdiff_t>(index + 1),
              m_unanswered.begin() + static_cast<std::ptrdiff_t>(m_unansweredCount),
              m_unanswered.begin() + static_cast<std::ptrdiff_t>(index));
    --m_unansweredCount;
}

void COnFlyControl::ExpireLocked() {
    std::uint32_t now = CoreTickCount();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_unansweredCount; ++i)
        if (now - m_unanswered[i].sentAt <= kLateReplyWindow)
            m_unanswered[kept++] = m_unanswered[i];
    m_unansweredCount = kept;
}

void COnFlyControl::CompletePendingLocked(const OnFlyReply& reply) {
    PendingCommand* pending = std::exchange(m_pending, nullptr);
    const SentRequest& request = pending->request;
    // A setting's reply tells whether the device server echoes values: one that carries a
    // value other than 0 says it does ("0" is what a device server with one fixed number says
    // most often), a success without the value says it does not (a refusal need not carry it).
    PortStatus status = ReplyLetterStatus(reply.letter);
    if (request.command != kCommandReadDsr && request.command != kCommandReadCts) {
        bool carried = ReplyCarriesValue(reply, request.command, request.value);
        if (carried && request.value != 0)
            m_echoesValues = true;
        else if (!carried && status == CoreStatusCodes().success)
            m_echoesValues = false;
    }
    // None of its tries waits any more: a reply to one of them could only be taken by the
    // next command.
    for (std::size_t i = 0; i < m_unansweredCount; ++i)
        if (m_unanswered[i].number == request.number)
            m_unanswered[i].standing = Standing::Answered;
    pending->status = status;
    pending->value = reply.value;
    pending->completed = true;
    m_wakeup->Signal();
}

COnFlyControl::ReplyOutcome COnFlyControl::GiveLocked(std::size_t index, const OnFlyReply& reply) {
    SentRequest answered = m_unanswered[index];
    if (m_pending != nullptr && m_pending->request.number == answered.number &&
        answered.standing != Standing::Answered) {
        // Any try of the pending command may be the one answered: a reply to an earlier try
        // of it says what a reply to the last one would.
        CompletePendingLocked(reply);
        return {};
    }
    ForgetLocked(index);
    ReplyOutcome outcome;
    // The reply of a request whose command a newer one ended is due; it has nobody to go to.
    outcome.dropped = answered.standing != Standing::Due;
    outcome.reason = kReplyLate;
    outcome.answered = answered;
    return outcome;
}

COnFlyControl::ReplyOutcome COnFlyControl::TakeReplyLocked(const OnFlyReply& reply) {
    ExpireLocked();
    auto find = [&](auto wanted) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < m_unansweredCount; ++i)
            if (wanted(m_unanswered[i]))
                return i;
        return std::nullopt;
    };
    auto carries = [&](const SentRequest& request) {
        return ReplyCarriesValue(reply, request.command, request.value);
    };
    // A value echoed tells the replies apart: only a device server known to echo is taken at
    // its word, one with a fixed number would otherwise tie every reply to the settings of 0.
    if (m_echoesValues) {
        if (auto i = find([&](const SentRequest& r) {
                return r.standing != Standing::Answered && carries(r);
            }))
            return GiveLocked(*i, reply);
        // A reply that only an answered request carries the value of is that request's late
        // or second reply, unless the command in flight is a read, whose answer may carry any
        // number.
        bool inFlightTakesAny =
            m_pending != nullptr && (m_pending->request.command == kCommandReadDsr ||
                                     m_pending->request.command == kCommandReadCts);
        if (auto i = find([&](const SentRequest& r) {
                return r.standing == Standing::Answered && carries(r);
            });
            i && !inFlightTakesAny)
            return GiveLocked(*i, reply);
    }
    // A late reply to an earlier command goes to that command, never to the one in flight.
    std::uint32_t inFlight = m_pending != nullptr ? m_pending->request.number : 0;
    if (auto i = find([&](const SentRequest& r) {
            return r.standing != Standing::Answered && r.number != inFlight;
        }))
        return GiveLocked(*i, reply);
    if (m_pending != nullptr) {
        CompletePendingLocked(reply);
        return {};
    }
    ReplyOutcome outcome;
    outcome.dropped = true;
    outcome.reason = kReplyUnexpected;
    return outcome;
}

void COnFlyControl::PostDroppedReply(const ReplyOutcome& outcome,
                                     std::span<const std::uint8_t> reply) {
    auto reason = LittleEndian32(outcome.reason);
    auto command = LittleEndian32(outcome.answered.command);
    auto value = LittleEndian32(static_cast<std::uint32_t>(outcome.answered.value));
    reply = reply.first(std::min(reply.size(), kReplyBytesRead));
    const MonitorPiece pieces[] = {{reason.data(), reason.size()},
                                   {command.data(), command.size()},
                                   {value.data(), value.size()},
                                   {reply.data(), reply.size()}};
    PostPortRecord(m_port, MON_REPLY_DROPPED, pieces);
}

void COnFlyControl::ParseOnFlyReply(std::span<const std::uint8_t> bytes) {
    if (CommandsOff())
        return;
    OnFlyReply reply;
    if (!ReadOnFlyReply(bytes, reply))
        return;
    if (!reply.IsPinReport()) {
        ReplyOutcome outcome;
        {
            CoreLockGuard guard(*m_lock);
            outcome = TakeReplyLocked(reply);
        }
        if (outcome.dropped)
            PostDroppedReply(outcome, bytes);
        return;
    }
    m_port.SetModemStatus(PinReportModemStatus(reply.value));
    auto payload = LittleEndian32(reply.value | m_pinMask.load());
    PostPortRecord(m_port, MON_PIN_REPORT, payload);
}

void COnFlyControl::OnConnected() {
    m_synchronised = false;
    if (RepliesFollowTheConnection()) {
        // What the last connection still owed never comes on this one; only the command being
        // sent as the connection was made waits on it.
        CoreLockGuard guard(*m_lock);
        std::uint32_t sending = m_pending != nullptr ? m_pending->request.number : 0;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_unansweredCount; ++i)
            if (m_unanswered[i].number == sending)
                m_unanswered[kept++] = m_unanswered[i];
        m_unansweredCount = kept;
    }
    SyncAll();
}

void COnFlyControl::SyncAll() {
    if (m_port.HoldsConfigurationHandle() || CommandsOff())
        return;
    CDestinationInfo* destination = m_transport.GetDestination();
    if (destination == nullptr)
        return;
    SerialLineState line = m_port.SerialLine();
    // Sends one command of the sequence; false when commands were switched off meanwhile.
    auto send = [&](std::uint32_t command, std::int32_t value, std::uint32_t* reply = nullptr) {
        SendOnFlyCommand(*destination, command, value, reply);
        return !CommandsOff();
    };

    if (!m_synchronised) {
        std::uint32_t dsr = 0;
        std::uint32_t cts = 0;
        if (!send(kCommandReadDsr, 0, &dsr) || !send(kCommandReadCts, 0, &cts))
            return;
        std::uint32_t modem = kModemDcd;
        if (dsr == 0)
            modem |= kModemDsr;
        if (cts == 0)
            modem |= kModemCts;
        m_port.SetModemStatus(modem);
    }
    if (!m_synchronised || line.dtr != m_lastDtr) {
        m_lastDtr = line.dtr;
        if (!send(kCommandSetDtr, LineValue(line.dtr)))
            return;
    }
    if (!m_synchronised || line.rts != m_lastRts) {
        m_lastRts = line.rts;
        if (!send(kCommandSetRts, LineValue(line.rts)))
            return;
    }
    if (!m_synchronised || line.baudRate != m_lastBaudRate) {
        m_lastBaudRate = line.baudRate;
        if (!send(kCommandBaudRate, BaudRateIndex(line.baudRate)))
            return;
    }
    if (!m_synchronised || line.parity != m_lastParity) {
        m_lastParity = line.parity;
        if (!send(kCommandParity, ParityCode(line.parity)))
            return;
    }
    if (!m_synchronised || line.wordLength != m_lastWordLength) {
        m_lastWordLength = line.wordLength;
        if (!send(kCommandDataBits, DataBitsCode(line.wordLength)))
            return;
    }
    std::int32_t flow = FlowControlValue(line.flowReplace);
    if (m_synchronised && flow == m_lastFlow)
        return;
    m_lastFlow = flow;
    if (!SendFlowControl(*destination, flow))
        return;
    m_synchronised = true;
}

bool COnFlyControl::SendFlowControl(CDestinationInfo& destination, std::int32_t flow) {
    SendOnFlyCommand(destination, kCommandFlowControl, flow);
    if (CommandsOff())
        return false;
    // Pin reports then carry the pins the device server no longer reports, as set bits above
    // the report's own.
    std::int32_t pins = flow != 0 ? kPinReportsFlowOn : kPinReportsFlowOff;
    m_pinMask.store(~static_cast<std::uint32_t>(pins) << 16);
    SendOnFlyCommand(destination, kCommandPinReports, pins);
    return !CommandsOff();
}

PortStatus COnFlyControl::SendInbandCommand(std::uint32_t ioControlCode) {
    const PortStatusCodes& codes = CoreStatusCodes();
    if (m_port.HoldsConfigurationHandle() || CommandsOff())
        return codes.success;
    CDestinationInfo* destination = m_transport.GetDestination();
    if (destination == nullptr)
        return codes.success;
    // Settings never overtake data written before them.
    FlushPendingData();
    SerialLineState line = m_port.SerialLine();
    switch (ioControlCode) {
    case kIoctlSerialSetBaudRate:
        if (line.baudRate == kBaudRateWithoutCommand)
            return codes.success;
        return SendOnFlyCommand(*destination, kCommandBaudRate, BaudRateIndex(line.baudRate));
    case kIoctlSerialSetLineControl: {
        PortStatus status = SendOnFlyCommand(*destination, kCommandParity, ParityCode(line.parity));
        if (codes.IsFailure(status))
            return status;
        return SendOnFlyCommand(*destination, kCommandDataBits, DataBitsCode(line.wordLength));
    }
    case kIoctlSerialSetDtr:
    case kIoctlSerialClrDtr:
        return SendOnFlyCommand(*destination, kCommandSetDtr,
                                LineValue(ioControlCode == kIoctlSerialSetDtr));
    case kIoctlSerialSetRts:
    case kIoctlSerialClrRts:
        return SendOnFlyCommand(*destination, kCommandSetRts,
                                LineValue(ioControlCode == kIoctlSerialSetRts));
    case kIoctlSerialSetHandflow:
        return SendOnFlyCommand(*destination, kCommandFlowControl,
                                FlowControlValue(line.flowReplace));
    default:
        return codes.invalidParameter;
    }
}

void COnFlyControl::SyncAllItem(CConnection* connection, void*) {
    if (connection != nullptr && connection->OnFlyControl() != nullptr)
        connection->OnFlyControl()->SyncAll();
}
