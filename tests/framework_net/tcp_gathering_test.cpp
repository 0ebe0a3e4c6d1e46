// What one request of an application sends on a TCP connection leaves together when the
// request is done with it, in order, whole, and never later than the request's thread has to
// wait: for room in the send gate, for the end of the connection, or for anything else.

#include "platform/kernel/gathered_work.h"
#include "platform/machine/machine.h"
#include "tests/framework_net/tcp_machine_test.h"
#include "tests/framework_net/test_sockets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

class TcpGatheringTest : public TcpMachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        client = std::make_unique<TestTcpSocket>();
        peer = ConnectToPlainPeer(*client, TheMachine().Network(), net::Blocking::No);
        ASSERT_TRUE(peer.IsOpen()) << std::hex << client->GetStatus();
    }
    void TearDown() override {
        client.reset(); // before the machine goes
        MachineTest::TearDown();
    }

    bool Send(const std::string& text, ULONG timeout = 5000) {
        return client->Send(const_cast<char*>(text.data()), static_cast<ULONG>(text.size()), 0,
                            timeout) != FALSE;
    }
    // The bytes the peer received: `expected` of them waited for, and then whatever else is
    // there already (bytes that left too early).
    std::string Arrived(std::size_t expected) {
        std::string arrived;
        std::vector<char> buffer(65536);
        for (int reads = 0; reads < 10000; ++reads) {
            bool more = arrived.size() < expected;
            if (!WaitReadable(peer, more ? kNetWait : std::chrono::milliseconds(0)))
                break;
            long length = peer.Receive(buffer.data(), buffer.size());
            if (length <= 0)
                break;
            arrived.append(buffer.data(), static_cast<std::size_t>(length));
        }
        return arrived;
    }

    std::unique_ptr<TestTcpSocket> client;
    net::Socket peer;
};

TEST_F(TcpGatheringTest, ARequestsSendsLeaveInOrderWhenItEndsOrBeforeAnotherThreadsSend) {
    {
        GatheringScope request;
        ASSERT_TRUE(Send("one,"));
        ASSERT_TRUE(Send("two,"));
        ASSERT_TRUE(Send(std::string(3000, 't')));
        EXPECT_EQ(Arrived(0), "");
    }
    EXPECT_EQ(Arrived(3008), "one,two," + std::string(3000, 't'));

    // A thread that does not gather sends what waits for another thread first.
    GatheringScope request;
    ASSERT_TRUE(Send("four,"));
    std::thread other([&] { EXPECT_TRUE(Send("five")); });
    other.join();
    EXPECT_EQ(Arrived(9), "four,five");
}

TEST_F(TcpGatheringTest, ARequestThatFillsItsSendGateSendsWhatItGatheredInsteadOfWaitingForIt) {
    // Gathered sends hold their bytes in the gate until they leave: a request that fills the
    // gate would wait for room until the send times out, had it not sent them first.
    constexpr ULONG kSize = 1024;
    constexpr int kCount = CSocket::kSendGateBytes / kSize + 3;
    std::string expected;
    GatheringScope request;
    for (int i = 0; i < kCount; ++i) {
        std::string block(kSize, static_cast<char>('a' + i));
        ASSERT_TRUE(Send(block)) << i;
        expected += block;
    }
    EXPECT_EQ(Arrived(CSocket::kSendGateBytes), expected.substr(0, CSocket::kSendGateBytes));
}

TEST_F(TcpGatheringTest, ARequestGathersAtMostSixtyFourSendsBeforeTheyLeave) {
    std::string expected;
    GatheringScope request;
    for (int i = 0; i < 65; ++i) {
        std::string text = std::to_string(i) + ",";
        ASSERT_TRUE(Send(text));
        if (i < 64)
            expected += text;
    }
    EXPECT_EQ(Arrived(expected.size()), expected);
}

TEST_F(TcpGatheringTest, SendsReuseTheSocketsSendRecords) {
    // As many sends as the send gate admits are out at once; once the socket has sent a
    // batch, the next ones cost no pool block.
    auto sendBatch = [&] {
        GatheringScope request;
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE(Send(std::string(255, static_cast<char>('A' + i))));
    };
    sendBatch();
    ASSERT_EQ(Arrived(32 * 255).size(), 32u * 255);
    std::uint64_t before = TheMachine().GetPool().AllocationCount();
    for (int round = 0; round < 10; ++round) {
        sendBatch();
        ASSERT_EQ(Arrived(32 * 255).size(), 32u * 255);
    }
    EXPECT_LT(TheMachine().GetPool().AllocationCount() - before, 32u);
}

TEST_F(TcpGatheringTest, SendsGatheredBeforeAGracefulDisconnectLeaveAheadOfIt) {
    // The peer answers the release with its own, once it has read everything.
    std::string received;
    std::thread answer([&] {
        received = Arrived(std::string("last words").size());
        peer.ShutdownSend();
    });
    GatheringScope request;
    ASSERT_TRUE(Send("last "));
    ASSERT_TRUE(Send("words"));
    client->Disconnect(TDI_DISCONNECT_RELEASE, 0);
    answer.join();
    EXPECT_EQ(received, "last words");
    EXPECT_EQ(client->closed, 1);
    // Nothing came after the release: the peer's end reads as the end of the stream.
    char byte;
    EXPECT_EQ(peer.Receive(&byte, 1), 0);
}

TEST_F(TcpGatheringTest, SendsGatheredOnAConnectionThatClosesLeaveBeforeItEnds) {
    GatheringScope request;
    ASSERT_TRUE(Send("bye"));
    client->Close(); // returns once the send has completed
    EXPECT_EQ(Arrived(3), "bye");
}

} // namespace
} // namespace vsp::test
