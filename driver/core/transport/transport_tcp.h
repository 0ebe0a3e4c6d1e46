#pragma once
// The TCP transport: the port's data travel over one TCP connection, made by the outgoing
// socket (client routing modes) or accepted by the listening socket on `LocalDataPort`
// (server routing modes). A failed connect asks the user when `AutoDiscard` is off and backs
// off for 3000 ms; a peer that connects again while its old connection is up gets through on
// its next attempt, after the old one was aborted.
//
// The packets one write of the application makes (MaxLength bytes each, often a few hundred)
// are held while the write runs and leave joined, up to kTcpJoinedSend bytes at a time: the
// connection is a byte stream, so the bytes on the wire are the same, and the sends below the
// transport are few. A send outside the transmit chain (a command), a disconnect and the
// write's end send what is held first, so nothing overtakes it.
//
// A device server without room is flow control, as on a serial line: a send waits while its
// connection lives (pumping received data meanwhile), and ends only when the connection ends,
// the close's deadline passes, or the port asks it to stop (the application's write ran out of
// time, the worker stops); what a stopped send had is held and goes first later. Each
// connection the port sends on has one account of what it carried, closed where the connection
// ends, which counts what may be lost: nothing after a graceful end or a reset of an idle
// connection; what the peer had not acknowledged when the port reset it, its end (a close's
// or another) having waited for acknowledgement as long as it may; everything it carried (an
// upper bound) when the peer reset it, or TCP gave it up, with data under way (counted apart,
// so that each is named as what it was). A loss cuts the write under way: its rest never goes
// on another connection.
//
// Received data go from the receive indication straight into the receive chain; what the chain
// cannot take (the ring is full) stays with the socket and is fetched later by Pump through a
// 4096-byte buffer.
//
// Concurrency: m_receiveLock (a leaf) guards each socket's count of bytes not taken, the
// buffer's fill and the delivering flag. Only one context at a time delivers into the receive
// chain (the flag): an indication that finds bytes waiting, or another delivery running, adds
// its bytes to the count and queues Pump instead, so received bytes keep their order. The
// back-off flag is written by the worker and cleared by its timer, under the timer's lock.
// Each socket's count of resets changes with the connection's end, under the connection lock,
// where the worker opens an account, so an account sees either the connection or its reset.
// The worker's waits for room and acknowledgement wake on m_wake, which indications signal.
//
// The sources: transport_tcp.cpp (sockets, connecting, accepting, the worker's items),
// transport_tcp_send.cpp (joining, holding, flow control), transport_tcp_receive.cpp,
// transport_tcp_close.cpp (the ends of a connection) and transport_tcp_account.cpp (what each
// connection carried and may have lost); the held bytes (transport_tcp_held.h) and the bound
// on what is unacknowledged (transport_tcp_in_flight.h) are classes of their own.

#include "driver/core/transport/transport_base.h"
#include "driver/core/transport/transport_tcp_held.h"
#include "driver/core/transport/transport_tcp_in_flight.h"
#include "driver/core/worker/close_deadline.h"
#include "driver/core/worker/timed_wait.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

constexpr std::uint32_t kTcpConnectTimeout = 5000;
constexpr std::uint32_t kTcpBackOff = 3000;
constexpr std::uint32_t kTcpReceiveBufferSize = 4096;
// The most bytes of the transmit chain's packets joined into one send. The socket's send gate
// admits a send whole while fewer than its 8192 bytes are under way, so an application's
// 16 KB write (what most programs write at a time) leaves in one send.
constexpr std::uint32_t kTcpJoinedSend = 16384;
// A send that waits for room (in the socket's gate, or for the peer's acknowledgement) and the
// wait for acknowledgement before a release wake when the peer acknowledges, data arrive for
// the worker to take or the connection ends; the port's reasons to stop waiting (a write's
// time-out, a cancel) signal nothing, so a wait looks at them after this long at most.
constexpr std::uint32_t kSendSlice = 100;
// A connection the device server resets this long after the port last sent on it, with no
// send waiting for room, was idle: the device server had taken everything (an idle time-out of
// its own, a restart). TCP keeps no count of what a reset connection had not acknowledged.
constexpr std::uint32_t kTcpSettleTime = 500;
// A release (not at a close) waits this long for the peer's confirmation.
constexpr std::uint32_t kTcpReleaseTimeout = 5000;
// Ending a connection waits this long at most for the peer's acknowledgement of what it was
// sent, as long as a close's work may take at least, whether the port closes or not (a close's
// own deadline may be nearer); then the connection is reset and what the peer lacked is
// counted as unconfirmed.
constexpr std::uint32_t kTcpAcknowledgeTimeout = kCloseDrainTime;

class CTcpTransport : public CTransportBase {
public:
    CTcpTransport(IPortCore& port, ICoreSocketFactory& sockets);
    ~CTcpTransport() override;

    bool Connect(bool explicitly) override;
    std::int32_t Send(std::span<const std::uint8_t> bytes) override;
    void Disconnect(bool byTimer) override;
    void Pump() override;
    void OnPortOpened() override;
    void BeginWrite() override;
    void EndWrite() override;
    bool TakeWriteCut() override { return std::exchange(m_cutToTell, false); }

protected:
    void CloseSockets() override;
    void RunWork(WorkCode code) override;
    void SendPacket(std::span<const std::uint8_t> bytes) override;

private:
    // One socket of the transport, with its count of received bytes not taken yet.
    class CTcpDataSocket : public ICoreTcpSocketClient {
    public:
        CTcpDataSocket(CTcpTransport& transport, Slot slot)
            : m_transport(transport), m_slot(slot) {}
        bool OnConnect(const IpEndpoint& remote) override;
        void OnAcceptComplete(bool success, const IpEndpoint& remote) override;
        void OnDisconnect(PeerDisconnect how) override;
        std::uint32_t OnReceive(std::span<const std::uint8_t> indicated,
                                std::uint32_t available) override;
        void OnAcknowledged() override;

        std::unique_ptr<ICoreTcpSocket> socket;
        std::uint32_t notTaken = 0; // guarded by the transport's m_receiveLock
        // How many of the socket's connections the peer reset: counted by ReportLoss under the
        // transport's connection lock, with the connection's end, never cleared.
        std::uint32_t resets = 0;
        std::uint32_t resetAt = 0; // CoreTickCount at the last reset; the same lock
        bool givenUp = false;      // the last "reset" was TCP giving up; the same lock

    private:
        CTcpTransport& m_transport;
        Slot m_slot;
    };

    // How a send that waits for room ends.
    enum class SendEnd {
        Sent,
        ConnectionEnded, // the connection ended under it (the peer reset or released it)
        GivenUp,         // the port asked to stop waiting (StopWaitingForRoom)
        CloseTimeUp,     // the close's deadline passed
    };
    // How a connection the port sent on ended.
    enum class ConnectionEnd {
        Delivered,    // gracefully, or reset with everything acknowledged
        ResetByPeer,  // the device server (or its TCP) reset it
        GivenUp,      // TCP gave it up: the device server stopped acknowledging, or is unreachable
        ResetByPort,  // the port reset it at its end's deadline with bytes unacknowledged
        NotConfirmed, // the peer did not confirm the release of bytes it had not acknowledged
    };

    // Sends `bytes` on the connection, connecting first when there is none; `chainData`: they
    // are the transmit chain's (the application's data), counted as such. Sent, or what
    // stopped it: the bytes are the caller's again.
    SendEnd SendNow(std::span<const std::uint8_t> bytes, bool chainData);
    // Sends what is held, as far as the connection takes it; true when nothing is left.
    bool SendHeld();
    // Keeps bytes of the transmit chain with those held; false when they cannot be kept.
    bool Hold(std::span<const std::uint8_t> bytes);
    // The application's bytes among chain bytes that leave the transport (sent or dropped, in
    // stream order): the escaping stage doubled each 0xFF.
    std::uint32_t ApplicationBytes(std::span<const std::uint8_t> bytes);
    // Drops chain bytes, counting the application's among them as not sent.
    void DropChainBytes(std::span<const std::uint8_t> bytes);
    // Drops what is held, counting it as not sent.
    void DropHeld();
    CTcpDataSocket* DataSocket(Slot slot);
    ICoreTcpSocket* SocketOf(Slot slot);
    bool OpenSocket(CTcpDataSocket& socket, std::uint16_t localPort, std::uint32_t events);
    // Sends, waiting for room as long as the connection on `slot` lives, the close's deadline
    // has not passed and the port does not ask to stop; received data keep coming in
    // meanwhile.
    SendEnd SendWhileReceiving(ICoreTcpSocket& socket, Slot slot,
                               std::span<const std::uint8_t> bytes);
    // The connection of the account carries as many bytes its peer has not acknowledged as it
    // may (the account's bound, which follows how fast the peer acknowledges).
    bool InFlightFull(ICoreTcpSocket& socket);
    // The connection on `slot` is still the current one.
    bool ConnectionLives(Slot slot);
    bool BackingOff();
    void StartBackOff();
    // Reports the loss of the connection on `slot` (when it is still the current one);
    // `givenUp`: an abortive end was TCP giving the connection up, not the peer's reset.
    void ReportLoss(Slot slot, std::uint32_t reason, bool givenUp = false);
    // Ends the connection on `slot`: once its peer acknowledged everything it was sent, with a
    // release; when the close's deadline passes or the port asks to stop first, with a reset.
    void EndConnection(ICoreTcpSocket& socket, Slot slot);
    // Waits until the peer acknowledged everything (0), the connection ends, the tick count
    // `deadline` passes or the port asks to stop; what it had not acknowledged then, or
    // nothing when the transport cannot tell. Received data keep coming in meanwhile.
    std::optional<std::uint32_t> WaitForAcknowledgement(ICoreTcpSocket& socket, Slot slot,
                                                        std::uint32_t deadline);
    // Forgets the signals of m_wake that came while the worker did not wait: a wait begins
    // with this, before it starts what will signal it.
    void ForgetNews();
    // Opens the account of the connection on `slot` when none is open. Worker only.
    void OpenAccount(Slot slot);
    // Closes the account of the connection that ended: what it may have lost is counted, and
    // when anything was, the write under way is cut there (the rest of it never goes on
    // another connection). Worker only.
    void CloseAccount(ConnectionEnd end, std::optional<std::uint32_t> unacknowledged);
    // The device server reset the connection of the open account: the account is closed.
    void TakePeerReset();
    void ForgetReceived(Slot slot);
    void DropConnection();
    void ConfirmRelease(Slot slot);

    bool OnConnect(const IpEndpoint& remote);
    void OnAcceptComplete(bool success, const IpEndpoint& remote);
    void OnDisconnect(Slot slot, PeerDisconnect how);
    std::uint32_t OnReceive(Slot slot, std::span<const std::uint8_t> indicated,
                            std::uint32_t available);

    CTcpDataSocket m_outgoing{*this, Slot::Outgoing};
    CTcpDataSocket m_listening{*this, Slot::Listening};
    bool m_outgoingUsed = false; // worker only: a connect was tried on the outgoing socket

    std::unique_ptr<ICoreLock> m_receiveLock;
    std::uint8_t* m_buffer = nullptr; // kTcpReceiveBufferSize bytes from CoreAllocate
    std::uint32_t m_fill = 0;         // guarded by m_receiveLock; written by the deliverer
    bool m_delivering = false;        // guarded by m_receiveLock

    // Worker only: the packets held while a write runs, and bytes a send stalled on (the
    // application's write it carried ran out of time): they go before anything else.
    CTcpHeldBytes m_held;
    bool m_holding = false;
    bool m_sendingHeld = false; // SendHeld runs (it may be entered again by a command)
    // Worker only: a send of the write under way gave up waiting for room; the rest of the
    // write is held without trying again, and goes once the worker is free (kWorkSendHeld).
    bool m_stalled = false;
    // Worker only: the last 0xFF of the chain's data that left was the application's, and its
    // escape is still to come.
    bool m_escapeOpen = false;

    // Worker only: the account of the connection the port sends on (one at a time).
    struct ConnectionAccount {
        Slot slot = Slot::None;                // None: no account open
        std::uint32_t resets = 0;              // the socket's reset count when it was opened
        std::uint64_t sent = 0;                // the application's bytes sent on the connection
        std::uint64_t streamSent = 0;          // every byte sent on it
        std::uint64_t acknowledged = 0;        // of them, known to be acknowledged by the peer
        // The bound on what is not acknowledged: a send beyond it waits until the socket tells
        // that the peer acknowledged enough.
        CTcpInFlightBound inFlight;
        std::uint32_t lastSendAt = 0; // CoreTickCount at the last send
        bool waitedForRoom = false;   // a send on it found no room
    };
    ConnectionAccount m_account;
    // Worker only: the write under way, whether a lost connection cut it (its rest is dropped),
    // and whether a cut is still to be told to the port (TakeWriteCut).
    enum class WriteState { None, Running, Cut };
    WriteState m_write = WriteState::None;
    bool m_cutToTell = false;
    // Wakes the worker while it waits for room or acknowledgement: signalled by the end of a
    // socket's acknowledgement watch, by received data left for the worker to take, and by
    // a connection's end (indication context). Signals that came while the worker did not
    // wait are dropped before it waits again.
    std::unique_ptr<ICoreSemaphore> m_wake;

    CTimedWait m_backOffTimer;
    PortStatus m_backOff = 0; // non-zero while backing off; guarded by m_backOffTimer.Lock()
};
