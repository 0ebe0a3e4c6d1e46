#pragma once
// The on-the-fly command control of a port: it forwards the port's serial settings (baud
// rate, line control, flow control, DTR and RTS) to the device server as "P" commands, reads
// the device server's DSR and CTS inputs, and takes its replies and pin reports. The
// out-of-band form sends over UDP to the device server's command port, the in-band form inside
// the data stream; this base holds what both share: one command round trip at a time with its
// tries and question, the reply path, and the settings synchronisation.
//
// A reply must answer a request of the pending command, and the device servers' replies carry
// no command name: a status letter and a number, which some device servers make the value now
// in force ("PBR3" -> "A3"), others one fixed number ("A0"), others leave out ("A"). So the
// control remembers the requests it sent that have had no answer yet, oldest first, and gives
// each reply by these rules (TakeReplyLocked):
// - When the device server has been seen to echo the values of settings, a reply that carries
//   the value of a request still waiting answers that one (the oldest such); one that carries
//   the value of a request whose command already has its answer is that request's late or
//   second reply, and is dropped (unless a read is in flight: its answer may carry any
//   number).
// - Otherwise a reply answers the oldest request of another command that is still waiting (a
//   late reply to an earlier command: dropped, never taken for the command now waiting), and
//   else the command in flight. A reply that answers nothing sent is dropped too; both are
//   noted in the monitor (MON_REPLY_DROPPED).
// Once a command has its answer none of its tries waits any more: a lost datagram costs its
// command one retry and nothing else. A request waits for a late reply for kLateReplyWindow
// after it was sent, and at most kRememberedRequests of them; a reply later than that is taken
// as new. Whether the device server echoes is learnt from the replies that complete settings:
// one that carries a value other than 0 says it does, a success without the value says it does
// not.
//
// While the port is closing (CCloseDeadline), a command is tried once, waits no longer than the
// deadline and asks nobody; once the deadline has passed no command is sent. A close with
// nothing to deliver waits for no reply: the command in flight and the ones queued behind it
// end without a record of failure (they went out; their replies decide nothing any more).
//
// Concurrency: commands run only in the port's worker, one at a time; the sender waits for
// the reply or the 3000 ms time-out. Replies arrive in network indications and reach the
// sender only under m_lock, which guards the pending command, the command number and the
// remembered requests; the reply signals the sender's semaphore while holding it, so once the
// sender has withdrawn its pending command no reply can touch it. The last-sent values and the
// synchronised flag belong to the worker; the pin mask is read by indications (atomic).

#include "driver/core/core_sync.h"
#include "driver/core/ip_endpoint.h"
#include "driver/core/onfly/onfly_channel.h"
#include "driver/core/onfly/onfly_commands.h"
#include "driver/core/port_core.h"
#include "driver/core/status_codes.h"
#include "driver/core/worker/timed_wait.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class CConnection;
class CTransport;
struct CDestinationInfo;

// How long a command waits for its reply, and how often it is tried before the user is asked.
constexpr std::uint32_t kCommandReplyTimeout = 3000;
constexpr int kCommandTries = 3;
// How long a request waits for a late reply: as long as its command may take with all tries,
// and one reply time more, so that the first try of a command that failed still waits while
// the next command starts.
constexpr std::uint32_t kLateReplyWindow = (kCommandTries + 1) * kCommandReplyTimeout;
// Unanswered requests remembered at most (three tries of a few commands).
constexpr std::size_t kRememberedRequests = 8;

// The serial I/O-control codes whose in-band setting requests the worker runs.
constexpr std::uint32_t kIoctlSerialSetBaudRate = 0x001B0004;
constexpr std::uint32_t kIoctlSerialSetLineControl = 0x001B000C;
constexpr std::uint32_t kIoctlSerialSetDtr = 0x001B0024;
constexpr std::uint32_t kIoctlSerialClrDtr = 0x001B0028;
constexpr std::uint32_t kIoctlSerialSetRts = 0x001B0030;
constexpr std::uint32_t kIoctlSerialClrRts = 0x001B0034;
constexpr std::uint32_t kIoctlSerialSetHandflow = 0x001B0064;

class COnFlyControl : public IOnFlyChannel {
public:
    COnFlyControl(IPortCore& port, CTransport& transport);
    ~COnFlyControl() override;
    COnFlyControl(const COnFlyControl&) = delete;
    COnFlyControl& operator=(const COnFlyControl&) = delete;

    CFilterNode* TransmitStage() override { return nullptr; }
    CFilterNode* ReceiveStage() override { return nullptr; }
    void SyncAll() override;
    void OnConnected() override;
    std::uint32_t LastErrorAtStart() const override { return 0; }
    PortStatus SendInbandCommand(std::uint32_t ioControlCode) override;

    // Sends one command to `destination` and waits for its reply: up to three tries of
    // 3000 ms, then the question to the user (retry, abort, ignore). `value` is the coded
    // value (kNoCommandValue: nothing is sent, "invalid parameter"). The reply's number goes to
    // `replyValue`. Worker only.
    PortStatus SendOnFlyCommand(CDestinationInfo& destination, std::uint32_t command,
                                std::int32_t value, std::uint32_t* replyValue = nullptr);
    // Sends the flow control (PFC), then the pin reports that go with it (PNB), which sets the
    // pin mask of later pin reports. False when commands were switched off meanwhile. Worker
    // only.
    bool SendFlowControl(CDestinationInfo& destination, std::int32_t flow);
    // A reply or pin report from the device server (network indications, the in-band parser).
    void ParseOnFlyReply(std::span<const std::uint8_t> bytes);
    // Ends the pending command, if any, with a status and a reply number, as a new command
    // does with the one whose send it runs in (a send that connects first synchronises on the
    // way); that command's request goes out after the new commands', and is remembered then.
    void CompleteCommand(PortStatus status, std::uint32_t value);

    // Work item of a settings change in out-of-band mode: SyncAll on the connection's control.
    static void SyncAllItem(CConnection* connection, void* argument);

protected:
    // Writes the request for `name` and `value` into `out`; its length, 0 when it does not fit.
    virtual std::size_t Format(std::span<std::uint8_t> out, const char* name,
                               std::int32_t value) = 0;
    // Hands the request to the channel; a send that fails is not reported (the reply wait
    // times out instead).
    virtual void Send(const IpEndpoint& commandAddress, std::span<const std::uint8_t> bytes) = 0;
    // Sends on the data an in-band request must not overtake; nothing out-of-band.
    virtual void FlushPendingData() {}
    // Whether replies travel on the data connection (in-band), so that a new connection ends
    // the wait for the replies the last one owed.
    virtual bool RepliesFollowTheConnection() const { return false; }

    IPortCore& Port() { return m_port; }
    CTransport& Transport() { return m_transport; }

private:
    // What a remembered request still waits for.
    enum class Standing : std::uint8_t {
        Waiting,  // its reply: for its command, or dropped as late once that command ended
        Due,      // a newer command ended its command before it went out: its reply goes nowhere
        Answered, // its command has its answer; only a value echoed ties a reply to it
    };

    // A request sent and not answered yet.
    struct SentRequest {
        std::uint32_t command = 0;
        std::int32_t value = 0;
        std::uint32_t number = 0; // of its command (one SendOnFlyCommand)
        std::uint32_t sentAt = 0; // CoreTickCount()
        Standing standing = Standing::Waiting;
    };

    // One round trip's outcome, on the sender's stack while it waits; guarded by m_lock.
    struct PendingCommand {
        SentRequest request;
        bool completed = false;
        bool remembered = true; // false: its request was withdrawn by CompleteCommand
        PortStatus status = 0;
        std::uint32_t value = 0;
    };

    // What became of a reply.
    struct ReplyOutcome {
        bool dropped = false;
        std::uint32_t reason = 0;
        SentRequest answered; // the earlier request a late reply answers
    };

    // One try: send, wait for the reply or the time-out (at most `wait` ms).
    PortStatus RoundTrip(const IpEndpoint& commandAddress, const SentRequest& request,
                         std::span<const std::uint8_t> bytes, std::uint32_t wait,
                         std::uint32_t& replyValue);
    // Gives a reply to the request it answers, by the rules above (under m_lock).
    ReplyOutcome TakeReplyLocked(const OnFlyReply& reply);
    // The remembered request at `index` takes the reply (under m_lock).
    ReplyOutcome GiveLocked(std::size_t index, const OnFlyReply& reply);
    // The pending command completes with the reply; none of its requests waits any more.
    void CompletePendingLocked(const OnFlyReply& reply);
    // Requests sent longer ago than the late window wait no more (under m_lock).
    void ExpireLocked();
    void RememberLocked(const SentRequest& request);
    void ForgetLocked(std::size_t index);
    void PostDroppedReply(const ReplyOutcome& outcome, std::span<const std::uint8_t> reply);
    void PostCommandRecord(std::uint32_t kind, CDestinationInfo& destination,
                           const IpEndpoint& commandAddress, std::uint32_t command,
                           std::int32_t value, PortStatus status);
    // Removes wake-ups left from a round trip that ended another way.
    void DrainWakeups();
    bool CommandsOff() const;

    IPortCore& m_port;
    CTransport& m_transport;

    std::unique_ptr<ICoreLock> m_lock;
    PendingCommand* m_pending = nullptr; // guarded by m_lock
    std::uint32_t m_commandNumber = 0;   // guarded by m_lock; written by the worker
    // Requests without an answer yet, oldest first; guarded by m_lock.
    std::array<SentRequest, kRememberedRequests> m_unanswered{};
    std::size_t m_unansweredCount = 0;
    bool m_echoesValues = false; // guarded by m_lock: learnt from the replies to settings
    std::unique_ptr<ICoreSemaphore> m_wakeup;
    CTimedWait m_wait;            // the reply time-out: wakes the sender
    PortStatus m_timeoutWord = 0; // written by m_wait's expiry; never read

    // Worker only: what was sent last, for SyncAll.
    bool m_synchronised = false;
    std::uint32_t m_lastBaudRate = 0;
    std::uint32_t m_lastParity = 0;
    std::uint32_t m_lastWordLength = 0;
    bool m_lastDtr = false;
    bool m_lastRts = false;
    std::int32_t m_lastFlow = 0;
    // The complement of the last PNB value, shifted left by 16; read by pin reports.
    std::atomic<std::uint32_t> m_pinMask = 0;
};
