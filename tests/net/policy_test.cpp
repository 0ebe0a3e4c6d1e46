/*
 * Checks the network policy's decisions, then the socket layer that applies them. Table cases
 * route one datagram in loopback or host mode against two configured broadcast targets. Connect,
 * bind and address parsing are tested on their own. The socket tests bind real UDP sockets to
 * loopback addresses from OwnLoopback, which differ per test process. They check refusals, the
 * fan-out of a limited broadcast to each target, and delivery of an empty datagram.
 */
#include "platform/net/policy.h"
#include "platform/net/socket.h"
#include "tests/net/own_loopback.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vsp::net {
namespace {

struct RouteCase {
    const char* name;
    Mode mode;
    std::uint32_t destination;
    bool allowed;
    // The number of endpoints the route lists; a refused route lists none.
    size_t targets;
};

TEST(NetworkPolicy, RoutesDatagramsByMode) {
    // Every case gets the same two broadcast targets. In loopback mode a limited broadcast fans
    // out to exactly those two, while host mode keeps the broadcast as its single target.
    const RouteCase cases[] = {
        {"loopback unicast", Mode::Loopback, MakeAddress(127, 0, 0, 2), true, 1},
        {"private address refused", Mode::Loopback, MakeAddress(192, 168, 1, 10), false, 0},
        {"public address refused", Mode::Loopback, MakeAddress(8, 8, 8, 8), false, 0},
        {"subnet broadcast refused", Mode::Loopback, MakeAddress(10, 255, 255, 255), false, 0},
        {"limited broadcast fans out", Mode::Loopback, kLimitedBroadcast, true, 2},
        {"host mode passes anything", Mode::Host, MakeAddress(192, 168, 1, 10), true, 1},
        {"host mode broadcast stays", Mode::Host, kLimitedBroadcast, true, 1},
    };
    for (const RouteCase& c : cases) {
        Policy policy(c.mode);
        policy.SetBroadcastTargets({MakeAddress(127, 0, 0, 2), MakeAddress(127, 0, 0, 3)});
        Route route = policy.RouteDatagram({c.destination, 65535});
        EXPECT_EQ(route.Allowed(), c.allowed) << c.name;
        EXPECT_EQ(route.targets.size(), c.targets) << c.name;
        // Each target keeps the destination port 65535.
        for (const Endpoint& target : route.targets)
            EXPECT_EQ(target.port, 65535) << c.name;
    }
}

TEST(NetworkPolicy, ConnectAndBindFollowTheMode) {
    // A Policy built without a mode is tested here as loopback mode.
    Policy loopback;
    EXPECT_TRUE(loopback.CheckConnect({MakeAddress(127, 0, 0, 9), 1001}).empty());
    EXPECT_NE(loopback.CheckConnect({MakeAddress(10, 1, 2, 3), 1001}).find("10.1.2.3:1001"),
              std::string::npos);
    // Binding to the any address with port 0 is allowed as well as binding to a loopback address.
    EXPECT_TRUE(loopback.CheckBind({kAnyAddress, 0}).empty());
    EXPECT_TRUE(loopback.CheckBind({MakeAddress(127, 0, 0, 5), 0}).empty());
    EXPECT_FALSE(loopback.CheckBind({MakeAddress(10, 0, 0, 5), 0}).empty());
}

TEST(NetworkPolicy, ParsesOnlyDottedQuads) {
    std::uint32_t address = 0;
    EXPECT_TRUE(ParseAddress("127.0.0.2", &address));
    EXPECT_EQ(address, MakeAddress(127, 0, 0, 2));
    // Rejected: empty text, three or five parts, a part over 255, letters, an empty part,
    // surrounding spaces and the four-digit part "0001".
    for (const char* bad : {"", "127.0.0", "127.0.0.256", "1.2.3.4.5", "a.b.c.d", "1..2.3",
                            " 1.2.3.4", "1.2.3.4 ", "0001.2.3.4"})
        EXPECT_FALSE(ParseAddress(bad, &address)) << bad;
}

TEST(NetworkSocket, SendOutsideLoopbackFailsAndNothingIsSent) {
    Policy policy;
    Socket socket = Socket::Open(Kind::Udp, Blocking::Yes);
    ASSERT_TRUE(socket.IsOpen());
    const char payload[] = "x";
    EXPECT_EQ(socket.SendTo(policy, payload, 1, {MakeAddress(192, 0, 2, 1), 9}), -EACCES);
    EXPECT_NE(socket.LastRefusal().find("192.0.2.1"), std::string::npos);
    // The socket never sent, so the kernel never bound it to a local port.
    Endpoint local;
    ASSERT_EQ(socket.LocalEndpoint(&local), 0);
    EXPECT_EQ(local.port, 0);

    Socket stream = Socket::Open(Kind::Tcp, Blocking::Yes);
    // A stream connect outside loopback is refused the same way.
    EXPECT_EQ(stream.Connect(policy, {MakeAddress(198, 51, 100, 7), 80}), -EACCES);
}

TEST(NetworkSocket, LimitedBroadcastReachesEachLoopbackTarget) {
    Policy policy;
    Socket receivers[2];
    std::uint32_t addresses[2] = {OwnLoopback(2), OwnLoopback(3)};
    std::uint16_t port = 0;
    // The first bind asks for port 0, and the port the system picks is read back. The second bind
    // reuses it on the other address.
    for (int i = 0; i < 2; ++i) {
        receivers[i] = Socket::Open(Kind::Udp, Blocking::Yes);
        ASSERT_TRUE(receivers[i].IsOpen());
        // Both receivers share one port number, each on its own address.
        ASSERT_EQ(receivers[i].Bind(policy, {addresses[i], port}), 0);
        Endpoint local;
        ASSERT_EQ(receivers[i].LocalEndpoint(&local), 0);
        port = local.port;
        // Each receiver's address becomes a broadcast target, so the limited broadcast reaches
        // both.
        policy.AddBroadcastTarget(addresses[i]);
    }
    Socket sender = Socket::Open(Kind::Udp, Blocking::Yes);
    ASSERT_EQ(sender.Bind(policy, {OwnLoopback(1), 0}), 0);
    const char payload[] = "X";
    // The send reports 1, the payload length, not the number of copies sent.
    ASSERT_EQ(sender.SendTo(policy, payload, 1, {kLimitedBroadcast, port}), 1);
    for (Socket& receiver : receivers) {
        pollfd ready{receiver.Fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 5000), 1);
        char buffer[8];
        Endpoint source;
        // Starts true so the test can see ReceiveFrom clear it.
        bool truncated = true;
        ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, &source, &truncated), 1);
        EXPECT_EQ(buffer[0], 'X');
        EXPECT_FALSE(truncated);
        // Each copy must come from the sender's bound address, OwnLoopback(1).
        EXPECT_EQ(source.address, OwnLoopback(1));
    }
}

TEST(NetworkSocket, EmptyDatagramIsDelivered) {
    Policy policy;
    Socket receiver = Socket::Open(Kind::Udp, Blocking::Yes);
    ASSERT_EQ(receiver.Bind(policy, {OwnLoopback(4), 0}), 0);
    Endpoint where;
    ASSERT_EQ(receiver.LocalEndpoint(&where), 0);
    Socket sender = Socket::Open(Kind::Udp, Blocking::Yes);
    // A zero-length send with no data pointer still produces a datagram.
    ASSERT_EQ(sender.SendTo(policy, nullptr, 0, where), 0);
    pollfd ready{receiver.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    // The socket is readable yet reports 0 pending bytes, which matches a queued empty datagram;
    // ReceiveFrom then returns its length 0.
    EXPECT_EQ(receiver.Pending(), 0);
    char buffer[4];
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, nullptr, nullptr), 0);
}

} // namespace
} // namespace vsp::net
