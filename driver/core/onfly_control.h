#pragma once
// The on-the-fly command control of a port: it forwards the port's serial settings (baud
// rate, line control, flow control, DTR and RTS) to the device server as "P" commands, reads
// the device server's DSR and CTS inputs, and takes its replies and pin reports. The
// out-of-band form sends over UDP to the device server's command port, the in-band form inside
// the data stream; this base holds what both share: one command round trip at a time with its
// tries and question, the reply path, and the settings synchronisation.
//
// Concurrency: commands run only in the port's worker, one at a time; the sender waits for
// the reply or the 3000 ms time-out. Replies arrive in network indications and reach the
// sender only through CompleteCommand, under m_lock, which guards the pending command; the
// reply signals the sender's semaphore while holding it, so once the sender has withdrawn its
// pending command no reply can touch it. The last-sent values and the synchronised flag belong
// to the worker; the pin mask is read by indications (atomic).

#include "driver/core/core_sync.h"
#include "driver/core/ip_endpoint.h"
#include "driver/core/onfly_channel.h"
#include "driver/core/port_core.h"
#include "driver/core/status_codes.h"
#include "driver/core/timed_wait.h"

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
    // A reply or pin report from the device server (network indications, the in-band parser).
    void ParseOnFlyReply(std::span<const std::uint8_t> bytes);
    // Ends the pending command, if any, with the reply's status and number.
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

    IPortCore& Port() { return m_port; }
    CTransport& Transport() { return m_transport; }

private:
    // One round trip's outcome, on the sender's stack while it waits; guarded by m_lock.
    struct PendingCommand {
        bool completed = false;
        PortStatus status = 0;
        std::uint32_t value = 0;
    };

    // One try: send, wait for the reply or the time-out.
    PortStatus RoundTrip(const IpEndpoint& commandAddress, std::span<const std::uint8_t> request,
                         std::uint32_t& replyValue);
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
