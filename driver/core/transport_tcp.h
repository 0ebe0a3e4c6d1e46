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
// Received data go from the receive indication straight into the receive chain; what the chain
// cannot take (the ring is full) stays with the socket and is fetched later by Pump through a
// 4096-byte buffer.
//
// Concurrency: m_receiveLock (a leaf) guards each socket's count of bytes not taken, the
// buffer's fill and the delivering flag. Only one context at a time delivers into the receive
// chain (the flag): an indication that finds bytes waiting, or another delivery running, adds
// its bytes to the count and queues Pump instead, so received bytes keep their order. The
// back-off flag is written by the worker and cleared by its timer, under the timer's lock.

#include "driver/core/timed_wait.h"
#include "driver/core/transport_base.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

constexpr std::uint32_t kTcpConnectTimeout = 5000;
constexpr std::uint32_t kTcpReleaseTimeout = 5000;
constexpr std::uint32_t kTcpBackOff = 3000;
constexpr std::uint32_t kTcpReceiveBufferSize = 4096;
// The most bytes of the transmit chain's packets joined into one send. The socket's send gate
// admits a send whole while fewer than its 8192 bytes are under way, so an application's
// 16 KB write (what most programs write at a time) leaves in one send.
constexpr std::uint32_t kTcpJoinedSend = 16384;
// A send that finds the socket's gate full waits this long at a time, pumping in between.
constexpr std::uint32_t kSendSlice = 250;
// A release waits for the peer's acknowledgement of what it was sent, looking this often.
constexpr std::uint32_t kAcknowledgeSlice = 10;

class CTcpTransport : public CTransportBase {
public:
    CTcpTransport(IPortCore& port, ICoreSocketFactory& sockets);
    ~CTcpTransport() override;

    bool Connect(bool explicitly) override;
    std::int32_t Send(std::span<const std::uint8_t> bytes) override;
    void Disconnect(bool byTimer) override;
    void Pump() override;
    void BeginWrite() override {
        m_holding = true;
        m_inWrite = true;
    }
    void EndWrite() override;
    bool TakeWriteCut() override { return std::exchange(m_writeCut, false); }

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

        std::unique_ptr<ICoreTcpSocket> socket;
        std::uint32_t notTaken = 0; // guarded by the transport's m_receiveLock
        // The peer reset the socket's connection (set by its indication, cleared by the worker
        // when the socket carries a new one).
        std::atomic<bool> peerReset = false;

    private:
        CTcpTransport& m_transport;
        Slot m_slot;
    };

    // Sends on the connection (connecting first when there is none); the length, or -1.
    std::int32_t SendNow(std::span<const std::uint8_t> bytes);
    // Sends the held packets; when that fails, their bytes are counted as not sent.
    void SendHeld();
    CTcpDataSocket* DataSocket(Slot slot);
    ICoreTcpSocket* SocketOf(Slot slot);
    bool OpenSocket(CTcpDataSocket& socket, std::uint16_t localPort, std::uint32_t events);
    // Sends within kSendLimit; received data keep coming in while it waits.
    bool SendWhileReceiving(ICoreTcpSocket& socket, std::span<const std::uint8_t> bytes);
    bool BackingOff();
    void StartBackOff();
    // Reports the loss of the connection on `slot` (when it is still the current one).
    void ReportLoss(Slot slot, std::uint32_t reason);
    // Ends the connection on `slot` within `wait` ms: once its peer acknowledged everything it
    // was sent, with a release; at the limit, with a reset, counting what the peer had not
    // acknowledged.
    void EndConnection(ICoreTcpSocket& socket, Slot slot, std::uint32_t wait);
    // Waits until the peer acknowledged everything (0), resets the connection, or the tick
    // count reaches `deadline`; what it had not acknowledged then, or nothing when the
    // transport cannot tell. Received data keep coming in meanwhile.
    std::optional<std::uint32_t> WaitForAcknowledgement(CTcpDataSocket& socket,
                                                        std::uint32_t deadline);
    // The device server reset the connection that carried what the port sent: those bytes are
    // counted as perhaps lost, and the rest of a write under way is not sent on another
    // connection. Worker only.
    void TakePeerReset();
    // Counts the connection the device server reset and cuts the write under way.
    void CutByPeer();
    void CountResetByPeer();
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

    // Worker only: the packets held while a write runs.
    std::uint8_t* m_held = nullptr; // kTcpJoinedSend bytes from CoreAllocate
    std::uint32_t m_heldFill = 0;
    bool m_holding = false;
    // Worker only: a write is under way, and whether the device server reset its connection
    // meanwhile (what is left of it is not sent); whether a reset cut the application's data
    // since the port last asked (TakeWriteCut).
    bool m_inWrite = false;
    bool m_writeInterrupted = false;
    bool m_writeCut = false;
    // Set by the reset's indication when the connection was the current one; taken by the
    // worker.
    std::atomic<bool> m_resetToCount = false;
    std::unique_ptr<ICoreSemaphore> m_acknowledgeWait; // never signalled: a bounded pause

    CTimedWait m_backOffTimer;
    PortStatus m_backOff = 0; // non-zero while backing off; guarded by m_backOffTimer.Lock()
};
