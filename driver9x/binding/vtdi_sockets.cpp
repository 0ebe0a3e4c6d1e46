#include "driver9x/binding/vtdi_sockets.h"

#include "driver/core/core_memory.h"
#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"
#include "driver/core/worker/close_deadline.h"
#include "driver9x/binding/send_gate.h"

#include <atomic>
#include <cstring>

namespace {

const TDIDispatchTable* g_table = nullptr; // set once by InitTdi, at the driver's load

// The default wait for the peer's answer to a graceful disconnect given 0.
constexpr std::uint32_t kDefaultReleaseWait = 3000;
constexpr ULONG kDisconnectCompleteEvent = 7; // installed as TDI_EVENT_DISCONNECT
// The 9x driver's status of a socket that could not be opened.
constexpr PortStatus kGenFailure = 31;

TA_IP_ADDRESS TransportAddressOf(const IpEndpoint& endpoint) {
    TA_IP_ADDRESS address{};
    address.TAAddressCount = 1;
    address.Address[0].AddressLength = TDI_ADDRESS_LENGTH_IP;
    address.Address[0].AddressType = TDI_ADDRESS_TYPE_IP;
    auto bytes = TdiAddressIpBytes(endpoint);
    std::memcpy(&address.Address[0].Address[0], bytes.data(), bytes.size());
    return address;
}

// The first IP address of a transport address the transport indicated (header skipped).
IpEndpoint EndpointOf(const void* transportAddress, ULONG length) {
    if (transportAddress == nullptr || length < sizeof(TA_IP_ADDRESS))
        return {};
    const auto* address = static_cast<const TA_IP_ADDRESS*>(transportAddress);
    if (address->Address[0].AddressType != TDI_ADDRESS_TYPE_IP)
        return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address->Address[0].Address[0]);
    IpEndpoint endpoint;
    endpoint.port = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    endpoint.ip = static_cast<std::uint32_t>(bytes[2]) << 24 |
                  static_cast<std::uint32_t>(bytes[3]) << 16 |
                  static_cast<std::uint32_t>(bytes[4]) << 8 | bytes[5];
    return endpoint;
}

// A synchronous request's end, on the caller's stack while it waits. Every request that pends
// signals the endpoint's request semaphore once, as the last thing it does, and its caller
// takes exactly that signal: once the caller's wait returns, the completion is done with the
// semaphore and the endpoint, which may close at once.
struct SyncEnd {
    TDI_STATUS status = TDI_SUCCESS;
    ULONG bytes = 0;
    ICoreSemaphore* wake = nullptr;
};

void SyncCompleted(void* context, TDI_STATUS status, ULONG bytes) {
    auto* end = static_cast<SyncEnd*>(context);
    end->status = status;
    end->bytes = bytes;
    end->wake->Signal();
}

// The base endpoint: the address object, synchronous requests, the send gate and the count of
// asynchronous requests still outstanding.
class CVtdiSocket {
public:
    CVtdiSocket()
        : m_requestDone(CreateCoreSemaphore()), m_drained(CreateCoreSemaphore()) {}
    virtual ~CVtdiSocket() = default;
    CVtdiSocket(const CVtdiSocket&) = delete;
    CVtdiSocket& operator=(const CVtdiSocket&) = delete;

    // A gated send of a private copy of the bytes (its request and copy from the heap).
    struct GatedSend {
        CVtdiSocket* socket = nullptr;
        ULONG length = 0;
        std::uint8_t* copy = nullptr;
        TDI_REQUEST request{};
        NDIS_BUFFER buffer{};
        TDI_CONNECTION_INFORMATION information{};
        TA_IP_ADDRESS remote{};
    };

protected:
    bool OpenAddress(ULONG protocol, std::uint16_t localPort) {
        CloseAddress();
        TA_IP_ADDRESS local = TransportAddressOf({0, localPort});
        TDI_REQUEST request{};
        TDI_STATUS status = g_table->TdiOpenAddressEntry(
            &request, reinterpret_cast<TRANSPORT_ADDRESS*>(&local), protocol, nullptr);
        if (status != TDI_SUCCESS)
            return false;
        m_address = request.Handle.AddressHandle;
        return true;
    }

    void CloseAddress() {
        if (m_address == nullptr)
            return;
        TDI_REQUEST request{};
        request.Handle.AddressHandle = m_address;
        if (CallSynchronous(request, [](TDI_REQUEST& r) {
                return g_table->TdiCloseAddressEntry(&r);
            }) == TDI_SUCCESS)
            m_address = nullptr;
    }

    bool EnableEvent(ULONG type, void* handler) {
        if (m_address == nullptr)
            return false;
        LONG sent =
            type == kDisconnectCompleteEvent ? TDI_EVENT_DISCONNECT : static_cast<LONG>(type);
        return g_table->TdiSetEventEntry(m_address, sent, handler, this) == TDI_SUCCESS;
    }

    // Runs `call` with a request whose completion wakes this thread; the final status. With
    // `limit`: a receive still pending after `limit` ms is cancelled, and its end waited for
    // (it brings the bytes that came meanwhile, or TDI_CONNECTION_ABORTED).
    template <typename Call>
    TDI_STATUS CallSynchronous(TDI_REQUEST& request, Call call, ULONG* bytes = nullptr,
                               std::uint32_t limit = kWaitForever) {
        SyncEnd end;
        end.wake = m_requestDone.get();
        request.RequestNotifyObject = SyncCompleted;
        request.RequestContext = &end;
        TDI_STATUS status = call(request);
        if (status == TDI_PENDING) {
            if (!m_requestDone->Wait(limit)) {
                g_table->TdiCancelReceiveEntry(&request);
                m_requestDone->Wait(kWaitForever);
            }
            status = end.status;
            if (bytes != nullptr)
                *bytes = end.bytes;
        }
        return status;
    }

    // A gated send with a copy of `bytes`; null when the gate stays full for `timeout` ms or
    // memory is short (nothing reaches the transport then).
    GatedSend* PrepareSend(std::span<const std::uint8_t> bytes, std::uint32_t timeout) {
        auto length = static_cast<ULONG>(bytes.size());
        if (!m_gate.Enter(length, timeout))
            return nullptr;
        GatedSend* send = CoreNew<GatedSend>();
        std::uint8_t* copy =
            send != nullptr ? static_cast<std::uint8_t*>(CoreAllocate(length)) : nullptr;
        if (copy == nullptr) {
            CoreDelete(send);
            m_gate.Leave(length);
            return nullptr;
        }
        if (length != 0)
            std::memcpy(copy, bytes.data(), length);
        send->socket = this;
        send->length = length;
        send->copy = copy;
        send->buffer = {nullptr, copy, nullptr, length, kNdisBufferSignature};
        send->request.RequestNotifyObject = &CVtdiSocket::SendCompleted;
        send->request.RequestContext = send;
        BeginOutstanding();
        return send;
    }

    // The transport took the send (or refused it): true for success and pending. A send that
    // did not pend ends here.
    bool FinishIssue(GatedSend* send, TDI_STATUS status) {
        if (status != TDI_PENDING)
            EndSend(send);
        return status == TDI_SUCCESS || status == TDI_PENDING;
    }

    // An asynchronous request begins; its completion ends it (EndOutstanding, its last touch
    // of the endpoint).
    void BeginOutstanding() {
        CoreLockGuard guard(*m_drainLock);
        ++m_outstanding;
    }
    void EndOutstanding() {
        // Under the lock that closing takes to look at the count: closing goes on only once
        // this has let the lock go.
        CoreLockGuard guard(*m_drainLock);
        if (--m_outstanding == 0)
            m_drained->Signal();
    }

    // Waits until the completions of every outstanding request have run.
    void DrainRequests() {
        for (;;) {
            {
                CoreLockGuard guard(*m_drainLock);
                if (m_outstanding == 0)
                    return;
            }
            m_drained->Wait(kWaitForever);
        }
    }

    void* m_address = nullptr;
    PortStatus m_status = 0;
    std::unique_ptr<ICoreSemaphore> m_requestDone; // wakes synchronous requests

private:
    static void SendCompleted(void* context, TDI_STATUS, ULONG) {
        auto* send = static_cast<GatedSend*>(context);
        send->socket->EndSend(send);
    }

    void EndSend(GatedSend* send) {
        m_gate.Leave(send->length);
        CoreFree(send->copy);
        CoreDelete(send);
        EndOutstanding();
    }

    CSendGate m_gate{kSendGateLimit, CreateCoreLock(), CreateCoreSemaphore()};
    std::unique_ptr<ICoreLock> m_drainLock = CreateCoreLock();
    long m_outstanding = 0; // asynchronous requests not completed yet; guarded by m_drainLock
    std::unique_ptr<ICoreSemaphore> m_drained;
};

class CVtdiUdpSocket : public CVtdiSocket, public ICoreUdpSocket {
public:
    explicit CVtdiUdpSocket(ICoreUdpSocketClient& client) : m_client(client) {}
    ~CVtdiUdpSocket() override { Close(); }

    bool Open(std::uint16_t localPort) override {
        m_status = 0;
        if (!OpenAddress(TDI_PROTOCOL_UDP, localPort) ||
            !EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM,
                         reinterpret_cast<void*>(&CVtdiUdpSocket::ReceiveDatagram))) {
            Close();
            m_status = kGenFailure;
            return false;
        }
        return true;
    }
    void Close() override {
        // Removing the handler waits for a run of it; closing completes what is outstanding.
        if (m_address != nullptr)
            EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, nullptr);
        CloseAddress();
        DrainRequests();
    }
    bool IsOpen() const override { return m_address != nullptr; }
    bool SendTo(const IpEndpoint& destination, std::span<const std::uint8_t> bytes,
                std::uint32_t timeout) override {
        if (m_address == nullptr)
            return false;
        GatedSend* send = PrepareSend(bytes, timeout);
        if (send == nullptr)
            return false;
        send->request.Handle.AddressHandle = m_address;
        send->remote = TransportAddressOf(destination);
        send->information.RemoteAddressLength = sizeof(TA_IP_ADDRESS);
        send->information.RemoteAddress = &send->remote;
        ULONG sent = 0;
        TDI_STATUS status = g_table->TdiSendDatagramEntry(&send->request, &send->information,
                                                          send->length, &sent, &send->buffer);
        return FinishIssue(send, status);
    }
    PortStatus Status() const override { return m_status; }

private:
    static TDI_STATUS ReceiveDatagram(void* context, ULONG sourceLength, void* source, ULONG, void*,
                                      ULONG, ULONG indicated, ULONG available, ULONG* taken,
                                      void* data) {
        auto* socket = static_cast<CVtdiUdpSocket*>(static_cast<CVtdiSocket*>(context));
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                            data != nullptr ? indicated : 0);
        if (!socket->m_client.OnReceiveDatagram(EndpointOf(source, sourceLength), bytes))
            return TDI_NOT_ACCEPTED;
        *taken = available;
        return TDI_SUCCESS;
    }

    ICoreUdpSocketClient& m_client;
};

constexpr std::pair<std::uint32_t, LONG> kTcpEventTypes[] = {
    {kTcpConnectEvent, TDI_EVENT_CONNECT},
    {kTcpDisconnectEvent, TDI_EVENT_DISCONNECT},
    {kTcpReceiveEvent, TDI_EVENT_RECEIVE}};

class CVtdiTcpSocket : public CVtdiSocket, public ICoreTcpSocket {
public:
    explicit CVtdiTcpSocket(ICoreTcpSocketClient& client)
        : m_client(client), m_peerReleased(CreateCoreSemaphore()) {}
    ~CVtdiTcpSocket() override { Close(); }

    bool Open(std::uint16_t localPort, std::uint32_t events) override {
        m_status = 0;
        m_events = 0;
        bool opened = OpenAddress(TDI_PROTOCOL_TCP, localPort) && OpenConnection() && Associate();
        for (const auto& [bit, type] : kTcpEventTypes)
            if (opened && (events & bit) != 0) {
                opened = EnableEvent(static_cast<ULONG>(type), HandlerOf(type));
                m_events |= bit;
            }
        if (!opened) {
            Close();
            m_status = kGenFailure;
        }
        return opened;
    }
    void Close() override {
        for (const auto& [bit, type] : kTcpEventTypes)
            if ((m_events & bit) != 0)
                EnableEvent(static_cast<ULONG>(type), nullptr);
        m_events = 0;
        CloseConnection();
        CloseAddress();
        DrainRequests();
    }
    bool IsOpen() const override { return m_address != nullptr && m_connection != nullptr; }

    ConnectResult Connect(const IpEndpoint& remote, std::uint32_t timeout) override {
        if (!IsOpen())
            return ConnectResult::Failed;
        TA_IP_ADDRESS address = TransportAddressOf(remote);
        TDI_CONNECTION_INFORMATION information{};
        information.RemoteAddressLength = sizeof(TA_IP_ADDRESS);
        information.RemoteAddress = &address;
        ULONG limit = timeout;
        TDI_STATUS status = CallConnection([&](TDI_REQUEST& request) {
            return g_table->TdiConnectEntry(&request, &limit, &information, nullptr);
        });
        switch (status) {
        case TDI_SUCCESS:
            return ConnectResult::Connected;
        case TDI_TIMED_OUT:
            return ConnectResult::TimedOut;
        case TDI_CONN_REFUSED:
            return ConnectResult::Refused;
        default:
            return ConnectResult::Failed;
        }
    }

    bool Send(std::span<const std::uint8_t> bytes, std::uint32_t timeout) override {
        if (!IsOpen())
            return false;
        GatedSend* send = PrepareSend(bytes, timeout);
        if (send == nullptr)
            return false;
        send->request.Handle.ConnectionContext = m_connection;
        TDI_STATUS status = g_table->TdiSendEntry(&send->request, 0, send->length, &send->buffer);
        return FinishIssue(send, status);
    }

    std::uint32_t Receive(std::span<std::uint8_t> buffer) override {
        if (!IsOpen() || buffer.empty())
            return 0;
        NDIS_BUFFER descriptor{nullptr, buffer.data(), nullptr, static_cast<ULONG>(buffer.size()),
                               kNdisBufferSignature};
        ULONG flags = TDI_RECEIVE_NORMAL;
        ULONG length = descriptor.Length;
        ULONG received = 0;
        TDI_STATUS status = CallConnection(
            [&](TDI_REQUEST& request) {
                TDI_STATUS result =
                    g_table->TdiReceiveEntry(&request, &flags, &length, &descriptor);
                received = length;
                return result;
            },
            &received, kReceiveLimit);
        // A failed receive (the platform's -1) takes nothing; so does one that found no bytes
        // within its limit (cancelled), on a connection that ends or whose count overstated.
        if (status != TDI_SUCCESS)
            return 0;
        return std::min<std::uint32_t>(received, static_cast<std::uint32_t>(buffer.size()));
    }

    bool Disconnect(DisconnectMode mode, std::uint32_t timeout) override {
        if (!IsOpen())
            return false;
        switch (mode) {
        case DisconnectMode::Abort:
            SendDisconnect(TDI_DISCONNECT_ABORT, nullptr);
            return false;
        case DisconnectMode::Confirm:
            SendDisconnect(TDI_DISCONNECT_CONFIRM, timeout == kWaitForever ? nullptr : &timeout);
            return true;
        case DisconnectMode::ReleaseNow: {
            ULONG limit = timeout;
            return SendDisconnect(TDI_DISCONNECT_RELEASE,
                                  timeout == kWaitForever ? nullptr : &limit) == TDI_SUCCESS;
        }
        case DisconnectMode::Release:
            break;
        }
        // Graceful: the peer's answer arrives as a disconnect event, which the disconnect-
        // complete handler takes in place of the normal one while this waits.
        while (m_peerReleased->Wait(0)) {
        }
        EnableEvent(kDisconnectCompleteEvent,
                    reinterpret_cast<void*>(&CVtdiTcpSocket::DisconnectComplete));
        // The time-out bounds the half-close and the wait for the answer together.
        std::uint32_t deadline = CoreTickCount() + (timeout == 0 ? kDefaultReleaseWait : timeout);
        ULONG limit = timeout;
        TDI_STATUS status =
            SendDisconnect(TDI_DISCONNECT_RELEASE, timeout == kWaitForever ? nullptr : &limit);
        bool answered = false;
        if (status == TDI_SUCCESS)
            answered = m_peerReleased->Wait(timeout == kWaitForever ? kWaitForever
                                                                    : MillisecondsUntil(deadline));
        // Removing the handler waits for a run of it; the normal handler is not put back
        // (EnableDisconnectEvent does that).
        EnableEvent(kDisconnectCompleteEvent, nullptr);
        if (status == TDI_SUCCESS && !answered)
            SendDisconnect(TDI_DISCONNECT_ABORT, nullptr);
        return answered;
    }

    std::optional<std::uint32_t> Unacknowledged() override {
        if (!IsOpen())
            return std::nullopt;
        TDI_UNACKNOWLEDGED_INFO info{};
        NDIS_BUFFER descriptor{nullptr, &info, nullptr, sizeof info, kNdisBufferSignature};
        ULONG size = sizeof info;
        TDI_STATUS status = CallConnection(
            [&](TDI_REQUEST& request) {
                return g_table->TdiQueryInformationEntry(
                    &request, TDI_QUERY_UNACKNOWLEDGED_INFO, &descriptor, &size, TRUE);
            },
            &size);
        if (status != TDI_SUCCESS || size < sizeof info)
            return std::nullopt;
        return info.Unacknowledged;
    }

    // A query that the transport completes once fewer than `below` bytes are unacknowledged
    // or the connection ended; its completion tells the client. Closing the connection ends
    // it, and waits for its completion.
    bool WatchAcknowledgement(std::uint32_t below) override {
        if (!IsOpen())
            return false;
        if (m_watching.exchange(true))
            return true;
        m_watch = {};
        m_watch.info.Unacknowledged = below;
        m_watch.descriptor = {nullptr, &m_watch.info, nullptr, sizeof m_watch.info,
                              kNdisBufferSignature};
        m_watch.size = sizeof m_watch.info;
        m_watch.request.Handle.ConnectionContext = m_connection;
        m_watch.request.RequestNotifyObject = &CVtdiTcpSocket::WatchCompleted;
        m_watch.request.RequestContext = static_cast<CVtdiSocket*>(this);
        BeginOutstanding();
        TDI_STATUS status = g_table->TdiQueryInformationEntry(
            &m_watch.request, TDI_QUERY_UNACKNOWLEDGED_BELOW, &m_watch.descriptor, &m_watch.size,
            TRUE);
        if (status == TDI_PENDING)
            return true;
        // Answered at once (or refused): the client hears of it all the same.
        m_watching.store(false);
        m_client.OnAcknowledged();
        EndOutstanding();
        return status == TDI_SUCCESS;
    }

    bool PrepareAccept() override {
        m_acceptPrepared = IsOpen();
        return m_acceptPrepared;
    }
    bool TakePreparedAccept() override {
        m_acceptTaken = m_acceptPrepared;
        m_acceptPrepared = false;
        return m_acceptTaken;
    }
    bool EnableDisconnectEvent() override {
        if ((m_events & kTcpDisconnectEvent) == 0)
            return false;
        return EnableEvent(TDI_EVENT_DISCONNECT, HandlerOf(TDI_EVENT_DISCONNECT));
    }
    PortStatus Status() const override { return m_status; }

private:
    static CVtdiTcpSocket* SocketOf(void* context) {
        return static_cast<CVtdiTcpSocket*>(static_cast<CVtdiSocket*>(context));
    }

    static void* HandlerOf(LONG type) {
        switch (type) {
        case TDI_EVENT_CONNECT:
            return reinterpret_cast<void*>(&CVtdiTcpSocket::ConnectEvent);
        case TDI_EVENT_DISCONNECT:
            return reinterpret_cast<void*>(&CVtdiTcpSocket::DisconnectEvent);
        default:
            return reinterpret_cast<void*>(&CVtdiTcpSocket::ReceiveEvent);
        }
    }

    template <typename Call>
    TDI_STATUS CallConnection(Call call, ULONG* bytes = nullptr,
                              std::uint32_t limit = kWaitForever) {
        TDI_REQUEST request{};
        request.Handle.ConnectionContext = m_connection;
        return CallSynchronous(request, call, bytes, limit);
    }

    TDI_STATUS SendDisconnect(ULONG flags, ULONG* timeout) {
        return CallConnection([&](TDI_REQUEST& request) {
            return g_table->TdiDisconnectEntry(&request, timeout, flags, nullptr, nullptr);
        });
    }

    bool OpenConnection() {
        CloseConnection();
        TDI_REQUEST request{};
        if (g_table->TdiOpenConnectionEntry(&request, static_cast<CVtdiSocket*>(this)) !=
            TDI_SUCCESS)
            return false;
        m_connection = request.Handle.ConnectionContext;
        return true;
    }

    bool Associate() {
        return CallConnection([&](TDI_REQUEST& request) {
                   return g_table->TdiAssociateAddressEntry(&request, m_address);
               }) == TDI_SUCCESS;
    }

    void CloseConnection() {
        if (m_connection == nullptr)
            return;
        if (CallConnection([](TDI_REQUEST& request) {
                return g_table->TdiCloseConnectionEntry(&request);
            }) == TDI_SUCCESS)
            m_connection = nullptr;
    }

    static TDI_STATUS ConnectEvent(void* context, ULONG remoteLength, void* remote, ULONG, void*,
                                   ULONG, void*, void** connectionContext,
                                   TDI_ACCEPT_REQUEST** acceptRequest) {
        CVtdiTcpSocket* socket = SocketOf(context);
        socket->m_acceptTaken = false;
        socket->m_remote = EndpointOf(remote, remoteLength);
        if (!socket->m_client.OnConnect(socket->m_remote) || !socket->m_acceptTaken)
            return TDI_CONN_REFUSED;
        socket->m_accept = {&CVtdiTcpSocket::AcceptComplete, socket};
        *connectionContext = static_cast<CVtdiSocket*>(socket);
        *acceptRequest = &socket->m_accept;
        return TDI_MORE_PROCESSING;
    }

    static void AcceptComplete(void* context, TDI_STATUS status, ULONG) {
        CVtdiTcpSocket* socket = SocketOf(context);
        if (status == TDI_SUCCESS)
            socket->m_client.OnAcceptComplete(true, socket->m_remote);
        else
            socket->m_client.OnAcceptComplete(false, {});
    }

    static TDI_STATUS DisconnectEvent(void* context, void*, ULONG, void*, ULONG informationLength,
                                      void* information, ULONG flags) {
        // An abortive disconnect's information is why the connection ended.
        TDI_STATUS why = TDI_CONNECTION_RESET;
        if (information != nullptr && informationLength == sizeof why)
            std::memcpy(&why, information, sizeof why);
        ICoreTcpSocketClient& client = SocketOf(context)->m_client;
        if ((flags & TDI_DISCONNECT_RELEASE) != 0)
            client.OnDisconnect(PeerDisconnect::Released);
        else
            client.OnDisconnect(why == TDI_CONNECTION_RESET ? PeerDisconnect::Aborted
                                                            : PeerDisconnect::GivenUp);
        return TDI_SUCCESS;
    }

    static TDI_STATUS DisconnectComplete(void* context, void*, ULONG, void*, ULONG, void*, ULONG) {
        SocketOf(context)->m_peerReleased->Signal();
        return TDI_SUCCESS;
    }

    static void WatchCompleted(void* context, TDI_STATUS, ULONG) {
        CVtdiTcpSocket* socket = SocketOf(context);
        // Free before the client hears of it, so that it may watch again at once.
        socket->m_watching.store(false);
        socket->m_client.OnAcknowledged();
        socket->EndOutstanding();
    }

    static TDI_STATUS ReceiveEvent(void* context, void*, ULONG, ULONG indicated, ULONG available,
                                   ULONG* taken, void* data) {
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                            data != nullptr ? indicated : 0);
        *taken = SocketOf(context)->m_client.OnReceive(bytes, available);
        return *taken != 0 ? TDI_SUCCESS : TDI_NOT_ACCEPTED;
    }

    ICoreTcpSocketClient& m_client;
    void* m_connection = nullptr;
    std::uint32_t m_events = 0; // the worker's: the handlers Open installed
    std::unique_ptr<ICoreSemaphore> m_peerReleased;
    // The accept of an incoming connection: prepared by the worker, taken and handed over in
    // the connect event (network thread), reported by its completion.
    std::atomic<bool> m_acceptPrepared = false;
    bool m_acceptTaken = false; // connect event only
    IpEndpoint m_remote;        // connect event, then the accept's completion
    TDI_ACCEPT_REQUEST m_accept{};
    // The acknowledgement watch: set by the worker as it starts one, cleared by its
    // completion; the request and its buffer belong to the one out.
    std::atomic<bool> m_watching = false;
    struct {
        TDI_REQUEST request{};
        TDI_UNACKNOWLEDGED_INFO info{};
        NDIS_BUFFER descriptor{};
        ULONG size = 0;
    } m_watch;
};

} // namespace

bool InitTdi() {
    if (g_table != nullptr)
        return true;
    ULONG version = 0;
    if (!VTDI_Get_Version(&version))
        return false;
    g_table = VTDI_Get_Info("MSTCP");
    return g_table != nullptr;
}

std::unique_ptr<ICoreUdpSocket> CVtdiSocketFactory::CreateUdpSocket(ICoreUdpSocketClient& client) {
    if (!InitTdi())
        return nullptr;
    return std::make_unique<CVtdiUdpSocket>(client);
}

std::unique_ptr<ICoreTcpSocket> CVtdiSocketFactory::CreateTcpSocket(ICoreTcpSocketClient& client) {
    if (!InitTdi())
        return nullptr;
    return std::make_unique<CVtdiTcpSocket>(client);
}

CVtdiSocketFactory& TheVtdiSocketFactory() {
    static CVtdiSocketFactory factory;
    return factory;
}
