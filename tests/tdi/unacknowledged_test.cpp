// A connection endpoint tells how much of what it sent the peer's TCP has not acknowledged yet,
// while the connection stands and, as it was at its end, after the peer reset it.

#include "platform/machine/machine.h"
#include "tests/framework_net/net_test_support.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

class UnacknowledgedTest : public MachineTest {};

ULONG Unacknowledged(TestTcpSocket& socket) {
    FILE_OBJECT* file = socket.GetConnectionEndpointFileObject();
    TDI_UNACKNOWLEDGED_INFO info{};
    EXPECT_EQ(QueryInformation(IoGetRelatedDeviceObject(file), file,
                               TDI_QUERY_UNACKNOWLEDGED_INFO, &info, sizeof info),
              STATUS_SUCCESS);
    return info.Unacknowledged;
}

// Asks until `wanted` holds, within a bounded count of tries.
template <typename Wanted> bool Eventually(Wanted wanted) {
    for (int tries = 0; tries < 500; ++tries) {
        if (wanted())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(UnacknowledgedTest, CountsWhatThePeerHasNotAcknowledgedUntilItHas) {
    net::Policy& policy = TheMachine().Network();
    net::Socket listener = PlainSocket(net::Kind::Tcp, policy);
    // A peer with little room takes little: the rest waits unacknowledged with the sender.
    int small = 4096;
    ::setsockopt(listener.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(listener.Listen(1), 0);
    net::Endpoint local;
    listener.LocalEndpoint(&local);

    TestTcpSocket client;
    ASSERT_TRUE(client.Open(0));
    ASSERT_TRUE(client.EnableEvent(TDI_EVENT_DISCONNECT, TRUE));
    TDI_ADDRESS_IP address = LoopbackAddress(local.port);
    ASSERT_TRUE(client.Connect(&address, 5000)) << std::hex << client.GetStatus();
    net::Socket peer = listener.Accept(net::Blocking::Yes, nullptr, nullptr);
    ASSERT_TRUE(peer.IsOpen());
    EXPECT_EQ(Unacknowledged(client), 0u);

    std::vector<char> data(1 << 20, 'x');
    ASSERT_TRUE(client.Send(data.data(), static_cast<ULONG>(data.size()), 0, 5000));
    ULONG waiting = Unacknowledged(client);
    EXPECT_GT(waiting, 0u);
    EXPECT_LE(waiting, data.size());

    // The peer resets: what it had not acknowledged stays counted after the end.
    peer.Abort();
    EXPECT_TRUE(client.signal.WaitFor([&] { return client.closed == 1; }));
    EXPECT_GT(Unacknowledged(client), 0u);
    client.Close();
}

TEST_F(UnacknowledgedTest, NothingIsCountedOnceThePeerTookEverything) {
    net::Policy& policy = TheMachine().Network();
    net::Socket listener = PlainSocket(net::Kind::Tcp, policy);
    ASSERT_EQ(listener.Listen(1), 0);
    net::Endpoint local;
    listener.LocalEndpoint(&local);
    TestTcpSocket client;
    ASSERT_TRUE(client.Open(0));
    TDI_ADDRESS_IP address = LoopbackAddress(local.port);
    ASSERT_TRUE(client.Connect(&address, 5000)) << std::hex << client.GetStatus();
    net::Socket peer = listener.Accept(net::Blocking::Yes, nullptr, nullptr);
    ASSERT_TRUE(peer.IsOpen());
    char hello[] = "hello";
    ASSERT_TRUE(client.Send(hello, 5, 0, 5000));
    char got[5] = {};
    ASSERT_TRUE(WaitReadable(peer));
    EXPECT_EQ(peer.Receive(got, sizeof got), 5);
    EXPECT_TRUE(Eventually([&] { return Unacknowledged(client) == 0; }));
    client.Close();
}

} // namespace
} // namespace vsp::test
