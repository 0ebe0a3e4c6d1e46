#include "driver/nt/nt_sockets.h"

#include "framework/tcp_socket.h"
#include "framework/udp_socket.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

TDI_ADDRESS_IP ToTdiAddress(const IpEndpoint& endpoint) {
    TDI_ADDRESS_IP address{};
    auto bytes = TdiAddressIpBytes(endpoint);
    std::memcpy(&address, bytes.data(), sizeof(address));
    return address;
}

IpEndpoint FromTdiAddress(const TDI_ADDRESS_IP* address) {
    if (address == nullptr)
        return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
    IpEndpoint endpoint;
    endpoint.port = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    endpoint.ip = static_cast<std::uint32_t>(bytes[2]) << 24 |
                  static_cast<std::uint32_t>(bytes[3]) << 16 |
                  static_cast<std::uint32_t>(bytes[4]) << 8 | bytes[5];
    return endpoint;
}

// The framework UDP socket of a core socket: datagrams go to the client.
class UdpEndpoint : public CUdpSocket {
public:
    explicit UdpEndpoint(ICoreUdpSocketClient& client) : m_client(client) {}

    NTSTATUS OnReceiveDatagram(TDI_ADDRESS_IP* source, LONG, PVOID, ULONG, ULONG bytesIndicated,
                               ULONG bytesAvailable, ULONG* bytesTaken, PVOID data,
                               IRP**) override {
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                            data != nullptr ? bytesIndicated : 0);
        if (!m_client.OnReceiveDatagram(FromTdiAddress(source), bytes))
            return STATUS_DATA_NOT_ACCEPTED;
        *bytesTaken = bytesAvailable;
        return STATUS_SUCCESS;
    }

private:
    ICoreUdpSocketClient& m_client;
};

class NtUdpSocket : public ICoreUdpSocket {
public:
    explicit NtUdpSocket(UdpEndpoint* endpoint) : m_endpoint(endpoint) {}
    ~NtUdpSocket() override {
        Close();
        delete m_endpoint;
    }

    bool Open(std::uint16_t localPort) override {
        m_open = m_endpoint->Open(localPort) &&
                 m_endpoint->EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, TRUE);
        if (!m_open)
            m_endpoint->Close();
        return m_open;
    }
    void Close() override {
        // Removing the handler waits for an indication that is running.
        if (m_open)
            m_endpoint->EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, FALSE);
        m_open = false;
        m_endpoint->Close();
    }
    bool IsOpen() const override { return m_open; }
    bool SendTo(const IpEndpoint& destination, std::span<const std::uint8_t> bytes,
                std::uint32_t timeout) override {
        TDI_ADDRESS_IP address = ToTdiAddress(destination);
        return m_endpoint->SendTo(&address, const_cast<std::uint8_t*>(bytes.data()),
                                  static_cast<ULONG>(bytes.size()), timeout) != FALSE;
    }
    PortStatus Status() const override { return m_endpoint->GetStatus(); }

private:
    UdpEndpoint* m_endpoint; // owned; pool memory
    bool m_open = false;     // worker only
};

// The framework TCP socket of a core socket: connection events go to the client.
class TcpEndpoint : public CTcpSocket {
public:
    explicit TcpEndpoint(ICoreTcpSocketClient& client) : m_client(client) {}

    // Only inside OnConnect (the network thread), while the event runs.
    bool TakePreparedAccept() {
        KIRQL irql = AcquireConnectionSpinLock();
        m_accept = TakeAcceptIrp();
        ReleaseConnectionSpinLock(irql);
        return m_accept != nullptr;
    }

    NTSTATUS OnConnect(TDI_ADDRESS_IP* remote, LONG, PVOID, LONG, PVOID, PVOID* connectionContext,
                       IRP** acceptIrp) override {
        m_accept = nullptr;
        if (!m_client.OnConnect(FromTdiAddress(remote)) || m_accept == nullptr)
            return STATUS_CONNECTION_REFUSED;
        IoSetNextIrpStackLocation(m_accept);
        *acceptIrp = m_accept;
        *connectionContext = this;
        m_accept = nullptr;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    void OnAcceptComplete(IRP* irp) override {
        if (!NT_SUCCESS(irp->IoStatus.Status)) {
            m_client.OnAcceptComplete(false, {});
            return;
        }
        CTcpSocket::OnAcceptComplete(irp);
    }
    void OnConnectionEstablished(TDI_ADDRESS_IP* remote, BOOL outgoing) override {
        if (!outgoing)
            m_client.OnAcceptComplete(true, FromTdiAddress(remote));
    }
    NTSTATUS OnDisconnect(LONG, PVOID, LONG informationLength, PVOID information,
                          ULONG flags) override {
        // An abortive disconnect's information is why the connection ended.
        NTSTATUS why = STATUS_CONNECTION_RESET;
        if (information != nullptr && informationLength == static_cast<LONG>(sizeof why))
            std::memcpy(&why, information, sizeof why);
        if ((flags & TDI_DISCONNECT_RELEASE) != 0)
            m_client.OnDisconnect(PeerDisconnect::Released);
        else
            m_client.OnDisconnect(why == STATUS_CONNECTION_RESET ? PeerDisconnect::Aborted
                                                                 : PeerDisconnect::GivenUp);
        return STATUS_SUCCESS;
    }
    NTSTATUS OnReceive(ULONG, ULONG bytesIndicated, ULONG bytesAvailable, ULONG* bytesTaken,
                       PVOID data, IRP**) override {
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                            data != nullptr ? bytesIndicated : 0);
        *bytesTaken = m_client.OnReceive(bytes, bytesAvailable);
        return *bytesTaken != 0 ? STATUS_SUCCESS : STATUS_DATA_NOT_ACCEPTED;
    }

    // A graceful release that does not wait for the peer's answer: our FIN follows the sends
    // under way (`timeout` ms for them), the connection ends here, and closing the endpoint
    // afterwards closes it gracefully. For a caller that knows the peer has taken everything.
    bool ReleaseNow(ULONG timeout) {
        FILE_OBJECT* file = GetConnectionEndpointFileObject();
        IO_STATUS_BLOCK statusBlock{};
        TDI_CONNECTION_INFORMATION request{};
        LARGE_INTEGER limit = RuxenRelativeTimeout(timeout);
        IRP* irp = file != nullptr ? BuildRequest(file, &statusBlock) : nullptr;
        if (irp == nullptr) {
            m_status = file != nullptr ? STATUS_INSUFFICIENT_RESOURCES : STATUS_INVALID_HANDLE;
            return false;
        }
        TdiBuildDisconnect(irp, IoGetRelatedDeviceObject(file), file, nullptr, nullptr,
                           timeout == kInfinite ? nullptr : &limit, TDI_DISCONNECT_RELEASE,
                           &request, nullptr);
        NTSTATUS final = CallSynchronous(file, irp, &statusBlock);
        if (NT_SUCCESS(m_status))
            m_status = final;
        OnConnectionClosed();
        return NT_SUCCESS(final);
    }

    // How many bytes of what the connection was sent the peer has not acknowledged (those of
    // the connection that ended last, once it ended); empty with the reason in m_status.
    std::optional<std::uint32_t> QueryUnacknowledged() {
        FILE_OBJECT* file = GetConnectionEndpointFileObject();
        if (file == nullptr) {
            m_status = STATUS_INVALID_HANDLE;
            return std::nullopt;
        }
        TDI_UNACKNOWLEDGED_INFO info{};
        // The request's MDL goes with the request.
        PMDL mdl = IoAllocateMdl(&info, sizeof info, FALSE, FALSE, nullptr);
        IO_STATUS_BLOCK statusBlock{};
        IRP* irp = mdl != nullptr ? BuildRequest(file, &statusBlock) : nullptr;
        if (irp == nullptr) {
            if (mdl != nullptr)
                IoFreeMdl(mdl);
            m_status = STATUS_INSUFFICIENT_RESOURCES;
            return std::nullopt;
        }
        MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
        TdiBuildQueryInformation(irp, IoGetRelatedDeviceObject(file), file, nullptr, nullptr,
                                 TDI_QUERY_UNACKNOWLEDGED_INFO, mdl);
        NTSTATUS final = CallSynchronous(file, irp, &statusBlock);
        if (!NT_SUCCESS(m_status) || !NT_SUCCESS(final)) {
            if (NT_SUCCESS(m_status))
                m_status = final;
            return std::nullopt;
        }
        return info.Unacknowledged;
    }

    // A query that the transport completes once fewer than `below` bytes are unacknowledged
    // or the connection ended; its completion tells the client. Closing the endpoint ends
    // the connection, and so the query, and waits for its completion.
    bool WatchAcknowledgement(ULONG below) {
        FILE_OBJECT* file = GetConnectionEndpointFileObject();
        if (file == nullptr)
            return false;
        if (m_watching.exchange(true))
            return true;
        m_watchInfo.Unacknowledged = below;
        DEVICE_OBJECT* device = IoGetRelatedDeviceObject(file);
        PMDL mdl = IoAllocateMdl(&m_watchInfo, sizeof m_watchInfo, FALSE, FALSE, nullptr);
        IRP* irp = mdl != nullptr ? TdiBuildInternalDeviceControlIrp(TDI_QUERY_INFORMATION, device,
                                                                     file, nullptr, &m_watchStatus)
                                  : nullptr;
        if (irp == nullptr) {
            if (mdl != nullptr)
                IoFreeMdl(mdl);
            m_watching.store(false);
            return false;
        }
        // The request's MDL goes with the request.
        MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
        TdiBuildQueryInformation(irp, device, file, &TcpEndpoint::WatchCompleted, this,
                                 TDI_QUERY_UNACKNOWLEDGED_BELOW, mdl);
        GetRequestDrain()->Enter();
        IoCallDriver(device, irp);
        return true;
    }

private:
    static NTSTATUS WatchCompleted(DEVICE_OBJECT*, IRP* irp, PVOID context) {
        auto* self = static_cast<TcpEndpoint*>(context);
        // Closing may free the endpoint once this leaves its drain: the request reports into
        // it no more.
        irp->UserIosb = nullptr;
        // Free before the client hears of it, so that it may watch again at once.
        self->m_watching.store(false);
        self->m_client.OnAcknowledged();
        self->GetRequestDrain()->Leave();
        return irp->IoStatus.Status;
    }

    ICoreTcpSocketClient& m_client;
    IRP* m_accept = nullptr; // network thread only: the request OnConnect hands over
    // The acknowledgement watch: set by the worker as it starts one, cleared by its
    // completion (network thread); the buffer and status block belong to the one out.
    std::atomic<bool> m_watching = false;
    TDI_UNACKNOWLEDGED_INFO m_watchInfo{};
    IO_STATUS_BLOCK m_watchStatus{};
};

constexpr LONG kTcpEventTypes[][2] = {{kTcpConnectEvent, TDI_EVENT_CONNECT},
                                      {kTcpDisconnectEvent, TDI_EVENT_DISCONNECT},
                                      {kTcpReceiveEvent, TDI_EVENT_RECEIVE}};

class NtTcpSocket : public ICoreTcpSocket {
public:
    explicit NtTcpSocket(TcpEndpoint* endpoint) : m_endpoint(endpoint) {}
    ~NtTcpSocket() override {
        Close();
        delete m_endpoint;
    }

    bool Open(std::uint16_t localPort, std::uint32_t events) override {
        m_events = 0;
        bool opened = m_endpoint->Open(localPort) != FALSE;
        for (const auto& [bit, type] : kTcpEventTypes)
            if (opened && (events & static_cast<std::uint32_t>(bit)) != 0) {
                opened = m_endpoint->EnableEvent(type, TRUE) != FALSE;
                m_events |= static_cast<std::uint32_t>(bit);
            }
        if (!opened)
            Close();
        return opened;
    }
    void Close() override {
        // Removing the handlers waits for an indication that is running.
        for (const auto& [bit, type] : kTcpEventTypes)
            if ((m_events & static_cast<std::uint32_t>(bit)) != 0)
                m_endpoint->EnableEvent(type, FALSE);
        m_events = 0;
        m_endpoint->Close();
    }
    bool IsOpen() const override { return m_endpoint->IsOpen() != FALSE; }
    ConnectResult Connect(const IpEndpoint& remote, std::uint32_t timeout) override {
        TDI_ADDRESS_IP address = ToTdiAddress(remote);
        if (m_endpoint->Connect(&address, timeout))
            return ConnectResult::Connected;
        switch (m_endpoint->GetStatus()) {
        case STATUS_IO_TIMEOUT:
            return ConnectResult::TimedOut;
        case STATUS_CONNECTION_REFUSED:
            return ConnectResult::Refused;
        default:
            return ConnectResult::Failed;
        }
    }
    bool Send(std::span<const std::uint8_t> bytes, std::uint32_t timeout) override {
        return m_endpoint->Send(const_cast<std::uint8_t*>(bytes.data()),
                                static_cast<ULONG>(bytes.size()), 0, timeout) != FALSE;
    }
    std::uint32_t Receive(std::span<std::uint8_t> buffer) override {
        return m_endpoint->Receive(buffer.data(), static_cast<ULONG>(buffer.size()),
                                   TDI_RECEIVE_NORMAL, kReceiveLimit);
    }
    bool Disconnect(DisconnectMode mode, std::uint32_t timeout) override {
        switch (mode) {
        case DisconnectMode::Release:
            m_endpoint->Disconnect(TDI_DISCONNECT_RELEASE, timeout);
            return m_endpoint->WasReleaseConfirmed() != FALSE;
        case DisconnectMode::Abort:
            m_endpoint->Disconnect(TDI_DISCONNECT_ABORT, kInfinite);
            return false;
        case DisconnectMode::Confirm:
            m_endpoint->Disconnect(TDI_DISCONNECT_CONFIRM, timeout);
            return true;
        case DisconnectMode::ReleaseNow:
            return m_endpoint->ReleaseNow(timeout);
        }
        return false;
    }
    std::optional<std::uint32_t> Unacknowledged() override {
        return m_endpoint->QueryUnacknowledged();
    }
    bool WatchAcknowledgement(std::uint32_t below) override {
        return m_endpoint->WatchAcknowledgement(below);
    }
    bool PrepareAccept() override { return m_endpoint->PrepareAcceptIrp() != FALSE; }
    bool TakePreparedAccept() override { return m_endpoint->TakePreparedAccept(); }
    bool EnableDisconnectEvent() override {
        if ((m_events & kTcpDisconnectEvent) == 0)
            return false;
        return m_endpoint->EnableEvent(TDI_EVENT_DISCONNECT, TRUE) != FALSE;
    }
    PortStatus Status() const override { return m_endpoint->GetStatus(); }

private:
    TcpEndpoint* m_endpoint;    // owned; pool memory
    std::uint32_t m_events = 0; // worker only: the handlers Open installed
};

} // namespace

std::unique_ptr<ICoreUdpSocket> NtSocketFactory::CreateUdpSocket(ICoreUdpSocketClient& client) {
    auto* endpoint = new UdpEndpoint(client);
    if (endpoint == nullptr)
        return nullptr;
    return std::make_unique<NtUdpSocket>(endpoint);
}

std::unique_ptr<ICoreTcpSocket> NtSocketFactory::CreateTcpSocket(ICoreTcpSocketClient& client) {
    auto* endpoint = new TcpEndpoint(client);
    if (endpoint == nullptr)
        return nullptr;
    return std::make_unique<NtTcpSocket>(endpoint);
}

NtSocketFactory& TheNtSocketFactory() {
    static NtSocketFactory factory;
    return factory;
}
