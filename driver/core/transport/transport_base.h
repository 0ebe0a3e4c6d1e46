#pragma once
// What the UDP and TCP transports share: the writer and receive stages, the current and peer
// destinations, the routing and connection modes (when to connect, reconnect and report), the
// idle and reconnect timer, and the MAC-to-IP lookup.
//
// Work items that a transport posts (the timer's disconnect, connection reports, TCP pumping,
// accept re-arming, release confirmation, dropped connections) carry the transport's
// generation, a number no other pipeline has; an item that reaches a worker whose pipeline was
// built anew is dropped instead of running against the old transport.
//
// The idle time is kept by the time of the last traffic: a send or a receipt only records it,
// and the timer, set once, checks when it expires whether the connection has been idle that
// long, and is set again for what is left when it has not.
//
// Concurrency: m_lock (the connection lock, a leaf) guards the current connection, the current
// destination, the peer destination, the reported flag and the IP addresses the lookup writes
// into destinations; network indications only change these under it and queue work items.
// Connecting, sending, lookups and questions run in the port's worker; the failure flag
// belongs to the worker; the port-open flag is written by the worker and read by indications.

#include "driver/core/core_socket.h"
#include "driver/core/core_sync.h"
#include "driver/core/settings/destination_info.h"
#include "driver/core/transport/resolver.h"
#include "driver/core/transport/transport.h"
#include "driver/core/worker/work_timer.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CConnection;
class CDevnodePortConfig;
class IPortCore;

// When the port opens in connect mode 0, the first connection is made this long after.
constexpr std::uint32_t kFirstConnectDelay = 1000;
// A failed reconnect in connect mode 0 is retried after this long.
constexpr std::uint32_t kReconnectDelay = 5000;

// The reasons of MON_DISCONNECTED.
enum DisconnectReason : std::uint32_t {
    kDisconnectTcpLocal = 0,
    kDisconnectUdpLocal = 1,
    kDisconnectTcpTimer = 2,
    kDisconnectUdpTimer = 3,
    kDisconnectTcpReleasedByPeer = 4,
    kDisconnectTcpPeerConnectedAgain = 8,
    kDisconnectTcpAbortedByPeer = 12,
};

// The idle time in milliseconds for `ConnectionTimeout` minutes (computed in 64 bits, kept
// below "wait for ever").
std::uint32_t IdleTimeoutMilliseconds(std::uint32_t minutes);

class CTransportBase : public CTransport {
public:
    CTransportBase(IPortCore& port, ICoreSocketFactory& sockets);
    ~CTransportBase() override;

    PortStatus Status() const override { return m_status; }
    CFilterNode& WriterStage() override { return m_writer; }
    CFilterNode& ReceiveStage() override { return m_receive; }
    void SetOnFlyControl(IOnFlyChannel* control) override { m_onFly = control; }
    void SetDestination(CDestinationInfo* entry) override;
    CDestinationInfo* GetDestination() override;
    IpEndpoint CommandAddressOf(const CDestinationInfo& destination) override;
    void OnPortOpened() override;
    UndeliveredData OnPortClosed(std::uint32_t deadline) override;
    void PrepareSend() override;
    void CountNotSent(std::size_t bytes) override;

    // Makes (or reports) the connection by the routing mode; true when connected. An explicit
    // connect of the UDP transport announces the port with an empty datagram. Worker only.
    virtual bool Connect(bool explicitly) = 0;

    void OnConnectionChanged(bool connected);
    // Traffic: the idle time starts again from now. Any context.
    void RestartIdleTimer();
    // Reports the current connection state once (the queued item of network events).
    void ReportConnectionState();

protected:
    // Which socket carries the current connection.
    enum class Slot { None, Data, Outgoing, Listening };

    enum WorkCode : std::uintptr_t {
        kWorkConnectByTimer = 1, // the first connect after opening, or the retry of a failed one
        kWorkReportConnectionState,
        kWorkPump,
        kWorkDropConnection,
        kWorkConfirmOutgoing,
        kWorkConfirmListening,
        kWorkPrepareAccept,
        kWorkIdleCheck,
        kWorkSendHeld, // TCP: bytes a write left held when its time ran out go on
    };

    enum class ConnectStart {
        Existing, // a connection exists (now reported): nothing to make
        Refused,  // none exists and none may be made now
        Started,  // the slot now holds the connection being made
    };
    // The first step of Connect: an existing connection is reported once; otherwise, when
    // `mayConnect`, `slot` takes the connection being made.
    ConnectStart BeginConnect(Slot slot, bool mayConnect);
    // The connection on `slot` is made: it is marked reported before the synchronisation
    // runs (so that a command sent through the transport does not report and synchronise it
    // again), MON_CONNECTED is posted and the change reported.
    void EndConnect(const IpEndpoint& address, std::uint32_t protocol);
    // The connection on `slot` could not be made.
    void UndoConnect(Slot slot);
    // A connection is made or being made.
    bool HasConnection();
    // The common case of a send, under one take of the lock: a connection exists and is
    // reported, and the current destination has its data address (a looked-up IP address
    // included). Then true with that address; else false, and the send goes the long way
    // (GetDestination, Connect, DataAddressOf), which would find the same.
    bool ReportedDataAddress(IpEndpoint* address);
    // The same for a connection: the slot of a connection that exists and is reported, under
    // one take of the lock; else Slot::None, and the send goes the long way (Connect).
    Slot ReportedConnection();

    // Sends a packet of the transmit chain; what cannot be sent is counted as not sent. A
    // transport may hold the packet and send it later (BeginWrite, EndWrite).
    virtual void SendPacket(std::span<const std::uint8_t> bytes);

    // Queues a work item for this transport; false when it could not be queued.
    bool PostItem(WorkCode code);
    // Arms the idle and reconnect timer with an item.
    void ArmTimer(WorkCode code, std::uint32_t milliseconds);
    // Runs an item of this transport (worker); the base runs the timer's disconnect and the
    // connection report.
    virtual void RunWork(WorkCode code);

    // The construction failed on a socket: the status becomes the transport's, the sockets
    // are closed (CloseSockets), MON_SOCKET_FAILED names the local port and `LastError`
    // becomes 0xE0000003.
    void FailConstruction(PortStatus status, std::uint16_t localPort);
    void CloseSockets() override;

    // The peer that contacted the port becomes the current destination. Under m_lock.
    void LearnPeerLocked(const IpEndpoint& source);
    // True when `source` is the data address of a configured destination. Under m_lock.
    bool IsConfiguredDestinationLocked(const IpEndpoint& source) const;
    // The data address of a destination that GetDestination returned.
    IpEndpoint DataAddressOf(const CDestinationInfo& destination);

    void PostAddressRecord(std::uint32_t kind, const IpEndpoint& address, std::uint32_t word);
    void PostDisconnected(std::uint32_t reason);

    // Counts bytes that left on a TCP connection reset before the peer confirmed them.
    void CountUnconfirmed(std::uint32_t bytes);
    // How long a send or a connect may wait: `usual`, or, while the port is closing, no longer
    // than what is left of the close's bound (at least 1 ms).
    std::uint32_t WaitLimit(std::uint32_t usual);
    // The on-the-fly control's transmit stage doubles every 0xFF of the application's data.
    bool DataEscaped() const;
    // While the port closes: the tick count by which its connection must have ended.
    bool Closing() const { return m_closing; }
    std::uint32_t CloseDeadline() const { return m_closeDeadline; }

    IPortCore& Port() { return m_port; }
    CDevnodePortConfig& Settings();
    ICoreSocketFactory& Sockets() { return m_sockets; }
    ICoreLock& Lock() { return *m_lock; }

    // Guarded by m_lock.
    Slot m_connection = Slot::None;
    CDestinationInfo* m_current = nullptr;
    CDestinationInfo m_peer;
    bool m_reported = false;

    std::atomic<bool> m_portOpen = false;
    bool m_failure = false; // worker only: no lookups or connects until reset
    // Worker only: what did not reach the device server since the open, and the close under way.
    UndeliveredData m_undelivered;
    bool m_closing = false;
    std::uint32_t m_closeDeadline = 0;
    PortStatus m_status = 0;

private:
    class CTransportWriter : public CFilterNode {
    public:
        explicit CTransportWriter(CTransportBase& transport)
            : CFilterNode(StageOwnership::Member), m_transport(transport) {}
        std::uint32_t Write(std::span<const std::uint8_t> bytes) override;

    private:
        CTransportBase& m_transport;
    };

    static void RunItem(CConnection* connection, void* argument);
    void* ItemArgument(WorkCode code) const;
    // The idle timer expired: disconnects when the last traffic is the idle time ago, else sets
    // the timer for the rest. Worker only.
    void CheckIdle();
    bool ResolveMacToIp(const MacAddress& mac, IpEndpoint& found);

    IPortCore& m_port;
    ICoreSocketFactory& m_sockets;
    const std::uintptr_t m_generation;
    std::unique_ptr<ICoreLock> m_lock;
    IOnFlyChannel* m_onFly = nullptr; // set by the pipeline build, worker only
    CTransportWriter m_writer{*this};
    CFilterNode m_receive{StageOwnership::Member};
    CResolverSocket m_resolver;
    CWorkTimer m_timer; // the idle timer and the reconnect timer
    // CoreTickCount at the last send or receipt; written by any context, read by the worker.
    std::atomic<std::uint32_t> m_lastActivity = 0;
};
