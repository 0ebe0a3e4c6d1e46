#pragma once
// Sockets for the transports' tests on the in-memory binding: the test indicates datagrams
// itself and reads what was sent.

#include "driver/core/core_socket.h"

#include <memory>
#include <vector>

namespace transport_test {

// UDP sockets that keep what they send and let the test indicate datagrams; a command to a
// command port is answered at once ("A" and the command's value). TCP sockets cannot be made.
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
    std::unique_ptr<ICoreTcpSocket> CreateTcpSocket(ICoreTcpSocketClient&) override {
        return nullptr;
    }

    // In creation order; each pipeline makes the lookup socket, the data socket, then the
    // command socket.
    std::vector<Udp*> udp;
    std::vector<Datagram> sent;
    bool failOpen = false; // every socket fails to open
};

} // namespace transport_test
