// A TCP port joins the packets of one write into few sends: the stream carries the same bytes
// in the same order, the sends below the transport are as large as the send gate admits, and a
// send without room waits instead of failing.
// Runs on the port core's in-memory binding with sockets that keep each send.

#include "driver/core/pipeline/build_connection.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/transport/transport.h"
#include "driver/core/transport/transport_parts.h"
#include "driver/core/transport/transport_tcp.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/test_port.h"
#include "tests/transport/fake_sockets.h"

#include <gtest/gtest.h>

#include <functional>

using portcore_test::Bytes;
using transport_test::FakeSockets;

namespace {

// The first stage of the transmit chain: passes a write on in two halves and runs `between`
// after the first, as a stage that sends a command or switches the destination in the
// middle of a write does.
class SplittingStage : public CFilterNode {
public:
    SplittingStage() : CFilterNode(StageOwnership::Member) {}
    std::uint32_t Write(std::span<const std::uint8_t> bytes) override {
        std::size_t half = bytes.size() / 2;
        PassOn(bytes.first(half));
        if (between)
            between();
        PassOn(bytes.subspan(half));
        return static_cast<std::uint32_t>(bytes.size());
    }
    std::function<void()> between;
};

class TcpJoinTest : public testing::Test {
protected:
    void SetUp() override {
        m_port.Key().SetString("PortName", u"COM4");
        m_port.Key().SetDword("TransportProtocol", 1);
        m_port.Key().SetDword("OnFly", 0);
        m_port.Key().SetDword("MaxLength", 255);
        m_port.Key().SetDword("SendImmediatly", 1);
        m_port.Key().SetDword("DestinationIp", 0x7F000009);
        ASSERT_TRUE(m_port.Load());
        m_sockets.tcp = true;
        ASSERT_TRUE(BuildConnection(m_port, m_connection, m_parts));
        m_connection.Transport()->OnPortOpened();
    }

    static Bytes Pattern(std::size_t length) {
        Bytes bytes(length);
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
        return bytes;
    }
    Bytes Stream() const {
        Bytes stream;
        for (const Bytes& send : m_sockets.tcpSent)
            stream.insert(stream.end(), send.begin(), send.end());
        return stream;
    }
    std::vector<std::size_t> SendSizes() const {
        std::vector<std::size_t> sizes;
        for (const Bytes& send : m_sockets.tcpSent)
            sizes.push_back(send.size());
        return sizes;
    }

    portcore_test::TestPort m_port;
    FakeSockets m_sockets;
    CTransportParts m_parts{m_sockets};
    SplittingStage m_splitter; // outlives the chain that holds it
    CConnection m_connection;
};

TEST_F(TcpJoinTest, AWritesPacketsLeaveInFullJoinedSendsAndTheRestAtItsEnd) {
    // 32768 bytes are 128 packets of 255 bytes and one of 128: the 65th packet ends the first
    // send and begins the second.
    Bytes first = Pattern(2 * kTcpJoinedSend);
    Bytes second = Pattern(300);
    m_connection.Write(first);
    EXPECT_EQ(SendSizes(), (std::vector<std::size_t>{kTcpJoinedSend, kTcpJoinedSend}));
    m_connection.Write(second);
    EXPECT_EQ(SendSizes(), (std::vector<std::size_t>{kTcpJoinedSend, kTcpJoinedSend, 300}));

    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_TRUE(Stream() == expected) << "the stream differs from the writes";
    UndeliveredData lost = m_connection.Transport()->OnPortClosed(0);
    EXPECT_EQ(lost.notSent, 0u);
}

TEST_F(TcpJoinTest, ACommandSentInTheMiddleOfAWriteLeavesAfterThePacketsBeforeIt) {
    const std::uint8_t command[] = {0xFF, 0x02, 'P', 'B', 'R', '5', 0x0D};
    m_connection.TransmitChain().PushFront(&m_splitter);
    std::int32_t sent = 0;
    m_splitter.between = [&] { sent = m_connection.Transport()->Send(command); };
    Bytes data = Pattern(1000);
    m_connection.Write(data);
    EXPECT_EQ(sent, static_cast<std::int32_t>(sizeof command));
    EXPECT_EQ(SendSizes(), (std::vector<std::size_t>{500, sizeof command, 500}));
    Bytes expected(data.begin(), data.begin() + 500);
    expected.insert(expected.end(), std::begin(command), std::end(command));
    expected.insert(expected.end(), data.begin() + 500, data.end());
    EXPECT_TRUE(Stream() == expected);
}

TEST_F(TcpJoinTest, ADisconnectInTheMiddleOfAWriteSendsThePacketsBeforeItFirst) {
    m_connection.TransmitChain().PushFront(&m_splitter);
    m_splitter.between = [&] { m_connection.Transport()->Disconnect(false); };
    Bytes data = Pattern(1000);
    m_connection.Write(data);
    // The first half left on the first connection before it was released; the second on the
    // next one.
    EXPECT_EQ(m_sockets.releasesAfter, (std::vector<std::size_t>{1}));
    EXPECT_EQ(SendSizes(), (std::vector<std::size_t>{500, 500}));
    EXPECT_TRUE(Stream() == data);
}

// A peer without room is flow control, not a failure: the send waits, and when the write's
// time runs out its bytes stay with the port for the same connection; nothing is reset and
// nothing goes on a new connection.
TEST_F(TcpJoinTest, ASendWithoutRoomWaitsAndAWriteOutOfTimeLeavesItsBytesForTheSameConnection) {
    m_sockets.refuseSends = true;
    m_port.StopWaiting(true);
    Bytes data = Pattern(2 * kTcpJoinedSend);
    m_connection.Write(data);
    EXPECT_EQ(m_sockets.aborts, 0);
    EXPECT_TRUE(m_sockets.tcpSent.empty());
    // Room again: the held bytes go first, then the next write's.
    m_sockets.refuseSends = false;
    m_port.StopWaiting(false);
    Bytes more = Pattern(100);
    m_connection.Write(more);
    Bytes expected = data;
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_TRUE(Stream() == expected);
    EXPECT_EQ(m_sockets.aborts, 0);
    UndeliveredData lost = m_connection.Transport()->OnPortClosed(0);
    EXPECT_FALSE(lost.Any());
}

// A disconnect that is not the port's close (its idle time, a switch of destination) waits for
// the peer's acknowledgement no longer than a close would: a peer that never acknowledges the
// last bytes gets its connection reset, and what it lacked is counted as unconfirmed.
TEST_F(TcpJoinTest, ADisconnectOutsideACloseWaitsForAcknowledgementABoundedTime) {
    m_sockets.unacknowledged = 400; // the peer never acknowledges these
    Bytes data = Pattern(1000);
    m_connection.Write(data);
    ASSERT_EQ(Stream().size(), data.size());
    m_connection.Transport()->Disconnect(false);
    EXPECT_EQ(m_sockets.aborts, 1);
    EXPECT_TRUE(m_sockets.releasesAfter.empty());
    UndeliveredData lost = m_connection.Transport()->OnPortClosed(0);
    EXPECT_EQ(lost.unconfirmed, 400u);
    EXPECT_EQ(lost.notSent, 0u);
    EXPECT_EQ(lost.resetByPeer, 0u);
}

// A connection that ends under data its peer had not acknowledged is counted as what ended it:
// a reset by the device server, or TCP giving the connection up (the platform tells them apart;
// a peer on loopback cannot make TCP give up, so the end is told to the socket's client here).
struct PeerEndCase {
    std::string what;
    PeerDisconnect how;
    bool givenUp;
};

class TcpPeerEnd : public TcpJoinTest, public testing::WithParamInterface<PeerEndCase> {};

TEST_P(TcpPeerEnd, IsCountedAsWhatEndedIt) {
    m_sockets.unacknowledged = std::nullopt; // nothing says the peer had everything
    Bytes data = Pattern(1000);
    m_connection.Write(data);
    ASSERT_EQ(Stream().size(), data.size());
    ASSERT_FALSE(m_sockets.tcpClients.empty());
    m_sockets.tcpClients.back()->OnDisconnect(GetParam().how);
    m_port.WorkList().RunWorkItems(&m_connection);
    UndeliveredData lost = m_connection.Transport()->OnPortClosed(0);
    EXPECT_EQ(lost.givenUp, GetParam().givenUp ? data.size() : 0u);
    EXPECT_EQ(lost.resetByPeer, GetParam().givenUp ? 0u : data.size());
    EXPECT_EQ(lost.notSent, 0u);
    EXPECT_EQ(lost.unconfirmed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, TcpPeerEnd,
                         testing::Values(PeerEndCase{"reset", PeerDisconnect::Aborted, false},
                                         PeerEndCase{"given_up", PeerDisconnect::GivenUp, true}),
                         [](const testing::TestParamInfo<PeerEndCase>& info) {
                             return info.param.what;
                         });

} // namespace
