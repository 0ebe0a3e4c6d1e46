// TCP sockets over the machine's transport: accepting, connecting, partial indications,
// graceful and abortive disconnects, and closing.

#include "platform/kernel/clock.h"
#include "platform/kernel/io_manager.h"
#include "platform/machine/machine.h"
#include "tests/framework_net/tcp_machine_test.h"
#include "tests/framework_net/test_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

class TcpSocketTest : public TcpMachineTest {
protected:
    net::Policy& Policy() { return TheMachine().Network(); }

    // Opens and connects a framework client to a plain peer; the peer's end.
    net::Socket ConnectToPlainPeer(TestTcpSocket& client) {
        net::Socket peer = vsp::test::ConnectToPlainPeer(client, Policy(), net::Blocking::Yes);
        EXPECT_TRUE(peer.IsOpen()) << std::hex << client.GetStatus();
        return peer;
    }
    void OpenListening(TestTcpSocket& listener) {
        ASSERT_TRUE(listener.Open(0)) << std::hex << listener.GetStatus();
        for (LONG type : {TDI_EVENT_CONNECT, TDI_EVENT_DISCONNECT, TDI_EVENT_RECEIVE})
            ASSERT_TRUE(listener.EnableEvent(type, TRUE));
        ASSERT_TRUE(listener.PrepareAcceptIrp());
    }
};

TEST_F(TcpSocketTest, ListenerAcceptsAFrameworkClientAndBothSeeTheConnection) {
    TestTcpSocket listener;
    OpenListening(listener);
    TestTcpSocket client;
    ASSERT_TRUE(client.Open(0));
    ASSERT_TRUE(client.EnableEvent(TDI_EVENT_RECEIVE, TRUE));
    TDI_ADDRESS_IP listenerAddress = LoopbackAddress(listener.LocalPort());

    ASSERT_TRUE(client.Connect(&listenerAddress, 5000)) << std::hex << client.GetStatus();
    EXPECT_EQ(client.established, 1);
    EXPECT_TRUE(client.wasOutgoing);
    ASSERT_TRUE(listener.signal.WaitFor([&] { return listener.established == 1; }));
    EXPECT_FALSE(listener.wasOutgoing);
    EXPECT_EQ(ntohs(listener.peer.sin_port), client.LocalPort());
    EXPECT_EQ(listener.GetAcceptStatusBlock().Status, STATUS_SUCCESS);

    ASSERT_TRUE(client.Send(const_cast<char*>("ping"), 4, 0, 5000));
    ASSERT_TRUE(listener.signal.WaitFor([&] { return listener.indicated == "ping"; }));
    ASSERT_TRUE(listener.Send(const_cast<char*>("pong"), 4, 0, 5000));
    ASSERT_TRUE(client.signal.WaitFor([&] { return client.indicated == "pong"; }));

    client.Disconnect(TDI_DISCONNECT_ABORT, kInfinite);
    EXPECT_EQ(client.closed, 1);
    ASSERT_TRUE(listener.signal.WaitFor([&] { return listener.closed == 1; }));
    EXPECT_EQ(listener.disconnectFlags, TDI_DISCONNECT_ABORT);
}

TEST_F(TcpSocketTest, BytesAnIndicationLeavesWaitForReceive) {
    TestTcpSocket listener;
    listener.takeLimit = 2;
    OpenListening(listener);
    net::Socket peer = net::Socket::Open(net::Kind::Tcp, net::Blocking::Yes);
    ASSERT_EQ(peer.Connect(Policy(), {net::kLoopbackAddress, listener.LocalPort()}), 0);
    ASSERT_TRUE(listener.signal.WaitFor([&] { return listener.established == 1; }));

    ASSERT_EQ(peer.Send("abcdef", 6), 6);
    ASSERT_TRUE(listener.signal.WaitFor([&] { return listener.indications == 1; }));
    EXPECT_EQ(listener.indicated, "ab");
    EXPECT_EQ(listener.lastAvailable, 6u);

    char buffer[16] = {};
    EXPECT_EQ(listener.Receive(buffer, sizeof buffer, TDI_RECEIVE_NORMAL), 4u);
    EXPECT_EQ(listener.GetStatus(), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // Taken all it was told of: the next bytes are indicated again.
    ASSERT_EQ(peer.Send("gh", 2), 2);
    ASSERT_TRUE(listener.signal.WaitFor([&] { return listener.indications == 2; }));
    EXPECT_EQ(listener.indicated, "abgh");
}

TEST_F(TcpSocketTest, GracefulDisconnectFromASilentPeerAbortsAfterItsTimeOut) {
    TestTcpSocket client;
    net::Socket peer = ConnectToPlainPeer(client);
    ASSERT_TRUE(peer.IsOpen());

    Clock& clock = TheMachine().GetClock();
    std::int64_t start = clock.Now();
    client.Disconnect(TDI_DISCONNECT_RELEASE, 0);
    EXPECT_GE(clock.Now() - start, 5000LL * 10000);
    EXPECT_EQ(client.closed, 1);
    EXPECT_FALSE(client.WasReleaseConfirmed());
    // The peer saw our half-close first.
    char byte;
    EXPECT_EQ(peer.Receive(&byte, 1), 0);
}

TEST_F(TcpSocketTest, GracefulDisconnectEndsWhenThePeerAnswers) {
    TestTcpSocket client;
    net::Socket peer = ConnectToPlainPeer(client);
    ASSERT_TRUE(peer.IsOpen());
    std::thread answer([&] {
        char byte;
        if (WaitReadable(peer) && peer.Receive(&byte, 1) == 0)
            peer.Close();
    });
    Clock& clock = TheMachine().GetClock();
    std::int64_t start = clock.Now();
    client.Disconnect(TDI_DISCONNECT_RELEASE, kInfinite);
    answer.join();
    EXPECT_LT(clock.Now() - start, 5000LL * 10000);
    EXPECT_EQ(client.closed, 1);
    EXPECT_TRUE(client.WasReleaseConfirmed());
}

TEST_F(TcpSocketTest, GracefulDisconnectBehindSendsThePeerNeverTakesEndsAfterItsTimeOut) {
    TestTcpSocket client;
    net::Socket peer = ConnectToPlainPeer(client);
    ASSERT_TRUE(peer.IsOpen());
    // The peer reads nothing: sends fill its window and the socket's buffer until one stays
    // with the transport and the send gate closes.
    std::vector<char> chunk(65536, 'x');
    for (int sends = 0; sends < 4096 && client.Send(chunk.data(), chunk.size(), 0, 0); ++sends) {
    }
    ASSERT_EQ(client.GetStatus(), STATUS_INVALID_DEVICE_STATE);

    // Our FIN waits behind those sends; the release gives up on them at its time-out.
    std::thread disconnect([&] { client.Disconnect(TDI_DISCONNECT_RELEASE, 1000); });
    bool ended = client.signal.WaitFor([&] { return client.closed == 1; });
    if (!ended)
        peer.Abort(); // lets the stuck disconnect go
    disconnect.join();
    EXPECT_TRUE(ended) << "the graceful disconnect waited for the peer without a limit";
    EXPECT_EQ(client.closed, 1);
    EXPECT_FALSE(client.WasReleaseConfirmed());
}

TEST_F(TcpSocketTest, ConnectingToAClosedPortIsRefused) {
    // A bound port nobody listens on answers with a reset.
    net::Socket bound = PlainSocket(net::Kind::Tcp, Policy());
    net::Endpoint local;
    bound.LocalEndpoint(&local);
    TestTcpSocket client;
    ASSERT_TRUE(client.Open(0));
    TDI_ADDRESS_IP address = LoopbackAddress(local.port);
    EXPECT_FALSE(client.Connect(&address, 5000));
    EXPECT_EQ(client.GetStatus(), STATUS_CONNECTION_REFUSED);
    EXPECT_EQ(client.established, 0);
}

TEST_F(TcpSocketTest, ClosingCompletesThePreparedAcceptAsCancelled) {
    TestTcpSocket listener;
    OpenListening(listener);
    ASSERT_TRUE(listener.PrepareAcceptIrp()); // one is prepared already: nothing new
    listener.Close();
    EXPECT_EQ(listener.GetAcceptStatusBlock().Status, STATUS_CANCELLED);
    EXPECT_EQ(listener.established, 0);
    EXPECT_FALSE(listener.IsOpen());
}

TEST_F(TcpSocketTest, AReceiveThatPendsReportsHowItEnded) {
    TestTcpSocket client;
    net::Socket peer = ConnectToPlainPeer(client);
    ASSERT_TRUE(peer.IsOpen());

    std::thread reset([&] { peer.Abort(); });
    char buffer[8];
    EXPECT_EQ(client.Receive(buffer, sizeof buffer, TDI_RECEIVE_NORMAL), 0u);
    reset.join();
    EXPECT_NE(client.GetStatus(), STATUS_PENDING);
    EXPECT_FALSE(NT_SUCCESS(client.GetStatus()));
}

// A receive with a time limit on a connection that brings nothing ends when the time is up,
// cancelled and with nothing, and the connection still works: a caller who expected bytes the
// transport no longer holds never waits for ever.
TEST_F(TcpSocketTest, AReceiveWithALimitEndsWhenNothingComes) {
    TestTcpSocket client;
    net::Socket peer = ConnectToPlainPeer(client);
    ASSERT_TRUE(peer.IsOpen());
    char buffer[8] = {};
    EXPECT_EQ(client.Receive(buffer, sizeof buffer, TDI_RECEIVE_NORMAL, 200), 0u);
    EXPECT_EQ(client.GetStatus(), STATUS_CANCELLED);
    ASSERT_EQ(peer.Send("ok", 2), 2);
    EXPECT_EQ(client.Receive(buffer, sizeof buffer, TDI_RECEIVE_NORMAL, 5000), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ok");
}

// The accept request as a connect handler hands it to the transport.
IRP* TakeAcceptAsTheTransportWould(TestTcpSocket& listener) {
    PVOID context = nullptr;
    IRP* irp = nullptr;
    listener.OnConnect(nullptr, 0, nullptr, 0, nullptr, &context, &irp);
    return irp;
}

TEST_F(TcpSocketTest, AnAcceptThatFailsReportsInTheAcceptStatusBlock) {
    TestTcpSocket listener;
    OpenListening(listener);
    IRP* irp = TakeAcceptAsTheTransportWould(listener);
    ASSERT_NE(irp, nullptr);
    irp->IoStatus.Status = STATUS_INVALID_CONNECTION;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(listener.GetAcceptStatusBlock().Status, STATUS_INVALID_CONNECTION);
    EXPECT_EQ(listener.established, 0);
}

TEST_F(TcpSocketTest, ASocketClosedAndFreedOnceItsAcceptCompletedIsNotTouchedAfterwards) {
    // On the heap, where a late write into the freed socket is seen.
    auto listener = std::make_unique<TestTcpSocket>();
    OpenListening(*listener);
    IRP* accept = TakeAcceptAsTheTransportWould(*listener);
    ASSERT_NE(accept, nullptr);

    // The completing thread is held after the socket's completion routine, where the I/O
    // manager finishes the request, until the socket is gone.
    struct Window {
        Signal signal;
        bool held = false;
        bool freed = false;
        bool timedOut = false;
    };
    auto window = std::make_shared<Window>();
    IoManager& io = TheMachine().Io();
    io.SetBuiltRequestHook([window, accept](IRP* irp) {
        if (irp != accept)
            return;
        window->signal.Update([&] { window->held = true; });
        if (!window->signal.WaitFor([&] { return window->freed; }))
            window->signal.Update([&] { window->timedOut = true; });
    });
    struct Unhook {
        IoManager& io;
        ~Unhook() { io.SetBuiltRequestHook({}); }
    } unhook{io};

    // Closing waits for the accept request, then the socket is freed at once.
    std::thread closer([&] {
        listener.reset();
        window->signal.Update([&] { window->freed = true; });
    });
    // The transport gives the request back, failed.
    accept->IoStatus.Status = STATUS_INVALID_CONNECTION;
    accept->IoStatus.Information = 0;
    IoCompleteRequest(accept, IO_NO_INCREMENT);
    closer.join();

    std::lock_guard guard(window->signal.Lock());
    EXPECT_TRUE(window->held);
    EXPECT_TRUE(window->freed);
    EXPECT_FALSE(window->timedOut) << "closing waited for the I/O manager's part of the request";
}

TEST_F(TcpSocketTest, SocketsOfOneMachineCannotShareALocalPort) {
    TestTcpSocket first;
    ASSERT_TRUE(first.Open(0));
    TestTcpSocket second;
    EXPECT_FALSE(second.Open(first.LocalPort()));
    EXPECT_EQ(second.GetStatus(), STATUS_ADDRESS_ALREADY_EXISTS);
}

} // namespace
} // namespace vsp::test
