// The Windows 9x TCP socket over VTDI against a plain peer on loopback: a receive that finds no
// bytes ends when its limit passes, with nothing, and the connection goes on; the port's worker
// never waits in a receive for ever.

#include "driver/core/core_socket.h"
#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"
#include "driver9x/binding/vtdi_sockets.h"
#include "tests/mirel9x/port9x_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

namespace mirel9x_test {
namespace {

using VtdiSocketTest = Port9xTest;

constexpr std::uint32_t kLoopback = 0x7F000001;

// A client that takes nothing it is told of: received bytes wait for Receive.
class QuietClient : public ICoreTcpSocketClient {
public:
    bool OnConnect(const IpEndpoint&) override { return false; }
    void OnAcceptComplete(bool, const IpEndpoint&) override {}
    void OnDisconnect(PeerDisconnect) override {}
    std::uint32_t OnReceive(std::span<const std::uint8_t>, std::uint32_t) override { return 0; }
    void OnAcknowledged() override {}
};

// A plain descriptor closed at the end of its scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

TEST_F(VtdiSocketTest, AReceiveWithALimitEndsWhenNothingComes) {
    Descriptor listener{::socket(AF_INET, SOCK_STREAM, 0)};
    ASSERT_GE(listener.fd, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(kLoopback);
    ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(listener.fd, 1), 0);
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&local), &length), 0);

    QuietClient client;
    std::unique_ptr<ICoreTcpSocket> socket = TheVtdiSocketFactory().CreateTcpSocket(client);
    ASSERT_TRUE(socket);
    ASSERT_TRUE(socket->Open(0, 0));
    ASSERT_EQ(socket->Connect({kLoopback, ntohs(local.sin_port)}, 5000), ConnectResult::Connected);
    pollfd ready{listener.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    Descriptor peer{::accept(listener.fd, nullptr, nullptr)};
    ASSERT_GE(peer.fd, 0);

    std::array<std::uint8_t, 8> buffer{};
    std::uint32_t start = CoreTickCount();
    EXPECT_EQ(socket->Receive(buffer), 0u);
    std::uint32_t waited = CoreTickCount() - start;
    EXPECT_GE(waited + 50, kReceiveLimit) << "the receive ended before its limit";
    EXPECT_LT(waited, 5 * kReceiveLimit) << "the receive waited far past its limit";

    // The cancelled receive left the connection as it was: bytes the peer sends now arrive.
    ASSERT_EQ(::send(peer.fd, "ok", 2, 0), 2);
    std::uint32_t received = socket->Receive(buffer);
    ASSERT_EQ(received, 2u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2), "ok");
    socket->Disconnect(DisconnectMode::Abort, kWaitForever);
    socket->Close();
}

} // namespace
} // namespace mirel9x_test
