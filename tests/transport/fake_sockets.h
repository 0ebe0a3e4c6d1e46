#pragma once
// Sockets for the transports' tests on the in-memory binding: the test indicates datagrams
// itself and reads what was sent.

#include "driver/core/core_socket.h"

#include <memory>
#include <vector>

namespace transport_test {

// UDP sockets that keep what they send and let the test indicate datagrams; a command to a
// command port is answered at once ("A" and the command's value). TCP sockets are made only
// when `tcp` is set: they connect at once and keep each send whole.
class FakeSockets : public ICoreSocketFactory {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Datagram {
        IpEndpoint destination;
        Bytes bytes;
    };

    class Udp : public ICoreUdpSocket {
    public:
        Udp(FakeSockets& owner, ICoreUdpSocketClient& client) : client(client), m_owner(owner) {}
        bool Open(std::uint16_t localPort) override {
            port = localPort;
            return !m_owner.failOpen;
        }
        void Close() override {}
        bool IsOpen() const override { return true; }
        bool SendTo(const IpEndpoint& destination, std::span<const std::uint8_t> bytes,
                    std::uint32_t) override {
            m_owner.sent.push_back({destination, Bytes(bytes.begin(), bytes.end())});
            if (destination.port == kCommandPort && bytes.size() > 3 && bytes[0] == 'P') {
                // A set command is answered with its value, as a device server does.
                Bytes reply = {'A'};
                reply.insert(reply.end(), bytes.begin() + 3, bytes.end());
                client.OnReceiveDatagram(destination, reply);
            }
            return true;
        }
        PortStatus Status() const override {
            return m_owner.failOpen ? static_cast<PortStatus>(0xC0000041) : 0; // address in use
        }

        std::uint16_t port = 0;
        ICoreUdpSocketClient& client;

    private:
        FakeSockets& m_owner;
    };

    std::unique_ptr<ICoreUdpSocket> CreateUdpSocket(ICoreUdpSocketClient& client) override {
        auto socket = std::make_unique<Udp>(*this, client);
        udp.push_back(socket.get());
        return socket;
    }
    class Tcp : public ICoreTcpSocket {
    public:
        Tcp(FakeSockets& owner, ICoreTcpSocketClient& client) : m_owner(owner), m_client(client) {}
        bool Open(std::uint16_t, std::uint32_t) override { return true; }
        void Close() override {}
        bool IsOpen() const override { return true; }
        ConnectResult Connect(const IpEndpoint&, std::uint32_t) override {
            return ConnectResult::Connected;
        }
        bool Send(std::span<const std::uint8_t> bytes, std::uint32_t) override {
            if ((m_owner.refuseSendsUntilAbort && m_owner.aborts == 0) || m_owner.refuseSends)
                return false;
            m_owner.tcpSent.emplace_back(bytes.begin(), bytes.end());
            return true;
        }
        std::uint32_t Receive(std::span<std::uint8_t>) override { return 0; }
        bool Disconnect(DisconnectMode mode, std::uint32_t) override {
            if (mode == DisconnectMode::Abort)
                ++m_owner.aborts;
            if (mode == DisconnectMode::Release || mode == DisconnectMode::ReleaseNow)
                m_owner.releasesAfter.push_back(m_owner.tcpSent.size());
            return mode != DisconnectMode::Abort;
        }
        std::optional<std::uint32_t> Unacknowledged() override { return m_owner.unacknowledged; }
        // The count never changes by itself: a watch ends at once or never.
        bool WatchAcknowledgement(std::uint32_t below) override {
            if (!m_owner.unacknowledged)
                return false;
            if (*m_owner.unacknowledged < below)
                m_client.OnAcknowledged();
            return true;
        }
        bool PrepareAccept() override { return true; }
        bool TakePreparedAccept() override { return false; }
        bool EnableDisconnectEvent() override { return true; }
        PortStatus Status() const override { return 0; }

    private:
        FakeSockets& m_owner;
        ICoreTcpSocketClient& m_client;
    };

    std::unique_ptr<ICoreTcpSocket> CreateTcpSocket(ICoreTcpSocketClient& client) override {
        if (!tcp)
            return nullptr;
        tcpClients.push_back(&client);
        return std::make_unique<Tcp>(*this, client);
    }

    // In creation order; each pipeline makes the lookup socket, the data socket, then the
    // command socket.
    std::vector<Udp*> udp;
    std::vector<Datagram> sent;
    bool failOpen = false; // every socket fails to open
    bool tcp = false;
    // The clients of the TCP sockets made, in creation order: the test tells them of ends.
    std::vector<ICoreTcpSocketClient*> tcpClients;
    // Each send of a TCP socket, as the transport made it.
    std::vector<Bytes> tcpSent;
    // TCP sends fail until the transport has aborted a connection.
    bool refuseSendsUntilAbort = false;
    // TCP sends find no room (the peer reads nothing).
    bool refuseSends = false;
    int aborts = 0;
    // What every connection's peer has not acknowledged (empty: the sockets cannot tell).
    std::optional<std::uint32_t> unacknowledged = 0;
    // For each graceful disconnect, the number of sends made before it.
    std::vector<std::size_t> releasesAfter;
};

} // namespace transport_test
