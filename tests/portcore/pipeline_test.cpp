// Building a port's pipeline from its settings, against a recording transport: the order of
// the stages, build failures, the monitor taps and the in-band escaper.

#include "driver/core/onfly/inband_escaper.h"
#include "driver/core/pipeline/monitor_tap.h"
#include "driver/core/pipeline/packetizer.h"
#include "driver/core/pipeline/switch_filter.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/test_port.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace portcore_test;

namespace {

// Walks the chain from First through Next. The transport's two stages and the port's sink are
// matched by identity, the rest by dynamic type. Any stage that matches none of these is labelled
// "parser", so a new stage type would also appear under that name.
std::vector<std::string> StageNames(const CFilterChain& chain, RecordingTransport& transport,
                                    TestPort& port) {
    std::vector<std::string> names;
    for (CFilterNode* stage = chain.First(); stage != nullptr; stage = stage->Next()) {
        if (stage == &transport.WriterStage())
            names.push_back("writer");
        else if (stage == &transport.ReceiveStage())
            names.push_back("transport");
        else if (stage == &port.ReceiveSink())
            names.push_back("sink");
        else if (dynamic_cast<CInbandEscaper*>(stage) != nullptr)
            names.push_back("escaper");
        else if (dynamic_cast<CSwitchFilter*>(stage) != nullptr)
            names.push_back("switch");
        else if (dynamic_cast<CPacketizer*>(stage) != nullptr)
            names.push_back("packetizer");
        else if (dynamic_cast<CMonitorTap*>(stage) != nullptr)
            names.push_back("tap");
        else
            names.push_back("parser");
    }
    return names;
}

using Names = std::vector<std::string>;

struct OrderCase {
    std::uint32_t onFly;
    std::uint32_t destinationMode;
    std::uint32_t logging;
    Names transmit;
    Names receive;
};

// Cases are named by OnFly alone. This works because the four cases use the distinct values 0 to
// 3.
void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << "OnFly " << c.onFly;
}

class StageOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(StageOrder, FollowsTheSettings) {
    const OrderCase& c = GetParam();
    TestPort port;
    port.Key().SetDword("OnFly", c.onFly);
    port.Key().SetDword("DestinationMode", c.destinationMode);
    // SwitchPrefix is set in every case, yet the table expects a switch stage only where
    // DestinationMode is 1.
    port.Key().SetBinary("SwitchPrefix", {'#'});
    port.Key().SetDword("RXTXLogging", c.logging);
    ASSERT_TRUE(port.Load());
    RecordingParts parts;
    CConnection connection;
    ASSERT_TRUE(BuildConnection(port, connection, parts));
    EXPECT_EQ(StageNames(connection.TransmitChain(), parts.Transport(), port), c.transmit);
    EXPECT_EQ(StageNames(connection.ReceiveChain(), parts.Transport(), port), c.receive);
    EXPECT_EQ(parts.requestedOnFly, c.onFly);
    // The connection's on-fly control must be the very one the recording transport holds.
    EXPECT_EQ(parts.Transport().OnFly(), connection.OnFlyControl());
    EXPECT_EQ(connection.Transport(), &parts.Transport());
}

// In this table the escaper and the receive parser appear only for OnFly 2 and 3, and a tap only
// when logging is 1.
INSTANTIATE_TEST_SUITE_P(
    PipelineBuild, StageOrder,
    ::testing::Values(
        OrderCase{0, 0, 0, {"packetizer", "writer"}, {"transport", "sink"}},
        OrderCase{1, 0, 0, {"packetizer", "writer"}, {"transport", "sink"}},
        OrderCase{2,
                  1,
                  1,
                  {"escaper", "switch", "packetizer", "tap", "writer"},
                  {"transport", "parser", "sink"}},
        OrderCase{
            3, 0, 1, {"escaper", "packetizer", "tap", "writer"}, {"transport", "parser", "sink"}}),
    vsp::test::PrintedName());

TEST(PipelineBuild, AnUnknownProtocolFailsWithoutATransport) {
    TestPort port;
    port.Key().SetDword("TransportProtocol", 7);
    ASSERT_TRUE(port.Load());
    // Set to -1 first so the check can tell that the failed build wrote 0.
    port.SetStatus(-1);
    RecordingParts parts;
    CConnection connection;
    EXPECT_FALSE(BuildConnection(port, connection, parts));
    EXPECT_EQ(port.Status(), 0);
    EXPECT_TRUE(connection.TransmitChain().Empty());
}

TEST(PipelineBuild, AFailedTransportGivesThePortItsStatus) {
    TestPort port;
    ASSERT_TRUE(port.Load());
    RecordingParts parts;
    // The transport reports this status. The port must take it over and the build must keep no
    // transport and leave no core blocks live.
    parts.transportStatus = static_cast<PortStatus>(0xC000020A);
    CConnection connection;
    EXPECT_FALSE(BuildConnection(port, connection, parts));
    EXPECT_EQ(port.Status(), static_cast<PortStatus>(0xC000020A));
    EXPECT_EQ(connection.Transport(), nullptr);
    EXPECT_EQ(LiveCoreBlocks(), 0u);
}

// Every allocation of the build, made to fail in turn: the build fails cleanly, leaves the
// connection empty and frees all it made.
TEST(PipelineBuild, EveryAllocationFailureFailsTheBuildCleanly) {
    // Every optional stage is enabled, so the build makes as many allocations as the loop can
    // exercise.
    TestPort port;
    port.Key().SetDword("OnFly", 2);
    port.Key().SetDword("DestinationMode", 1);
    port.Key().SetDword("RXTXLogging", 1);
    port.Key().SetBinary("SwitchPrefix", {'#'});
    port.Key().Subkey("Destination0").SetBinary("SwitchID", {'1'});
    ASSERT_TRUE(port.Load());
    std::size_t baseline = LiveCoreBlocks();
    bool built = false;
    // n runs from 1 until the first build that succeeds. Some n below 50 must let the whole build
    // finish.
    for (std::uint64_t n = 1; n < 50 && !built; ++n) {
        RecordingParts parts;
        CConnection connection;
        FailCoreAllocationAfter(n);
        built = BuildConnection(port, connection, parts);
        // Failure injection is switched off before the checks, so they are not affected by it.
        FailCoreAllocationAfter(0);
        if (!built) {
            // Without a transport the status is 0; any later allocation says "out of memory".
            EXPECT_EQ(port.Status(), n == 1 ? 0 : kNtStatusCodes.noMemory) << n;
            EXPECT_TRUE(connection.TransmitChain().Empty()) << n;
            EXPECT_TRUE(connection.ReceiveChain().Empty()) << n;
            EXPECT_EQ(LiveCoreBlocks(), baseline) << n;
        }
    }
    EXPECT_TRUE(built);
}

TEST(PipelineBuild, TapsReportSentPacketsAndReceivedBlocks) {
    TestPort port;
    port.Key().SetString("PortName", u"COM2");
    port.Key().SetDword("RXTXLogging", 1);
    // With MaxLength 3, "abcd" leaves as "abc" and "d", giving two sent records ahead of the
    // received one.
    port.Key().SetDword("MaxLength", 3);
    ASSERT_TRUE(port.Load());
    RecordingMonitor monitor;
    CMonitorLink link;
    ASSERT_TRUE(link.Link(monitor.Entry()));
    port.UseMonitorLink(&link);
    RecordingParts parts;
    CConnection connection;
    ASSERT_TRUE(BuildConnection(port, connection, parts));

    connection.Write(ToBytes("abcd"));
    // Data written into the transport's receive stage should reach both the tap and the port's
    // sink.
    EXPECT_EQ(parts.Transport().ReceiveStage().Write(ToBytes("in")), 2u);

    std::vector<Bytes> records = monitor.Records();
    ASSERT_EQ(records.size(), 3u);
    auto payload = [](const Bytes& record) {
        // Bytes 4 to 7 of a record, read little-endian, give the offset at which the payload
        // starts. Bytes 0 to 3 give the record type.
        return std::string(record.begin() + ReadLittleEndian32(record, 4), record.end());
    };
    EXPECT_EQ(ReadLittleEndian32(records[0], 0), MON_DATA_SENT);
    EXPECT_EQ(payload(records[0]), "abc");
    EXPECT_EQ(payload(records[1]), "d");
    EXPECT_EQ(ReadLittleEndian32(records[2], 0), MON_DATA_RECEIVED);
    EXPECT_EQ(payload(records[2]), "in");
    EXPECT_EQ(port.Sink().Blocks(), (std::vector<Bytes>{ToBytes("in")}));
}

TEST(PipelineBuild, InbandDataLeaveEscapedAsOnePacket) {
    TestPort port;
    port.Key().SetDword("OnFly", 2);
    ASSERT_TRUE(port.Load());
    RecordingParts parts;
    CConnection connection;
    ASSERT_TRUE(BuildConnection(port, connection, parts));
    connection.Write(Bytes{0x41, 0xFF, 0x42});
    connection.Write(Bytes{0xFF, 0xFF});
    connection.Write(Bytes{0x43});
    // Each 0xFF is doubled: {41 FF 42} becomes {41 FF FF 42}, and {FF FF} becomes four FFs. Each
    // write leaves as its own block.
    EXPECT_EQ(parts.Transport().SentBlocks(),
              (std::vector<Bytes>{{0x41, 0xFF, 0xFF, 0x42}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x43}}));
}

TEST(InbandEscaper, WithoutABufferTheEscapedBytesStillLeaveInOrder) {
    RecordingStage sent;
    CInbandEscaper escaper;
    CFilterChain chain;
    chain.PushFront(&sent);
    chain.PushFront(&escaper);
    // The escaper gets no buffer. The output is joined across blocks, since only the byte order is
    // checked.
    FailCoreAllocationAfter(1);
    EXPECT_EQ(escaper.Write(Bytes{1, 0xFF, 2, 0xFF}), 4u);
    FailCoreAllocationAfter(0);
    Bytes all;
    for (const Bytes& block : sent.Blocks())
        all.insert(all.end(), block.begin(), block.end());
    EXPECT_EQ(all, (Bytes{1, 0xFF, 0xFF, 2, 0xFF, 0xFF}));
}

TEST(PipelineBuild, ResetDetachesMemberStagesAndDeletesTheRest) {
    TestPort port;
    port.Key().SetDword("OnFly", 2);
    ASSERT_TRUE(port.Load());
    std::size_t baseline = LiveCoreBlocks();
    RecordingParts parts;
    CConnection connection;
    ASSERT_TRUE(BuildConnection(port, connection, parts));
    // Reset must unhook the port's sink, which belongs to the port, and free every stage the build
    // allocated.
    connection.Reset();
    EXPECT_EQ(port.ReceiveSink().Chain(), nullptr);
    EXPECT_EQ(port.ReceiveSink().Next(), nullptr);
    EXPECT_EQ(LiveCoreBlocks(), baseline);
    ASSERT_TRUE(BuildConnection(port, connection, parts)) << "the sink can join a new chain";
}

} // namespace
