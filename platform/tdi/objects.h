#pragma once
// The transport's objects behind its files: transport addresses (address_*.cpp), connection
// endpoints (connection_*.cpp) and control channels. An object lives from its create until
// the close of its file and, beyond that, while the network thread or a request path still
// holds it (shared ownership); after its cleanup it takes no new work.

#include "platform/kernel/thread_gate.h"
#include "platform/net/socket.h"
#include "platform/tdi/pending_queue.h"
#include "platform/tdi/tdi_internal.h"
#include "platform/tdi/transport.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace vsp::tdi {

class TdiObject : public std::enable_shared_from_this<TdiObject> {
public:
    TdiObject(Transport& transport, ULONG kind) : m_transport(transport), m_kind(kind) {}
    virtual ~TdiObject() = default;
    TdiObject(const TdiObject&) = delete;
    TdiObject& operator=(const TdiObject&) = delete;

    ULONG Kind() const { return m_kind; }
    // An internal device control on the object's file, in the sender's thread. Completes the
    // request or marks it pending; returns the status for IoCallDriver.
    virtual NTSTATUS Dispatch(IRP* irp, IO_STACK_LOCATION* stack);
    // The last handle of the file closed: outstanding requests complete, indications end.
    virtual void Cleanup() {}
    // The file is closed (PASSIVE_LEVEL).
    virtual void Close() {}

    // Sends what requests of the calling thread gathered on the object (send_gathering.cpp).
    virtual void SendGathered() {}
    // Passes the calling thread's gate as ThreadGate::Pass does. A thread that sent through
    // the object and then waits for a request of its own receives for the object meanwhile
    // where the object lets it (receive_lender.cpp).
    virtual bool ReceiveWhileWaiting(ThreadGate& gate, const ThreadGate::Deadline& deadline) {
        return gate.Pass(deadline);
    }

protected:
    // Notes a send just queued on the object in the calling thread's gathering: SendGathered
    // follows when the thread is done with its request or is about to sleep.
    void Gather();
    // Remembers the calling thread as a sender through the object, whose waits for its own
    // requests may receive for it.
    void RememberSender();
    // Names one socket's life in the sets of the threads that watch it while they wait
    // (ThreadGate::WatchExclusively): never used twice.
    static std::uint64_t NewClaimToken();

    Transport& m_transport;

private:
    ULONG m_kind;
};

class AddressObject : public TdiObject, public NetworkThread::Watcher {
public:
    struct Handler {
        PVOID routine = nullptr;
        PVOID context = nullptr;
    };

    AddressObject(Transport& transport, Protocol protocol);
    ~AddressObject() override;

    // Binds the port (0: the transport picks one) on the address (0.0.0.0: every address).
    NTSTATUS Open(const net::Endpoint& local);
    Protocol GetProtocol() const { return m_protocol; }
    net::Endpoint Local() const;
    bool IsClosed() const;

    NTSTATUS Dispatch(IRP* irp, IO_STACK_LOCATION* stack) override;
    void Cleanup() override;
    void Close() override;
    void OnReady(std::uint64_t watchId, std::uint32_t events) override;
    // The gathering thread sends what is queued (the network thread, when it waits for room).
    void SendGathered() override;
    bool ReceiveWhileWaiting(ThreadGate& gate, const ThreadGate::Deadline& deadline) override;

    // Indications, on the network thread or a waiting sender's: the handler of `type` for one
    // call, which clearing that handler waits for (unless the clearing thread is indicating
    // itself). False when none is installed.
    bool BeginIndication(LONG type, Handler* handler);
    void EndIndication(LONG type);

private:
    NTSTATUS SetEventHandler(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS QueryInformation(IRP* irp, IO_STACK_LOCATION* stack);
    void ClearHandlers();
    // Datagrams (address_datagram.cpp).
    NTSTATUS SendDatagram(IRP* irp);
    NTSTATUS TrySendDatagram(IRP* irp, ULONG* sent);
    bool DirectDatagramOf(IRP* irp, net::OutgoingDatagram* datagram);
    // Sends the queued datagrams while the socket has room; the network thread sends the rest
    // when it has room again. True when it sent any.
    bool SendQueuedLocked(Completions& completions);
    bool FlushDatagrams(Completions& completions);
    // Datagrams indicated per wake-up of the network thread (or of a waiting sender), so that
    // one busy address cannot hold it.
    static constexpr int kDatagramsPerWake = 64;
    // Receives and indicates up to `most` datagrams, until the socket has none: false when
    // it stopped at `most`.
    bool ReceiveDatagrams(int most = kDatagramsPerWake);
    void IndicateDatagram(const net::Endpoint& source, UCHAR* data, ULONG length);
    // A sender that waits for its answer receives for the address meanwhile
    // (address_lending.cpp).
    void SendLenderAwayLocked(std::unique_lock<std::mutex>& guard);
    // Incoming connections (address_listen.cpp).
    NTSTATUS StartListening();
    void AcceptConnections();
    void OfferConnection(net::Socket socket, const net::Endpoint& peer);
    void UpdateInterestLocked();

    const Protocol m_protocol;

    // Guards the socket, its watch, the listening and closed flags, the local endpoint and the
    // lender. Taken by dispatch paths and the network thread; never held while calling out.
    mutable std::mutex m_lock;
    // Held by whoever receives (the network thread, or a sender that waits for its answer) from
    // taking a datagram until it was indicated, so that datagrams are indicated in the order
    // they came; the socket is closed under both locks.
    std::mutex m_receiveLock;
    net::Socket m_socket;
    // The gate of the thread that receives for the address while it waits. Cleanup opens it
    // and waits for the thread to go.
    ThreadGate* m_lenderGate = nullptr;
    // Names the socket in the sets of the threads that watch it (ThreadGate::WatchExclusively).
    const std::uint64_t m_claimToken = NewClaimToken();
    std::condition_variable m_lenderLeft;
    std::uint64_t m_watchId = 0;
    bool m_listening = false;
    bool m_closed = false;
    bool m_portReserved = false;
    net::Endpoint m_local;
    // Sends waiting for room in the socket, or gathered by the requests of applications: they
    // leave when the request's thread sends them, or with the next send that does not gather.
    PendingQueue m_datagrams;
    // The socket had no room for the first of m_datagrams: the network thread watches for it.
    bool m_roomWanted = false;

    // Guards the handler table and the count of indications running per type. Written by
    // TDI_SET_EVENT_HANDLER and cleanup; read by the network thread when it indicates.
    std::mutex m_handlerLock;
    std::condition_variable m_handlerIdle;
    std::array<Handler, TDI_EVENT_COUNT> m_handlers{};
    std::array<int, TDI_EVENT_COUNT> m_running{};
};

class ConnectionObject : public TdiObject, public NetworkThread::Watcher {
public:
    ConnectionObject(Transport& transport, CONNECTION_CONTEXT context);
    ~ConnectionObject() override;

    NTSTATUS Dispatch(IRP* irp, IO_STACK_LOCATION* stack) override;
    void Cleanup() override;
    void OnReady(std::uint64_t watchId, std::uint32_t events) override;
    void SendGathered() override;
    bool ReceiveWhileWaiting(ThreadGate& gate, const ThreadGate::Deadline& deadline) override;

    // An incoming connection that the address's connect handler accepted into this endpoint
    // (network thread). False when the endpoint cannot take it: not associated with `address`,
    // or busy.
    bool TakeAccepted(const AddressObject* address, net::Socket& socket, const net::Endpoint& peer);
    // The address the endpoint is associated with, or null.
    std::shared_ptr<AddressObject> Address() const;

private:
    enum class State { Idle, Connecting, Connected };

    // Bytes read from the socket ahead of the client, in one block made at the connection's
    // first read and kept for the endpoint's life (no allocation per receive). The bytes not
    // taken yet are [begin, end). An indication hands out a pointer to them, so while one
    // runs the bytes only grow at the end; they move to the block's start only between
    // indications.
    class ReceiveBuffer {
    public:
        static constexpr size_t kCapacity = 65536;

        const UCHAR* Data() const { return m_block.get() + m_begin; }
        // The bytes as a receive handler gets them: TDI hands the transport's own buffer out
        // as writable.
        UCHAR* Data() { return m_block.get() + m_begin; }
        size_t Size() const { return m_end - m_begin; }
        bool Empty() const { return m_end == m_begin; }
        // Room for a read now; `mayMove`: the bytes may move to the block's start.
        size_t Room(bool mayMove) const;
        // Where a read goes: not empty when Room(mayMove) is not 0.
        std::span<UCHAR> Tail(bool mayMove);
        void Appended(size_t count) { m_end += count; }
        void Consume(size_t count);
        void Clear() { m_begin = m_end = 0; }

    private:
        std::unique_ptr<UCHAR[]> m_block;
        size_t m_begin = 0;
        size_t m_end = 0;
    };

    NTSTATUS Associate(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS Disassociate(IRP* irp);
    // connection_acknowledgement.cpp: what the peer has not acknowledged, now or once it
    // fell below a bound.
    NTSTATUS QueryInformation(IRP* irp, IO_STACK_LOCATION* stack);
    // TDI_UNACKNOWLEDGED_INFO's count now (lock held).
    ULONG UnacknowledgedLocked();
    // Completes the waits for acknowledgement whose bound the count has fallen below (every
    // one once the connection is over), and looks again shortly while any is left (lock held).
    void CheckAcknowledgementsLocked(Completions& completions);
    void AcknowledgementTimer(std::uint64_t attempt);
    // connection_connect.cpp
    NTSTATUS Connect(IRP* irp, IO_STACK_LOCATION* stack);
    NTSTATUS StartConnectLocked(IRP* irp, const net::Endpoint& remote, LARGE_INTEGER* timeout);
    void FinishConnect(Completions& completions);
    void ConnectTimedOut(std::uint64_t attempt);
    void ConnectCancelled();
    // connection_send.cpp
    NTSTATUS Send(IRP* irp, IO_STACK_LOCATION* stack);
    // Writes queued sends in order until none is left or the socket has no room; then the
    // network thread watches for room.
    void SendQueuedLocked(Completions& completions);
    void FlushSendsLocked(Completions& completions);
    NTSTATUS Disconnect(IRP* irp, IO_STACK_LOCATION* stack);
    void ReleaseLocked(IRP* irp, Completions& completions);
    void ReleaseTimedOut(std::uint64_t attempt);
    // connection_receive.cpp
    NTSTATUS Receive(IRP* irp);
    void ReadLocked();
    bool MayReadLocked() const;
    void ServeReceivesLocked(Completions& completions);
    void Pump();
    void SchedulePump();
    ULONG CopyOut(UCHAR* destination, ULONG length);
    // connection_lending.cpp: the waiting sender receives.
    bool ReceiveForWaiter(ThreadGate& gate);
    bool MayLendLocked() const;
    void StopLendingLocked(ThreadGate& gate);

    // Shared by the files: a connection's start, its socket's end, and the requests the end
    // completes.
    void BeginConnectionLocked();
    // Watches the new connection's socket, which has a new claim token (lock held).
    void WatchSocketLocked();
    void CloseSocketLocked(bool reset);
    void EndConnectionLocked(NTSTATUS requestStatus, Completions& completions, bool reset = true);
    // Sets the network thread's watch to what the connection wants now; `again`: made again
    // even when unchanged, so that it goes behind a watch a waiting sender has just taken.
    void UpdateInterestLocked(bool again = false);
    void WaitIndicationsLocked(std::unique_lock<std::mutex>& guard);

    const CONNECTION_CONTEXT m_context;

    // Guards every field below. Taken by dispatch paths, cancel callbacks, the network thread
    // and a waiting sender that receives; never held while a request completes or a handler
    // runs. Whoever indicates runs the handler with m_indicating set, which keeps receives
    // from touching the buffer and other indications from starting.
    mutable std::mutex m_lock;
    std::condition_variable m_indicationDone;
    std::shared_ptr<AddressObject> m_address;
    bool m_cleanedUp = false;
    State m_state = State::Idle;
    net::Socket m_socket;
    std::uint64_t m_watchId = 0;
    std::uint32_t m_interest = 0; // the events the watch asks for now
    net::Endpoint m_peer;
    std::uint64_t m_attempt = 0; // counts connections, so that a late timer finds it over
    std::uint64_t m_connectTimer = 0;
    PendingQueue m_connect;             // the pending TDI_CONNECT
    PendingQueue m_sends;               // TDI_SEND in order; the first may be partly written
    ULONG m_sentOfFirst = 0;            // bytes of the first send written already
    bool m_roomWanted = false;          // the socket had no room for m_sends' first
    IRP* m_releaseAfterSends = nullptr; // a graceful disconnect waiting for the sends
    std::uint64_t m_releaseTimer = 0;   // its time-out, when it has one
    PendingQueue m_receives;            // TDI_RECEIVE waiting for data
    // TDI_QUERY_UNACKNOWLEDGED_BELOW requests waiting for the peer's acknowledgement. No event
    // of the OS tells of one: while any waits, the network thread looks at the socket's count
    // (m_acknowledgementTimer) soon after the wait began, then ever less often up to once a
    // millisecond (m_acknowledgementLook, the time to the next look), and at each event of
    // the connection.
    PendingQueue m_acknowledgementWaits;
    std::uint64_t m_acknowledgementTimer = 0;
    std::int64_t m_acknowledgementLook = 0;
    ReceiveBuffer m_received;           // bytes read from the socket, not yet taken
    size_t m_told = 0;                  // bytes at m_received's start already indicated, not taken
    bool m_peerClosed = false;          // the peer's FIN arrived
    bool m_peerReset = false;           // the connection broke: to be ended and indicated
    int m_brokenBy = 0;                 // the socket's error that broke it (a negative errno)
    bool m_localClosed = false;         // our FIN went out
    ULONG m_unacknowledgedAtEnd = 0;    // what the peer had not acknowledged when it ended
    bool m_disconnectIndicated = false;
    bool m_pumpPosted = false;
    bool m_indicating = false;
    std::thread::id m_indicator; // the thread that indicates while m_indicating

    // The waiting sender that receives for the connection: it watches the socket in a set of
    // its thread's own, ahead of the network thread's watch (ThreadGate::WatchExclusively),
    // so that what arrives wakes the waiting sender alone while it waits, and the network
    // thread otherwise. Null while none does.
    ThreadGate* m_lenderGate = nullptr;
    std::uint64_t m_claimToken = 0; // names the socket in those sets; new with every socket
    // The network thread was told of input while a sender received for the connection (it
    // came before that sender waited, or it woke every watch, as the peer's release does): it
    // leaves the input to that sender, whose set was told of it too (or, for input that came
    // as that set took the socket, whose first look at the socket finds it). The sender's next
    // read takes it; a sender that leaves before reading has the network thread's watch made
    // again, so that it is told anew.
    bool m_inputLeftToLender = false;
};

} // namespace vsp::tdi
