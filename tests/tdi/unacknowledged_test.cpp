// A connection endpoint tells how much of what it sent the peer's TCP has not acknowledged yet,
// while the connection stands and, as it was at its end, after the peer reset it.

#include "platform/machine/machine.h"
#include "tests/framework_net/net_test_support.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <vector>

namespace vsp::test {
namespace {

class UnacknowledgedTest : public MachineTest {};

ULONG Unacknowledged(TestTcpSocket& socket) {
    ULONG bytes = 0;
    EXPECT_TRUE(socket.QueryUnacknowledged(&bytes)) << std::hex << socket.GetStatus();
    return bytes;
}

TEST_F(UnacknowledgedTest, CountsWhatThePeerHasNotAcknowledgedUntilItHas) {
    net::Policy& policy = TheMachine().Network();
    net::Socket listener = PlainSocket(net::Kind::Tcp, policy);
    // A peer with little room takes little: the rest waits unacknowledged with the sender.
    int small = 4096;
    ::setsockopt(listener.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(listener.Listen(1), 0);

    TestTcpSocket client;
    ASSERT_TRUE(client.Open(0));
    ASSERT_TRUE(client.EnableEvent(TDI_EVENT_DISCONNECT, TRUE));
    net::Socket peer = ConnectToListener(client, listener);
    ASSERT_TRUE(peer.IsOpen()) << std::hex << client.GetStatus();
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
    TestTcpSocket client;
    ASSERT_TRUE(client.Open(0));
    net::Socket peer = ConnectToListener(client, listener);
    ASSERT_TRUE(peer.IsOpen()) << std::hex << client.GetStatus();
    char hello[] = "hello";
    ASSERT_TRUE(client.Send(hello, 5, 0, 5000));
    char got[5] = {};
    ASSERT_TRUE(WaitReadable(peer));
    EXPECT_EQ(peer.Receive(got, sizeof got), 5);
    // The peer's answer carries (or follows) its acknowledgement of what it read: once the
    // answer is here, nothing is left unacknowledged.
    ASSERT_EQ(peer.Send("ok", 2), 2);
    char answer[2] = {};
    EXPECT_EQ(client.Receive(answer, sizeof answer, TDI_RECEIVE_NORMAL), 2u);
    EXPECT_EQ(Unacknowledged(client), 0u);
    client.Close();
}

} // namespace
} // namespace vsp::test
