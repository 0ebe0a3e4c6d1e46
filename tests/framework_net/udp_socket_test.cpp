// UDP sockets over the machine's transport, against plain loopback sockets.

#include "platform/kernel/thread_object.h"
#include "platform/kernel/wait_helper.h"
#include "platform/machine/machine.h"
#include "platform/tdi/network_thread.h"
#include "platform/tdi/transport.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/holding_filter.h"
#include "tests/support/machine_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

class UdpSocketTest : public MachineTest {
protected:
    net::Policy& Policy() { return TheMachine().Network(); }
    // A plain socket to send to, and its address as the transport takes it.
    TDI_ADDRESS_IP OpenPeer(net::Socket& peer) {
        peer = PlainSocket(net::Kind::Udp, Policy());
        net::Endpoint endpoint;
        peer.LocalEndpoint(&endpoint);
        return LoopbackAddress(endpoint.port);
    }
};

TEST_F(UdpSocketTest, ReceivesRepliesAndSendsEmptyDatagrams) {
    TestUdpSocket socket;
    ASSERT_TRUE(socket.Open(0)) << std::hex << socket.GetStatus();
    ASSERT_TRUE(socket.EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, TRUE));
    USHORT port = socket.LocalPort();
    ASSERT_NE(port, 0);

    net::Socket peer = PlainSocket(net::Kind::Udp, Policy());
    net::Endpoint peerEndpoint;
    ASSERT_EQ(peer.LocalEndpoint(&peerEndpoint), 0);
    ASSERT_EQ(peer.SendTo(Policy(), "hello", 5, {net::kLoopbackAddress, port}), 5);
    ASSERT_TRUE(socket.signal.WaitFor([&] { return socket.datagrams.size() == 1; }));

    // The source as the transport hands it: port and address in network byte order.
    Datagram datagram = socket.datagrams[0];
    EXPECT_EQ(datagram.data, "hello");
    const auto* source = reinterpret_cast<const UCHAR*>(&datagram.source);
    EXPECT_EQ(source[0], peerEndpoint.port >> 8);
    EXPECT_EQ(source[1], peerEndpoint.port & 0xFF);
    const UCHAR loopback[] = {127, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(source + 2, loopback, 4));

    ASSERT_TRUE(socket.SendTo(&datagram.source, const_cast<char*>("world"), 5, 5000));
    char buffer[16];
    net::Endpoint from;
    ASSERT_TRUE(WaitReadable(peer));
    EXPECT_EQ(peer.ReceiveFrom(buffer, sizeof buffer, &from, nullptr), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(from.port, port);

    ASSERT_TRUE(socket.SendTo(&datagram.source, buffer, 0, 5000));
    ASSERT_TRUE(WaitReadable(peer));
    EXPECT_EQ(peer.ReceiveFrom(buffer, sizeof buffer, &from, nullptr), 0);

    // An empty datagram is indicated too.
    ASSERT_EQ(peer.SendTo(Policy(), "", 0, {net::kLoopbackAddress, port}), 0);
    ASSERT_TRUE(socket.signal.WaitFor([&] { return socket.datagrams.size() == 2; }));
    EXPECT_EQ(socket.datagrams[1].data, "");
}

// A socket sends from records it keeps (copy buffer, MDL and request): datagrams of every size,
// growing and shrinking, arrive whole and in order, and once the socket has sent a few, a send
// costs no pool block of its own.
TEST_F(UdpSocketTest, SendsReuseTheirRecordsAndEachDatagramArrivesWhole) {
    CUdpSocket socket;
    ASSERT_TRUE(socket.Open(0));
    net::Socket peer;
    TDI_ADDRESS_IP destination = OpenPeer(peer);
    auto sendAndCheck = [&](std::size_t length, char fill) {
        std::vector<char> data(length);
        for (std::size_t i = 0; i < length; ++i)
            data[i] = static_cast<char>(fill + i % 7);
        ASSERT_TRUE(socket.SendTo(&destination, data.data(), static_cast<ULONG>(length), 5000));
        ASSERT_TRUE(WaitReadable(peer));
        std::vector<char> buffer(length + 1);
        ASSERT_EQ(peer.ReceiveFrom(buffer.data(), buffer.size(), nullptr, nullptr),
                  static_cast<long>(length));
        buffer.resize(length);
        EXPECT_EQ(buffer, data) << length << " bytes";
    };
    // 20000 is more than a kept record may hold: that record is freed, not kept.
    const std::size_t lengths[] = {1, 3000, 0, 100, 8000, 20000, 2, 1024};
    char fill = 'a';
    for (std::size_t length : lengths)
        sendAndCheck(length, fill++);

    constexpr int kSends = 200;
    std::uint64_t before = TheMachine().GetPool().AllocationCount();
    for (int i = 0; i < kSends; ++i)
        sendAndCheck(255, static_cast<char>('A' + i % 26));
    EXPECT_LT(TheMachine().GetPool().AllocationCount() - before, std::uint64_t{kSends / 4});
}

// A host socket that asks to share its port (SO_REUSEADDR), as another process's may: bound
// to `local`, or the host's error.
int BindShared(net::Socket& socket, const net::Policy& policy, const net::Endpoint& local) {
    int error = 0;
    socket = net::Socket::Open(net::Kind::Udp, net::Blocking::No, &error);
    if (!socket.IsOpen())
        return error;
    socket.SetReuseAddress(true);
    return socket.Bind(policy, local);
}

// A socket's port is its own, whoever else on the host asks to share it: a socket that asks
// for the port later is refused, so that every datagram for the port still reaches the socket
// (a newer socket on a shared port would take them all).
TEST_F(UdpSocketTest, ASocketsPortIsNotSharedWithASocketThatComesLater) {
    TestUdpSocket socket;
    ASSERT_TRUE(socket.Open(0));
    ASSERT_TRUE(socket.EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, TRUE));
    USHORT port = socket.LocalPort();
    ASSERT_NE(port, 0);
    // Kept open while the datagram comes: one that got the port would take it.
    net::Socket others[2];
    std::uint32_t addresses[2] = {net::kAnyAddress, net::kLoopbackAddress};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(addresses[i]);
        EXPECT_NE(BindShared(others[i], Policy(), {addresses[i], port}), 0);
    }
    net::Socket peer = PlainSocket(net::Kind::Udp, Policy());
    ASSERT_EQ(peer.SendTo(Policy(), "mine", 4, {net::kLoopbackAddress, port}), 4);
    ASSERT_TRUE(socket.signal.WaitFor([&] { return socket.datagrams.size() == 1; }));
    EXPECT_EQ(socket.datagrams[0].data, "mine");
}

// Nor does a socket opened on a port that another socket of the host holds, even one that
// shares its port, take that port over: the open fails instead.
TEST_F(UdpSocketTest, APortAnotherSocketHoldsIsNotTakenOver) {
    net::Socket holder;
    ASSERT_EQ(BindShared(holder, Policy(), {net::kAnyAddress, 0}), 0);
    net::Endpoint held;
    ASSERT_EQ(holder.LocalEndpoint(&held), 0);
    CUdpSocket socket;
    EXPECT_FALSE(socket.Open(held.port));
}

TEST_F(UdpSocketTest, WithoutAnOverrideDatagramsAreRefusedAndNothingBreaks) {
    CUdpSocket socket;
    ASSERT_TRUE(socket.Open(0));
    EXPECT_TRUE(socket.EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, TRUE));
    EXPECT_TRUE(socket.EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, FALSE));
    EXPECT_EQ(socket.ReceiveFrom(nullptr, 0, nullptr), 0u);
}

TEST_F(UdpSocketTest, SendGateAdmitsTwoLargeSendsAndRefusesTheThirdOnTimeOut) {
    HoldingFilter filter(u"\\Device\\Udp", IRP_MJ_INTERNAL_DEVICE_CONTROL, TDI_SEND_DATAGRAM);
    CUdpSocket socket;
    ASSERT_TRUE(socket.Open(0));
    net::Socket peer;
    TDI_ADDRESS_IP destination = OpenPeer(peer);
    std::vector<char> data(6000, 'x');

    EXPECT_TRUE(socket.SendTo(&destination, data.data(), 6000, 100));
    EXPECT_TRUE(socket.SendTo(&destination, data.data(), 6000, 100)); // closes the gate
    EXPECT_FALSE(socket.SendTo(&destination, data.data(), 6000, 100));
    EXPECT_EQ(socket.GetStatus(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(filter.HeldCount(), 2u);

    // Completions open the gate again, and the held datagrams arrive.
    filter.Release();
    EXPECT_TRUE(socket.SendTo(&destination, data.data(), 6000, 5000));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(WaitReadable(peer));
        char buffer[8192];
        EXPECT_EQ(peer.ReceiveFrom(buffer, sizeof buffer, nullptr, nullptr), 6000);
    }
}

TEST_F(UdpSocketTest, ASendWaitingAtTheClosedGateGoesWhenCompletionsOpenIt) {
    HoldingFilter filter(u"\\Device\\Udp", IRP_MJ_INTERNAL_DEVICE_CONTROL, TDI_SEND_DATAGRAM);
    CUdpSocket socket;
    ASSERT_TRUE(socket.Open(0));
    net::Socket peer;
    TDI_ADDRESS_IP destination = OpenPeer(peer);
    std::vector<char> data(CSocket::kSendGateBytes, 'x');
    ASSERT_TRUE(socket.SendTo(&destination, data.data(), CSocket::kSendGateBytes, 0));
    ASSERT_EQ(filter.HeldCount(), 1u); // the gate is closed now

    // Without a time-out the send returns only once a completion has opened the gate.
    std::atomic<bool> sent{false};
    std::thread sender(
        [&] { sent = socket.SendTo(&destination, data.data(), 100, kInfinite) != FALSE; });
    filter.Release();
    sender.join();
    EXPECT_TRUE(sent);
    for (std::size_t length : {std::size_t{CSocket::kSendGateBytes}, std::size_t{100}}) {
        ASSERT_TRUE(WaitReadable(peer));
        std::vector<char> buffer(CSocket::kSendGateBytes);
        EXPECT_EQ(peer.ReceiveFrom(buffer.data(), buffer.size(), nullptr, nullptr),
                  static_cast<long>(length));
    }
}

TEST_F(UdpSocketTest, ClosingWaitsForSendCompletionsStillOutstanding) {
    HoldingFilter filter(u"\\Device\\Udp", IRP_MJ_INTERNAL_DEVICE_CONTROL, TDI_SEND_DATAGRAM);
    auto* socket = new CUdpSocket;
    ASSERT_TRUE(socket->Open(0));
    TDI_ADDRESS_IP destination = LoopbackAddress(9);
    ASSERT_TRUE(socket->SendTo(&destination, const_cast<char*>("x"), 1, 0));
    std::atomic<bool> deleted{false};
    std::thread closer([&] {
        delete socket; // closes, then frees the socket and its gate
        deleted = true;
    });
    // Once the address's cleanup went by, only the held completion keeps the delete waiting.
    ASSERT_TRUE(filter.WaitCleanups(1));
    EXPECT_FALSE(deleted);
    filter.Release(); // the completion touches the gate: the socket must still be there
    closer.join();
    EXPECT_TRUE(deleted);
}

// A socket whose datagram handler holds the network thread until the test lets it go.
class HoldingUdpSocket : public CUdpSocket {
public:
    FILE_OBJECT* Address() { return GetTransportAddressFileObject(); }
    NTSTATUS OnReceiveDatagram(TDI_ADDRESS_IP*, LONG, PVOID, ULONG, ULONG, ULONG bytesAvailable,
                               ULONG* bytesTaken, PVOID, IRP**) override {
        signal.Update([&] { entered = true; });
        signal.WaitFor([&] { return released; });
        signal.Update([&] { ended = true; });
        *bytesTaken = bytesAvailable;
        return STATUS_SUCCESS;
    }
    Signal signal;
    bool entered = false, released = false, ended = false; // signal's lock
};

TEST_F(UdpSocketTest, ClearingAHandlerWaitsForItsIndicationStillRunning) {
    HoldingUdpSocket socket;
    ASSERT_TRUE(socket.Open(0));
    ASSERT_TRUE(socket.EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, TRUE));
    net::Socket peer = PlainSocket(net::Kind::Udp, Policy());
    USHORT port = QueryLocalPort(socket.Address());
    ASSERT_EQ(peer.SendTo(Policy(), "x", 1, {net::kLoopbackAddress, port}), 1);
    ASSERT_TRUE(socket.signal.WaitFor([&] { return socket.entered; }));

    bool endedBeforeClearReturned = false;
    std::thread clearer([&] {
        socket.EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, FALSE);
        std::lock_guard guard(socket.signal.Lock());
        endedBeforeClearReturned = socket.ended;
    });
    socket.signal.Update([&] { socket.released = true; });
    clearer.join();
    EXPECT_TRUE(endedBeforeClearReturned);
}

// A socket whose receive handler counts datagrams, notes the thread it ran on and sets an
// event per datagram.
class AnsweredUdpSocket : public CUdpSocket {
public:
    AnsweredUdpSocket() { KeInitializeEvent(&answered, SynchronizationEvent, FALSE); }
    ~AnsweredUdpSocket() override { Close(); }
    FILE_OBJECT* Address() { return GetTransportAddressFileObject(); }
    NTSTATUS OnReceiveDatagram(TDI_ADDRESS_IP*, LONG, PVOID, ULONG, ULONG bytesIndicated,
                               ULONG bytesAvailable, ULONG* bytesTaken, PVOID data,
                               IRP**) override {
        // The event first: once a test sees the datagram, its event was set.
        KeSetEvent(&answered, IO_NO_INCREMENT, FALSE);
        signal.Update([&] {
            received.emplace_back(static_cast<char*>(data), bytesIndicated);
            handledOn.push_back(std::this_thread::get_id());
        });
        *bytesTaken = bytesAvailable;
        return STATUS_SUCCESS;
    }
    Signal signal;
    std::vector<std::string> received;      // signal's lock
    std::vector<std::thread::id> handledOn; // signal's lock
    KEVENT answered;
};

// Opens `socket` with its receive handler, and a plain peer for it; the socket's port (0: the
// open failed).
USHORT OpenWithPeer(AnsweredUdpSocket& socket, net::Socket& peer, const net::Policy& policy,
                    TDI_ADDRESS_IP* peerAddress) {
    if (!socket.Open(0) || !socket.EnableEvent(TDI_EVENT_RECEIVE_DATAGRAM, TRUE))
        return 0;
    peer = PlainSocket(net::Kind::Udp, policy);
    net::Endpoint endpoint;
    peer.LocalEndpoint(&endpoint);
    *peerAddress = LoopbackAddress(endpoint.port);
    return QueryLocalPort(socket.Address());
}

// A thread that sent through a socket and waits for its answer receives the answer itself:
// the handler runs on the waiting thread, and the machine's network thread is not even woken
// for it.
TEST_F(UdpSocketTest, TheAnswerToAWaitingSenderIsReceivedOnItsOwnThread) {
    AnsweredUdpSocket socket;
    net::Socket peer;
    TDI_ADDRESS_IP peerAddress;
    USHORT port = OpenWithPeer(socket, peer, Policy(), &peerAddress);
    ASSERT_NE(port, 0);
    KTHREAD* self = KeGetCurrentThread();
    pid_t selfHost = CurrentHostThread();
    tdi::NetworkThread& network = TheMachine().Tdi().Network();
    std::uint64_t turnsBefore = network.Turns();
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(socket.SendTo(&peerAddress, const_cast<char*>("?"), 1, 5000));
        std::thread answerer([&] {
            char question;
            net::Endpoint from;
            ASSERT_TRUE(WaitReadable(peer));
            ASSERT_EQ(peer.ReceiveFrom(&question, 1, &from, nullptr), 1);
            ASSERT_TRUE(WaitUntilWatching(self, selfHost));
            ASSERT_EQ(peer.SendTo(Policy(), "!", 1, {net::kLoopbackAddress, port}), 1);
        });
        EXPECT_EQ(WaitForOwnRequest(&socket.answered, 10000), STATUS_SUCCESS);
        answerer.join();
    }
    // A few turns for the machine's own timers, none per answer.
    EXPECT_LT(network.Turns() - turnsBefore, 10u);
    std::lock_guard guard(socket.signal.Lock());
    ASSERT_EQ(socket.received.size(), 20u);
    for (std::thread::id thread : socket.handledOn)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

// Threads that waited for answers keep watching the socket's input after they go on (one
// lives on, one has ended); what arrives while none of them waits reaches the network thread
// at once, and a thread that waits afterwards gets what arrives while it waits.
TEST_F(UdpSocketTest, WhatArrivesWhileNoSenderWaitsReachesTheNetworkThreadAtOnce) {
    AnsweredUdpSocket socket;
    net::Socket peer;
    TDI_ADDRESS_IP peerAddress;
    USHORT port = OpenWithPeer(socket, peer, Policy(), &peerAddress);
    ASSERT_NE(port, 0);
    auto send = [&](const std::string& text) {
        ASSERT_EQ(peer.SendTo(Policy(), text.data(), text.size(), {net::kLoopbackAddress, port}),
                  static_cast<long>(text.size()));
    };
    auto handlerOf = [&](std::size_t datagram) {
        EXPECT_TRUE(socket.signal.WaitFor([&] { return socket.received.size() > datagram; }));
        std::lock_guard guard(socket.signal.Lock());
        return datagram < socket.handledOn.size() ? socket.handledOn[datagram] : std::thread::id();
    };
    std::thread::id networkThread;
    Signal posted;
    TheMachine().Tdi().Network().Post([&] {
        posted.Update([&] { networkThread = std::this_thread::get_id(); });
    });
    ASSERT_TRUE(posted.WaitFor([&] { return networkThread != std::thread::id(); }));

    // One waiting sender lives on, no longer waiting for its requests.
    KEVENT firstDone, goOn;
    KeInitializeEvent(&firstDone, NotificationEvent, FALSE);
    KeInitializeEvent(&goOn, NotificationEvent, FALSE);
    Signal started;
    KTHREAD* first = nullptr; // started's lock
    pid_t firstHost = 0;      // started's lock
    bool firstWaited = false; // started's lock
    std::jthread livesOn([&] {
        ASSERT_TRUE(socket.SendTo(&peerAddress, const_cast<char*>("?"), 1, 5000));
        started.Update([&] {
            first = KeGetCurrentThread();
            firstHost = CurrentHostThread();
        });
        EXPECT_EQ(WaitForOwnRequest(&firstDone, 10000), STATUS_SUCCESS);
        started.Update([&] { firstWaited = true; });
        LARGE_INTEGER bound;
        bound.QuadPart = -10000LL * 10000; // 10 s: a test that failed half-way does not hang
        KeWaitForSingleObject(&goOn, Executive, KernelMode, FALSE, &bound);
    });
    ASSERT_TRUE(started.WaitFor([&] { return first != nullptr; }));
    ASSERT_TRUE(WaitUntilWatching(first, firstHost));
    send("while the first sender waits");
    EXPECT_EQ(handlerOf(0), livesOn.get_id());
    KeSetEvent(&firstDone, IO_NO_INCREMENT, FALSE);
    ASSERT_TRUE(started.WaitFor([&] { return firstWaited; }));
    // Another one ends.
    {
        WaitingSender waiter([&] {
            return socket.SendTo(&peerAddress, const_cast<char*>("?"), 1, 5000) != FALSE;
        });
        ASSERT_TRUE(waiter.Watching());
        send("while the second sender waits");
        EXPECT_NE(handlerOf(1), networkThread);
        waiter.Finish();
    }
    for (std::size_t datagram = 2; datagram <= 4; ++datagram) {
        send("nobody waits " + std::to_string(datagram));
        EXPECT_EQ(handlerOf(datagram), networkThread) << "datagram " << datagram;
    }
    KeSetEvent(&goOn, IO_NO_INCREMENT, FALSE);
    livesOn.join();

    KTHREAD* self = KeGetCurrentThread();
    pid_t selfHost = CurrentHostThread();
    KeClearEvent(&socket.answered); // set by the datagrams before, all handled
    ASSERT_TRUE(socket.SendTo(&peerAddress, const_cast<char*>("?"), 1, 5000));
    std::thread answerer([&] {
        ASSERT_TRUE(WaitUntilWatching(self, selfHost));
        send("answer");
    });
    EXPECT_EQ(WaitForOwnRequest(&socket.answered, 10000), STATUS_SUCCESS);
    answerer.join();
    EXPECT_EQ(handlerOf(5), std::this_thread::get_id());
}

// Datagrams that keep coming while the waiting sender and the network thread take turns at
// receiving are each indicated once, in the order they came: in bursts that one receive
// takes, and in bursts of more.
class UdpBurstTest : public UdpSocketTest, public ::testing::WithParamInterface<int> {};

TEST_P(UdpBurstTest, DatagramsStayInOrderWhileTheWaitingSenderAndTheNetworkThreadTakeTurns) {
    AnsweredUdpSocket socket;
    net::Socket peer;
    TDI_ADDRESS_IP peerAddress;
    USHORT port = OpenWithPeer(socket, peer, Policy(), &peerAddress);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(socket.SendTo(&peerAddress, const_cast<char*>("go"), 2, 5000));
    constexpr int kDatagrams = 2000;
    const int kBurst = GetParam(); // within the socket's buffer: loopback drops what overflows
    std::thread sender([&] {
        for (int burst = 0; burst < kDatagrams / kBurst; ++burst) {
            for (int i = burst * kBurst; i < (burst + 1) * kBurst; ++i) {
                std::string number = std::to_string(i);
                ASSERT_EQ(peer.SendTo(Policy(), number.data(), number.size(),
                                      {net::kLoopbackAddress, port}),
                          static_cast<long>(number.size()));
            }
            ASSERT_TRUE(socket.signal.WaitFor([&] {
                return socket.received.size() >= static_cast<size_t>((burst + 1) * kBurst);
            }));
        }
    });
    // Each wait ends after a datagram or two; in between the network thread receives.
    auto arrived = [&] {
        std::lock_guard guard(socket.signal.Lock());
        return socket.received.size();
    };
    auto until = std::chrono::steady_clock::now() + kNetWait;
    while (arrived() < kDatagrams && std::chrono::steady_clock::now() < until)
        WaitForOwnRequest(&socket.answered, 100);
    sender.join();
    ASSERT_TRUE(socket.signal.WaitFor([&] { return socket.received.size() >= kDatagrams; }));
    std::lock_guard guard(socket.signal.Lock());
    ASSERT_EQ(socket.received.size(), static_cast<size_t>(kDatagrams));
    for (int i = 0; i < kDatagrams; ++i)
        ASSERT_EQ(socket.received[i], std::to_string(i)) << "datagram " << i;
}

INSTANTIATE_TEST_SUITE_P(Bursts, UdpBurstTest, ::testing::Values(20, 100));

// Closing a socket while a waiting sender receives for it sends that thread away: the close
// does not hang, the port is free at once, and the thread waits on for its request.
TEST_F(UdpSocketTest, ClosingASocketSendsItsWaitingSenderAway) {
    auto socket = std::make_unique<AnsweredUdpSocket>();
    net::Socket peer;
    TDI_ADDRESS_IP peerAddress;
    USHORT port = OpenWithPeer(*socket, peer, Policy(), &peerAddress);
    ASSERT_NE(port, 0);
    WaitingSender waiter(
        [&] { return socket->SendTo(&peerAddress, const_cast<char*>("?"), 1, 5000) != FALSE; });
    ASSERT_TRUE(waiter.Watching());
    socket.reset();

    net::Socket reuse = net::Socket::Open(net::Kind::Udp, net::Blocking::No);
    EXPECT_EQ(reuse.Bind(Policy(), {net::kLoopbackAddress, port}), 0);
    EXPECT_TRUE(waiter.Waiting());
    EXPECT_EQ(waiter.Finish(), STATUS_SUCCESS);
}

} // namespace
} // namespace vsp::test
