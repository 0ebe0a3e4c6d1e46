// A thread that sent on a TCP connection and then waits for a request of its own receives
// the connection's data itself while it waits: the receive handler runs on that thread, not
// on the machine's network thread, the bytes keep their order whoever receives them, and the
// connection may end under the waiting thread at any time.

#include "platform/kernel/thread_object.h"
#include "platform/machine/machine.h"
#include "platform/tdi/network_thread.h"
#include "platform/tdi/transport.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

// A connection whose receive handler notes the thread it ran on and sets an event.
class AnsweredTcpSocket : public TestTcpSocket {
public:
    AnsweredTcpSocket() { KeInitializeEvent(&answered, SynchronizationEvent, FALSE); }
    NTSTATUS OnReceive(ULONG flags, ULONG bytesIndicated, ULONG bytesAvailable, ULONG* bytesTaken,
                       PVOID data, IRP** irp) override {
        signal.Update([&] { handledOn.push_back(std::this_thread::get_id()); });
        NTSTATUS status =
            TestTcpSocket::OnReceive(flags, bytesIndicated, bytesAvailable, bytesTaken, data, irp);
        KeSetEvent(&answered, IO_NO_INCREMENT, FALSE);
        return status;
    }
    NTSTATUS OnDisconnect(LONG disconnectDataLength, PVOID disconnectData,
                          LONG disconnectInformationLength, PVOID disconnectInformation,
                          ULONG flags) override {
        NTSTATUS status =
            TestTcpSocket::OnDisconnect(disconnectDataLength, disconnectData,
                                        disconnectInformationLength, disconnectInformation, flags);
        KeSetEvent(&answered, IO_NO_INCREMENT, FALSE);
        return status;
    }

    KEVENT answered;
    std::vector<std::thread::id> handledOn; // signal's lock
};

class TcpWaitingSenderTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        client = std::make_unique<AnsweredTcpSocket>();
        peer = ConnectToPlainPeer(*client, TheMachine().Network(), net::Blocking::Yes);
        ASSERT_TRUE(peer.IsOpen()) << std::hex << client->GetStatus();
        ASSERT_TRUE(client->EnableEvent(TDI_EVENT_RECEIVE, TRUE));
        ASSERT_TRUE(client->EnableEvent(TDI_EVENT_DISCONNECT, TRUE));
    }
    void TearDown() override {
        client.reset(); // before the machine goes
        MachineTest::TearDown();
    }

    bool Send(const std::string& text) {
        return client->Send(const_cast<char*>(text.data()), static_cast<ULONG>(text.size()), 0,
                            5000) != FALSE;
    }
    std::string Indicated() {
        std::lock_guard guard(client->signal.Lock());
        return client->indicated;
    }

    std::unique_ptr<AnsweredTcpSocket> client;
    net::Socket peer;
};

TEST_F(TcpWaitingSenderTest, TheAnswerToAWaitingSenderIsReceivedOnItsOwnThread) {
    KTHREAD* self = KeGetCurrentThread();
    pid_t selfHost = CurrentHostThread();
    std::string expected;
    for (int round = 0; round < 20; ++round) {
        std::string answer = "answer " + std::to_string(round) + ";";
        ASSERT_TRUE(Send("?"));
        std::thread answerer([&] {
            char question;
            ASSERT_EQ(peer.Receive(&question, 1), 1);
            ASSERT_TRUE(WaitUntilWatching(self, selfHost));
            ASSERT_EQ(peer.Send(answer.data(), answer.size()), static_cast<long>(answer.size()));
        });
        expected += answer;
        auto until = std::chrono::steady_clock::now() + kNetWait;
        while (Indicated().size() < expected.size() && std::chrono::steady_clock::now() < until)
            ASSERT_EQ(WaitForOwnRequest(&client->answered, 10000), STATUS_SUCCESS);
        answerer.join();
    }
    EXPECT_EQ(Indicated(), expected);
    std::lock_guard guard(client->signal.Lock());
    for (std::thread::id thread : client->handledOn)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

// Round trips leave the machine's network thread asleep: its watch on the connection stays as
// it is, and the answers wake the waiting sender alone.
TEST_F(TcpWaitingSenderTest, RoundTripsLeaveTheNetworkThreadAsleep) {
    KTHREAD* self = KeGetCurrentThread();
    pid_t selfHost = CurrentHostThread();
    tdi::NetworkThread& network = TheMachine().Tdi().Network();
    // The first wait puts the network thread's watch behind the waiting sender's, once.
    std::uint64_t turnsBefore = 0;
    for (int round = 0; round < 21; ++round) {
        if (round == 1)
            turnsBefore = network.Turns();
        ASSERT_TRUE(Send("?"));
        std::thread answerer([&] {
            char question;
            ASSERT_EQ(peer.Receive(&question, 1), 1);
            ASSERT_TRUE(WaitUntilWatching(self, selfHost));
            ASSERT_EQ(peer.Send("!", 1), 1);
        });
        EXPECT_EQ(WaitForOwnRequest(&client->answered, 10000), STATUS_SUCCESS);
        answerer.join();
    }
    // A few turns for the machine's own timers, none per answer.
    EXPECT_LT(network.Turns() - turnsBefore, 10u);
    EXPECT_EQ(Indicated(), std::string(21, '!'));
    std::lock_guard guard(client->signal.Lock());
    for (std::thread::id thread : client->handledOn)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

// Bytes that keep coming while the waiting sender and the network thread take turns at
// receiving are each indicated once, in the order they came.
TEST_F(TcpWaitingSenderTest, BytesStayInOrderWhileTheWaitingSenderAndTheNetworkThreadTakeTurns) {
    ASSERT_TRUE(Send("go"));
    constexpr int kNumbers = 20000;
    std::string expected;
    for (int i = 0; i < kNumbers; ++i)
        expected += std::to_string(i) + ",";
    std::thread sender([&] {
        // In pieces of all sizes, so that reads and indications meet them anywhere.
        std::size_t offset = 0;
        for (std::size_t piece = 1; offset < expected.size(); piece = piece % 7000 + 997) {
            std::size_t length = std::min(piece, expected.size() - offset);
            ASSERT_EQ(peer.Send(expected.data() + offset, length), static_cast<long>(length));
            offset += length;
        }
    });
    // Each wait ends after a piece or two; in between the network thread receives.
    auto until = std::chrono::steady_clock::now() + kNetWait;
    while (Indicated().size() < expected.size() && std::chrono::steady_clock::now() < until)
        WaitForOwnRequest(&client->answered, 100);
    sender.join();
    ASSERT_TRUE(
        client->signal.WaitFor([&] { return client->indicated.size() >= expected.size(); }));
    EXPECT_TRUE(Indicated() == expected) << "the bytes came out of order or twice";
}

// Ending the connection while the waiting sender receives for it sends that thread away: the
// end does not wait for it, and the thread waits on for its request.
TEST_F(TcpWaitingSenderTest, AConnectionThatEndsUnderTheWaitingSenderLetsItWaitOn) {
    WaitingSender waiter([&] { return Send("?"); });
    ASSERT_TRUE(waiter.Watching());
    client->Disconnect(TDI_DISCONNECT_ABORT, kInfinite);
    EXPECT_EQ(client->closed, 1);
    client->Close();
    EXPECT_TRUE(waiter.Waiting());
    EXPECT_EQ(waiter.Finish(), STATUS_SUCCESS);
}

// The peer's release reaches the waiting sender as a disconnect indication on its own thread,
// after the bytes before it; the thread then stops watching the connection (whose end reads as
// ready for ever) and sleeps on until what it waits for.
TEST_F(TcpWaitingSenderTest, ThePeersReleaseIsIndicatedToTheWaitingSenderAfterItsBytes) {
    KTHREAD* self = KeGetCurrentThread();
    pid_t selfHost = CurrentHostThread();
    ASSERT_TRUE(Send("?"));
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    bool stoppedWatching = false;
    std::thread closer([&] {
        char question;
        EXPECT_EQ(peer.Receive(&question, 1), 1);
        EXPECT_TRUE(WaitUntilWatching(self, selfHost));
        EXPECT_EQ(peer.Send("last", 4), 4);
        EXPECT_EQ(peer.ShutdownSend(), 0);
        EXPECT_TRUE(client->signal.WaitFor(
            [&] { return client->disconnectFlags == TDI_DISCONNECT_RELEASE; }));
        auto until = std::chrono::steady_clock::now() + kNetWait;
        while (self->WaitGate.IsWatching() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        stoppedWatching = !self->WaitGate.IsWatching();
        KeSetEvent(&done, IO_NO_INCREMENT, FALSE);
    });
    // What the thread waits for comes last; the bytes and the release come while it waits.
    EXPECT_EQ(WaitForOwnRequest(&done, 30000), STATUS_SUCCESS);
    closer.join();
    EXPECT_TRUE(stoppedWatching) << "the waiting thread kept looking at the connection's end";
    EXPECT_EQ(Indicated(), "last");
    std::lock_guard guard(client->signal.Lock());
    for (std::thread::id thread : client->handledOn)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

} // namespace
} // namespace vsp::test
