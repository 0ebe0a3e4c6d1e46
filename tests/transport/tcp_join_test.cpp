// A TCP port joins the packets of one write into few sends: the stream carries the same bytes
// in the same order, the sends below the transport are as large as the send gate admits, and a
// send that fails counts all of its bytes as not sent.
// Runs on the port core's in-memory binding with sockets that keep each send.

#include "driver/core/build_connection.h"
#include "driver/core/connection.h"
#include "driver/core/transport.h"
#include "driver/core/transport_parts.h"
#include "driver/core/transport_tcp.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/test_port.h"
#include "tests/transport/fake_sockets.h"

#include <gtest/gtest.h>

using portcore_test::Bytes;
using transport_test::FakeSockets;

namespace {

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
    CConnection m_connection;
};

TEST_F(TcpJoinTest, AWritesPacketsLeaveInSendsOfTheGatesSizeAndTheRestAtItsEnd) {
    // 16384 bytes are 64 whole packets of 255 bytes and one of 64.
    Bytes first = Pattern(16384);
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

TEST_F(TcpJoinTest, ASendOutsideTheChainLeavesAfterWhatWasWrittenBeforeIt) {
    Bytes data = Pattern(1000);
    const std::uint8_t command[] = {0xFF, 0x02, 'P', 'B', 'R', '5', 0x0D};
    m_connection.Write(data);
    ASSERT_EQ(m_connection.Transport()->Send(command), static_cast<std::int32_t>(sizeof command));
    Bytes expected = data;
    expected.insert(expected.end(), std::begin(command), std::end(command));
    EXPECT_EQ(SendSizes(), (std::vector<std::size_t>{1000, sizeof command}));
    EXPECT_TRUE(Stream() == expected);
}

TEST_F(TcpJoinTest, AFailedSendCountsAllItsBytesAsNotSentAndTheNextConnectionTakesTheRest) {
    m_sockets.refuseSendsUntilAbort = true;
    Bytes data = Pattern(16384);
    m_connection.Write(data);
    // The first joined send failed and its connection was reset; the rest went on a new one.
    EXPECT_EQ(m_sockets.aborts, 1);
    EXPECT_EQ(SendSizes(), (std::vector<std::size_t>{kTcpJoinedSend}));
    EXPECT_TRUE(Stream() == Bytes(data.begin() + kTcpJoinedSend, data.end()));
    UndeliveredData lost = m_connection.Transport()->OnPortClosed(0);
    EXPECT_EQ(lost.notSent, kTcpJoinedSend);
}

} // namespace
