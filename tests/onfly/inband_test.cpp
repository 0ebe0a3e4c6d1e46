// The in-band channel against fakes: requests inside the stream, replies split off the
// received stream before the ring (whole, cut at any byte, and with a ring that takes only
// part), and requests waiting behind data the packetiser still holds.

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/onfly/onfly_inband_control.h"
#include "driver/core/pipeline/build_connection.h"
#include "driver/core/pipeline/connection.h"
#include "driver/core/settings/devnode_port_config.h"
#include "tests/onfly/onfly_fakes.h"
#include "tests/portcore/fake_binding.h"

#include <gtest/gtest.h>

using namespace onfly_test;
using portcore_test::Bytes;

namespace {

// A receive sink that takes at most `room` bytes per write (a ring that is nearly full) and at
// most `left` bytes in all (a ring that fills up).
class NarrowSink : public CFilterNode {
public:
    NarrowSink() : CFilterNode(StageOwnership::Member) {}
    std::uint32_t Write(std::span<const std::uint8_t> bytes) override {
        std::size_t take = std::min({bytes.size(), room, left});
        received.insert(received.end(), bytes.begin(), bytes.begin() + take);
        left -= take;
        return static_cast<std::uint32_t>(take);
    }
    std::size_t room = SIZE_MAX;
    std::size_t left = SIZE_MAX;
    Bytes received;
};

class InbandTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_port.Key().SetString("PortName", u"COM6");
        m_port.Key().SetDword("OnFly", 2);
        ASSERT_TRUE(m_port.Load());
        ASSERT_TRUE(m_link.Link(m_monitor.Entry()));
        m_port.UseMonitorLink(&m_link);
        m_port.Settings().SetEffectiveOnFly(2);
        m_transport.SetDestination(&m_port.Settings().Destination());
        m_receive.PushFront(&m_sink);
        m_receive.PushFront(m_control.ReceiveStage());
    }
    std::uint32_t Receive(const Bytes& bytes) { return m_receive.First()->Write(bytes); }
    // As the UDP transport takes a datagram: what the chain does not take is discarded; the
    // data bytes lost.
    std::uint32_t ReceiveDatagram(const Bytes& datagram) {
        Bytes copy = datagram;
        std::uint32_t taken = m_receive.First()->Write(copy);
        return m_receive.First()->Discard(std::span<const std::uint8_t>(copy).subspan(taken));
    }

    LinePort m_port;
    CMonitorLink m_link;
    portcore_test::RecordingMonitor m_monitor;
    LoggingTransport m_transport;
    COnFlyInbandControl m_control{m_port, m_transport};
    NarrowSink m_sink;
    CFilterChain m_receive;
};

TEST_F(InbandTest, ARequestTravelsInsideTheStream) {
    m_transport.afterSend = [this] { Receive({0xFF, 0x02, 'A', '3', 0x0D}); };
    std::uint32_t value = 0;
    EXPECT_EQ(
        m_control.SendOnFlyCommand(m_port.Settings().Destination(), kCommandBaudRate, 3, &value),
        0);
    EXPECT_EQ(value, 3u);
    ASSERT_EQ(m_transport.log.size(), 1u);
    EXPECT_EQ(m_transport.log[0], (Bytes{0xFF, 0x02, 'P', 'B', 'R', '3', 0x0D}));
}

TEST_F(InbandTest, AReplyIsSplitOffBeforeTheRingAndCompletesTheCommand) {
    const Bytes stream = {0x41, 0xFF, 0xFF, 0x42, 0xFF, 0x02, 0x41, 0x33, 0x0D, 0x43};
    m_transport.afterSend = [&] { EXPECT_EQ(Receive(stream), stream.size()); };
    std::uint32_t value = 0;
    EXPECT_EQ(
        m_control.SendOnFlyCommand(m_port.Settings().Destination(), kCommandReadDsr, 0, &value), 0);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(m_sink.received, (Bytes{0x41, 0xFF, 0x42, 0x43}));
}

// Cut at every byte, the stream gives the same data and the same pin report ("J0").
TEST_F(InbandTest, AStreamCutAnywhereGivesTheSameResult) {
    const Bytes stream = {0x41, 0xFF, 0xFF, 0x42, 0xFF, 0x02, 'J', '0', 0x0D, 0xFF, 0x43, 0x44};
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        m_sink.received.clear();
        m_port.modemStatus = 0;
        Receive(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
        Receive(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()));
        // 0xFF before an ordinary byte is dropped and the byte kept.
        EXPECT_EQ(m_sink.received, (Bytes{0x41, 0xFF, 0x42, 0x43, 0x44}));
        EXPECT_EQ(m_port.modemStatus.load(), kModemDcd | kModemDsr | kModemCts);
    }
}

TEST_F(InbandTest, WhatTheRingCannotTakeIsNotConsumed) {
    const Bytes stream = {0x41, 0xFF, 0xFF, 0x42, 0xFF, 0x02, 'J', '4', 0x0D, 0x43, 0x44};
    m_sink.room = 1;
    std::size_t at = 0;
    for (int round = 0; round < 32 && at < stream.size(); ++round)
        at += Receive(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end()));
    EXPECT_EQ(at, stream.size());
    EXPECT_EQ(m_sink.received, (Bytes{0x41, 0xFF, 0x42, 0x43, 0x44}));
    EXPECT_EQ(m_port.modemStatus.load(), kModemDcd | kModemCts);
}

TEST_F(InbandTest, AReplyKeepsAtMost32Bytes) {
    Bytes stream = {0xFF, 0x02, 'J'};
    stream.insert(stream.end(), 40, '0');
    stream.push_back(0x0D);
    stream.push_back('x');
    EXPECT_EQ(Receive(stream), stream.size());
    EXPECT_EQ(m_sink.received, (Bytes{'x'}));
    EXPECT_EQ(m_port.modemStatus.load(), kModemDcd | kModemDsr | kModemCts);
}

// The pipeline's parts for the flush test: a logging transport and the real in-band control.
class InbandParts : public IPipelineParts {
public:
    CoreUnique<CTransport> CreateTransport(IPortCore&, std::uint32_t) override {
        auto transport = MakeCoreUnique<LoggingTransport>();
        this->transport = transport.get();
        return CoreUnique<CTransport>(transport.release());
    }
    CoreUnique<IOnFlyChannel> CreateOnFlyControl(IPortCore& port, CTransport& transport,
                                                 std::uint32_t) override {
        auto control = MakeCoreUnique<COnFlyInbandControl>(port, transport);
        this->control = control.get();
        return CoreUnique<IOnFlyChannel>(control.release());
    }
    LoggingTransport* transport = nullptr;
    COnFlyInbandControl* control = nullptr;
};

TEST(InbandPipeline, ASettingWaitsBehindDataThePacketiserHolds) {
    LinePort port;
    port.Key().SetString("PortName", u"COM6");
    port.Key().SetDword("OnFly", 2);
    port.Key().SetDword("SendImmediatly", 0);
    port.Key().SetDword("MaxLength", 255);
    ASSERT_TRUE(port.Load());
    port.Settings().SetEffectiveOnFly(2);
    InbandParts parts;
    CConnection connection;
    ASSERT_TRUE(BuildConnection(port, connection, parts));
    parts.transport->SetDestination(&port.Settings().Destination());
    parts.transport->control = parts.control;

    const Bytes data = {'h', 0xFF, 'i'};
    connection.Write(data);
    EXPECT_TRUE(parts.transport->log.empty()); // held by the packetiser
    EXPECT_EQ(connection.OnFlyControl()->SendInbandCommand(kIoctlSerialSetDtr), 0);
    ASSERT_EQ(parts.transport->log.size(), 2u);
    EXPECT_EQ(parts.transport->log[0], (Bytes{'h', 0xFF, 0xFF, 'i'}));
    EXPECT_EQ(parts.transport->log[1], (Bytes{0xFF, 0x02, 'P', 'S', '3', '0', 0x0D}));
}

// A datagram that does not fit: the port takes its head, the UDP transport discards its rest
// through the chain. The rest's data bytes are counted as lost, its replies still reach the
// control, and the escape state is right for the next datagram.
struct DiscardCase {
    const char* what;
    Bytes datagram;
    std::size_t left;    // what the sink takes of it
    Bytes kept;          // what reached the sink
    std::uint32_t lost;  // the data bytes of the discarded rest
    std::size_t replies; // replies found in the datagram (none is pending: each is dropped)
};

class InbandDiscard : public InbandTest, public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(InbandDiscard, CountsTheLostDataAndKeepsTheStreamState) {
    const DiscardCase& c = GetParam();
    m_sink.left = c.left;
    EXPECT_EQ(ReceiveDatagram(c.datagram), c.lost);
    EXPECT_EQ(m_sink.received, c.kept);
    EXPECT_EQ(Kinds(m_monitor), std::vector<std::uint32_t>(c.replies, MON_REPLY_DROPPED));
    // The next datagram starts as data: 02 is no reply start, FF FF one data byte.
    m_sink.left = SIZE_MAX;
    EXPECT_EQ(ReceiveDatagram({0x02, 0x43, 0xFF, 0xFF}), 0u);
    Bytes expected = c.kept;
    expected.insert(expected.end(), {0x02, 0x43, 0xFF});
    EXPECT_EQ(m_sink.received, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Overrun, InbandDiscard,
    ::testing::Values(
        DiscardCase{"fits", {0x41, 0xFF, 0xFF, 0x42}, SIZE_MAX, {0x41, 0xFF, 0x42}, 0, 0},
        DiscardCase{"cut_in_data", {0x41, 0x42, 0x43}, 1, {0x41}, 2, 0},
        DiscardCase{"cut_inside_an_escaped_ff", {0x41, 0xFF, 0xFF, 0x42}, 1, {0x41}, 2, 0},
        DiscardCase{"nothing_fits", {0x41, 0xFF, 0xFF}, 0, {}, 2, 0},
        DiscardCase{"a_reply_in_the_rest",
                    {0x41, 0x42, 0xFF, 0x02, 'A', '5', 0x0D, 0x43},
                    1,
                    {0x41},
                    2,
                    1}),
    portcore_test::CaseName());

} // namespace
