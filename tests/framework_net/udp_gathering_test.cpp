// The datagrams that one request of an application sends through UDP sockets leave together
// when the request is done with them, in order, whole, and never later than the request's
// thread has to wait: for room in a send gate, or for anything else.

#include "platform/kernel/gathered_work.h"
#include "platform/machine/machine.h"
#include "tests/framework_net/test_sockets.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vsp::test {
namespace {

class UdpGatheringTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        socket = std::make_unique<CUdpSocket>();
        ASSERT_TRUE(socket->Open(0));
        peer = PlainSocket(net::Kind::Udp, TheMachine().Network());
        net::Endpoint endpoint;
        ASSERT_EQ(peer.LocalEndpoint(&endpoint), 0);
        destination = LoopbackAddress(endpoint.port);
    }
    void TearDown() override {
        socket.reset(); // before the machine goes
        MachineTest::TearDown();
    }

    bool Send(const std::string& text) {
        return socket->SendTo(&destination, const_cast<char*>(text.data()),
                             static_cast<ULONG>(text.size()), 5000) != FALSE;
    }
    // The datagrams the peer received, in order: `expected` of them waited for, and then
    // whatever else is there already (a datagram that left too early).
    std::vector<std::string> Arrived(std::size_t expected) {
        std::vector<std::string> arrived;
        std::vector<char> buffer(65536);
        for (std::size_t i = 0; i < expected + 100; ++i) {
            if (!WaitReadable(peer, i < expected ? kNetWait : std::chrono::milliseconds(0)))
                break;
            long length = peer.ReceiveFrom(buffer.data(), buffer.size(), nullptr, nullptr);
            if (length < 0)
                break;
            arrived.emplace_back(buffer.data(), static_cast<std::size_t>(length));
        }
        return arrived;
    }

    std::unique_ptr<CUdpSocket> socket;
    net::Socket peer;
    TDI_ADDRESS_IP destination{};
};

using Texts = std::vector<std::string>;

TEST_F(UdpGatheringTest, ARequestsDatagramsLeaveInOrderWhenItEndsOrBeforeAnotherThreadsDatagram) {
    {
        GatheringScope request;
        ASSERT_TRUE(Send("one"));
        ASSERT_TRUE(Send(""));
        ASSERT_TRUE(Send(std::string(3000, 't')));
        EXPECT_EQ(Arrived(0), Texts{});
    }
    EXPECT_EQ(Arrived(3), (Texts{"one", "", std::string(3000, 't')}));

    // A thread that does not gather sends what waits for another thread first.
    GatheringScope request;
    ASSERT_TRUE(Send("four"));
    std::thread other([&] { EXPECT_TRUE(Send("five")); });
    other.join();
    EXPECT_EQ(Arrived(2), (Texts{"four", "five"}));
}

TEST_F(UdpGatheringTest, ARequestThatFillsItsSendGateSendsWhatItGatheredInsteadOfWaitingForIt) {
    // Gathered datagrams hold their bytes in the gate until they leave: a request that fills
    // the gate would wait for room until the send times out, had it not sent them first.
    constexpr ULONG kSize = 1024;
    constexpr int kCount = CSocket::kSendGateBytes / kSize + 3;
    GatheringScope request;
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(Send(std::string(kSize, static_cast<char>('a' + i)))) << i;
    Texts arrived = Arrived(CSocket::kSendGateBytes / kSize);
    ASSERT_EQ(arrived.size(), CSocket::kSendGateBytes / kSize);
    for (std::size_t i = 0; i < arrived.size(); ++i)
        EXPECT_EQ(arrived[i], std::string(kSize, static_cast<char>('a' + i)));
}

TEST_F(UdpGatheringTest, ARequestGathersAtMostSixtyFourDatagramsBeforeTheyLeave) {
    GatheringScope request;
    for (int i = 0; i < 65; ++i)
        ASSERT_TRUE(Send(std::to_string(i)));
    Texts arrived = Arrived(64);
    ASSERT_EQ(arrived.size(), 64u);
    EXPECT_EQ(arrived.front(), "0");
    EXPECT_EQ(arrived.back(), "63");
}

TEST_F(UdpGatheringTest, BatchesOfDatagramsReuseTheSocketsSendRecords) {
    // As many datagrams as the send gate admits are out at once; once the socket has sent a
    // batch, the next ones cost no pool block.
    auto sendBatch = [&] {
        GatheringScope request;
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE(Send(std::string(255, static_cast<char>('A' + i))));
    };
    sendBatch();
    ASSERT_EQ(Arrived(32).size(), 32u);
    std::uint64_t before = TheMachine().GetPool().AllocationCount();
    for (int round = 0; round < 10; ++round) {
        sendBatch();
        ASSERT_EQ(Arrived(32).size(), 32u);
    }
    EXPECT_LT(TheMachine().GetPool().AllocationCount() - before, 32u);
}

TEST_F(UdpGatheringTest, DatagramsGatheredOnASocketThatClosesLeaveWithTheClose) {
    auto closing = std::make_unique<CUdpSocket>();
    ASSERT_TRUE(closing->Open(0));
    GatheringScope request;
    for (const char* text : {"last", "words"})
        ASSERT_TRUE(closing->SendTo(&destination, const_cast<char*>(text),
                                    static_cast<ULONG>(std::strlen(text)), 5000));
    closing.reset(); // returns once both sends have completed
    EXPECT_EQ(Arrived(2), (Texts{"last", "words"}));
}

} // namespace
} // namespace vsp::test
