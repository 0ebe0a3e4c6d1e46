// The UDP and TCP transports end to end against dsemu on loopback: routing and connection
// modes, idle time, refusal and back-off, peer takeover, MAC lookup and the destination
// switch, each with the monitor records it gives.

#include "driver/core/core_timer.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/settings/devnode_port_config.h"
#include "platform/kernel/clock.h"
#include "platform/machine/machine.h"
#include "platform/net/socket.h"
#include "tests/transport/transport_fixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace transport_test;
using Texts = std::vector<std::string>;

namespace {

// Upper bound for every wait on a frame, a monitor record or received bytes, so a missing event
// fails the assertion instead of hanging the test.
constexpr auto kWait = 10s;
// Given as the last scripted answer, so the driver stops asking after it.
constexpr std::uint32_t kAnswerCancel = 2; // MessageBox's IDCANCEL

// Builds the payload the monitor records carry for an endpoint: the TDI IP address bytes for
// ip:port, then the word as four little-endian bytes. For example, AddressPayload(ip, port, 1)
// ends in 01 00 00 00.
Bytes AddressPayload(std::uint32_t ip, std::uint16_t port, std::uint32_t word) {
    auto address = TdiAddressIpBytes({ip, port});
    Bytes bytes(address.begin(), address.end());
    auto tail = LittleEndian32(word);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

std::uint16_t PeerPort(const std::string& peer) {
    return static_cast<std::uint16_t>(std::stoi(peer.substr(peer.find(':') + 1)));
}

// Each test starts its own device-server emulators; the fixture owns them for the whole test.
class Transports : public TransportTest {
protected:
    // The emulators are cleared only after the port and the machine have shut down, so they stay
    // up for the port's whole life.
    void TearDown() override {
        TransportTest::TearDown();
        m_emulators.clear();
    }
    // The vector holds unique_ptrs, so the returned reference stays valid when later emulators are
    // added.
    dsemu::Emulator& Emulator(dsemu::Config config = {}) {
        m_emulators.push_back(StartEmulator(std::move(config)));
        return *m_emulators.back();
    }
    // The count is the total the emulator has received on the channel so far. After a 1-byte write
    // and then another, the second wait asks for 2.
    bool WaitForData(dsemu::Emulator& emulator, dsemu::Channel channel, std::uint64_t bytes) {
        return emulator.WaitForBytes(channel, dsemu::Direction::Received, bytes, kWait);
    }

    std::vector<std::unique_ptr<dsemu::Emulator>> m_emulators;
};

// ConnectMode 0 connects as soon as the port opens. The connection shows as one zero-length
// datagram and one MON_CONNECTED record holding the server's address and the word 1.
TEST_F(Transports, UdpConnectingAtOpenAnnouncesThePortWithAnEmptyDatagram) {
    dsemu::Emulator& server = Emulator();
    Port().PointAt(server);
    Port().Key().SetDword("OnFly", 0);
    Port().Key().SetDword("ConnectMode", 0);
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(
        server.WaitForFrames(dsemu::Channel::DataUdp, dsemu::Direction::Received, 1, kWait));
    // Texts{""} means exactly one frame arrived, and it had no bytes.
    EXPECT_EQ(ReceivedTexts(server, dsemu::Channel::DataUdp), Texts{""});
    ASSERT_TRUE(Monitor().WaitFor(MON_CONNECTED, 1, kWait));
    EXPECT_EQ(Monitor().Payloads(MON_CONNECTED)[0],
              AddressPayload(ParseIp(server.Configuration().ip), server.Snapshot().dataPort, 1));
}

// ConnectMode keeps its default here. Open and a Run pass produce no frame and no record; only the
// first Write connects, and it posts MON_CONNECTED at that point.
TEST_F(Transports, UdpConnectingOnDataSendsNothingBeforeTheFirstWrite) {
    dsemu::Emulator& server = Emulator();
    Port().PointAt(server);
    Port().Key().SetDword("OnFly", 0);
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Run([](CConnection&) {}));
    EXPECT_EQ(server.FrameCount(dsemu::Channel::DataUdp, dsemu::Direction::Received), 0u);
    EXPECT_EQ(Monitor().Count(MON_CONNECTED), 0u);
    ASSERT_TRUE(Port().Write({'a', 'b'}));
    ASSERT_TRUE(WaitForData(server, dsemu::Channel::DataUdp, 2));
    // The count is exactly 1, so the connection is made once, by the write, and not again.
    EXPECT_EQ(Monitor().Count(MON_CONNECTED), 1u);
    // And the device server's data come back.
    ASSERT_TRUE(server.SendData({'o', 'k'}));
    ASSERT_TRUE(Port().WaitForReceived(2, kWait));
    EXPECT_EQ(Port().Received(), (Bytes{'o', 'k'}));
}

// RoutingMode 0 makes the port wait on LocalDataPort for a peer. The emulator, in client routing,
// is pointed at that port, so its datagrams make it the peer.
TEST_F(Transports, UdpServerTalksToTheLastSender) {
    std::uint16_t localPort = FreePort(false);
    dsemu::Config config;
    config.routing = dsemu::Routing::Client;
    config.destination = "127.0.0.1:" + std::to_string(localPort);
    dsemu::Emulator& client = Emulator(config);
    Port().Key().SetDword("OnFly", 0);
    Port().Key().SetDword("RoutingMode", 0);
    Port().Key().SetDword("LocalDataPort", localPort);
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    // No peer yet: the write is lost.
    ASSERT_TRUE(Port().Write({'l', 'o', 's', 't'}));
    ASSERT_TRUE(client.SendData({'h', 'i'}));
    ASSERT_TRUE(Port().WaitForReceived(2, kWait));
    // The first datagram from the client is recorded as the accepted peer: its address and data
    // port, then the word 1.
    ASSERT_TRUE(Monitor().WaitFor(MON_PEER_ACCEPTED, 1, kWait));
    std::uint32_t clientIp = ParseIp(client.Configuration().ip);
    EXPECT_EQ(Monitor().Payloads(MON_PEER_ACCEPTED)[0],
              AddressPayload(clientIp, client.Snapshot().dataPort, 1));
    ASSERT_TRUE(Port().Write({'y', 'o'}));
    ASSERT_TRUE(WaitForData(client, dsemu::Channel::DataUdp, 2));
    // Only "yo" arrives, so the write made before any peer existed was dropped, not queued.
    EXPECT_EQ(ReceivedTexts(client, dsemu::Channel::DataUdp), Texts{"yo"});
}

TEST_F(Transports, UdpClientDropsDatagramsFromStrangers) {
    dsemu::Emulator& server = Emulator();
    Port().PointAt(server);
    Port().Key().SetDword("OnFly", 0);
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'a'}));
    ASSERT_TRUE(WaitForData(server, dsemu::Channel::DataUdp, 1));
    // The port's own UDP source port is taken from the first frame the server received, so the
    // stranger can aim at the port's socket.
    std::uint16_t dataPort =
        PeerPort(server.Frames(dsemu::Channel::DataUdp, dsemu::Direction::Received)[0].peer);
    auto stranger = vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::Yes);
    vsp::net::Policy policy;
    // Binding to a distinct loopback address with port 0 gives the stranger a source that differs
    // from the server's.
    ASSERT_EQ(stranger.Bind(policy, {ParseIp(UniqueLoopback()), 0}), 0);
    ASSERT_EQ(stranger.SendTo(policy, "zz", 2, {vsp::net::kLoopbackAddress, dataPort}), 2);
    ASSERT_TRUE(server.SendData({'o', 'k'}));
    ASSERT_TRUE(Port().WaitForReceived(2, kWait));
    // The stranger's "zz" was sent first, yet only "ok" is received, and no peer is accepted. So
    // datagrams from anyone but the device server are dropped without a record.
    EXPECT_EQ(Port().Received(), (Bytes{'o', 'k'}));
    EXPECT_EQ(Monitor().Count(MON_PEER_ACCEPTED), 0u);
    // The port's data still go to the device server.
    ASSERT_TRUE(Port().Write({'b'}));
    ASSERT_TRUE(WaitForData(server, dsemu::Channel::DataUdp, 2));
}

// The what field names the case. tcp picks the transport on both the port and the emulator. reason
// is the first payload word expected in MON_DISCONNECTED.
struct IdleCase {
    const char* what;
    bool tcp;
    std::uint32_t connectMode;
    std::uint32_t reason;
};

class IdleTime : public Transports, public ::testing::WithParamInterface<IdleCase> {
protected:
    // At 1000 times real time, the one-minute idle time passes in about 60 ms of real time.
    double ClockScale() const override { return 1000.0; }
    // A port with an idle time of one minute to a device server of its own, opened.
    bool StartAndOpen(const IdleCase& c) {
        dsemu::Config config;
        config.transport = c.tcp ? dsemu::Transport::Tcp : dsemu::Transport::Udp;
        dsemu::Emulator& server = Emulator(config);
        Port().PointAt(server);
        Port().Key().SetDword("OnFly", 0);
        // Must agree with the emulator's transport set just above, or the two would never talk.
        Port().Key().SetDword("TransportProtocol", c.tcp ? 1 : 0);
        Port().Key().SetDword("ConnectMode", c.connectMode);
        Port().Key().SetDword("ConnectionTimeout", 1);
        return Port().Start() && Port().Open();
    }
};

TEST_P(IdleTime, DropsTheConnectionAfterAMinute) {
    const IdleCase& c = GetParam();
    ASSERT_TRUE(StartAndOpen(c));
    ASSERT_TRUE(Port().Write({'a'}));
    ASSERT_TRUE(Monitor().WaitFor(MON_DISCONNECTED, 1, kWait));
    // The reason word depends only on the transport: 3 for UDP and 2 for TCP, as the instantiation
    // lists.
    EXPECT_EQ(ReadLittleEndian32(Monitor().Payloads(MON_DISCONNECTED)[0], 0), c.reason);
    // With ConnectMode 0 the first MON_CONNECTED came at open, so a count of 2 shows a
    // reconnection right after the drop.
    if (c.connectMode == 0) {
        // Connecting at open: a new connection follows at once.
        ASSERT_TRUE(Monitor().WaitFor(MON_CONNECTED, 2, kWait));
    }
    ASSERT_TRUE(Port().Close());
}

// Each transport is run once with ConnectMode 1, where no reconnection is expected, and once with
// ConnectMode 0, where one is.
INSTANTIATE_TEST_SUITE_P(Transport, IdleTime,
                         ::testing::Values(IdleCase{"udp", false, 1, 3},
                                           IdleCase{"udp_reconnects", false, 0, 3},
                                           IdleCase{"tcp", true, 1, 2},
                                           IdleCase{"tcp_reconnects", true, 0, 2}),
                         portcore_test::CaseName());

// Writes every 20 s for 100 s, with an idle time of one minute: whenever the connection is
// dropped, the last write before it started at least a minute earlier. Writes and the idle check
// both run in the worker, so a write that ended before a disconnect record was posted came before
// the decision to disconnect.
TEST_P(IdleTime, NeverDropsTheConnectionWithinAMinuteOfTheLastWrite) {
    const IdleCase& c = GetParam();
    // kIdle is one minute in milliseconds, matching ConnectionTimeout 1; CoreTickCount values are
    // compared against it.
    constexpr std::uint32_t kIdle = 60000;
    constexpr std::uint32_t kPace = 20000;
    ASSERT_TRUE(StartAndOpen(c));
    vsp::Clock& clock = TheMachine().GetClock();
    std::vector<std::uint32_t> writeStarts;
    std::vector<std::uint32_t> writeEnds;
    // Six writes with five gaps of kPace cover 100 s of machine time.
    for (int i = 0; i < 6; ++i) {
        if (i != 0) {
            // Clock units are 100 ns, so 20000 ms becomes 200000000 units. RealDeadline turns that
            // machine-time point into a real-time one for sleep_until.
            constexpr std::int64_t kUnitsPerMillisecond = 10000;
            std::this_thread::sleep_until(
                clock.RealDeadline(clock.Now() + kPace * kUnitsPerMillisecond));
        }
        writeStarts.push_back(CoreTickCount());
        ASSERT_TRUE(Port().Write({'a'}));
        writeEnds.push_back(CoreTickCount());
    }
    ASSERT_TRUE(Monitor().WaitFor(MON_DISCONNECTED, 1, kWait));
    // For each disconnect, this finds the last write that had ended by the time it was posted. The
    // signed difference keeps the comparison right if the 32-bit tick count wraps. Example: ends
    // 0, 20000 … 100000 and posted 160000 give last = 6 and 160000 − 100000 = 60000 ≥ kIdle. A
    // disconnect posted at 50000 would find the write that started at 40000 and fail with 10000.
    for (std::uint32_t posted : Monitor().Times(MON_DISCONNECTED)) {
        std::size_t last = writeEnds.size();
        while (last > 0 && static_cast<std::int32_t>(writeEnds[last - 1] - posted) > 0)
            --last;
        if (last == 0)
            continue; // before the first write: nothing to measure it against
        EXPECT_GE(posted - writeStarts[last - 1], kIdle) << "write " << last;
    }
    ASSERT_TRUE(Port().Close());
}

class TcpRefusal : public Transports {
protected:
    // At 10 times real time, the 3000 ms back-off lasts about 300 ms of real time, so the second
    // write lands inside it.
    double ClockScale() const override { return 10.0; }
};

TEST_F(TcpRefusal, IsRecordedAndBacksOff) {
    std::uint32_t ip = ParseIp(UniqueLoopback());
    // Nothing listens on this port at this unique loopback address, so the TCP connect is refused.
    std::uint16_t closedPort = FreePort(true);
    Port().Key().SetDword("OnFly", 0);
    Port().Key().SetDword("TransportProtocol", 1);
    Port().Key().SetDword("DestinationIp", ip);
    Port().Key().SetDword("RemoteDataPort", closedPort);
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'a'}));
    // The count is checked with no wait, so the failure record is already posted when Write
    // returns. Its payload is the target address followed by the word 8.
    ASSERT_EQ(Monitor().Count(MON_CONNECT_FAILED), 1u);
    EXPECT_EQ(Monitor().Payloads(MON_CONNECT_FAILED)[0], AddressPayload(ip, closedPort, 8));
    // Within the 3000 ms that follow, writes are lost without a new attempt.
    ASSERT_TRUE(Port().Write({'b'}));
    EXPECT_EQ(Monitor().Count(MON_CONNECT_FAILED), 1u);
    // With AutoDiscard left at its default, the refusal is only recorded; the user is never asked.
    EXPECT_TRUE(Monitor().Asked().empty());
}

// With AutoDiscard 0, the user is asked. The Retry answer leads to a second attempt and a second
// ask; the Cancel answer ends the attempts. Only one MON_CONNECT_FAILED record is posted across
// both asks.
TEST_F(TcpRefusal, WithoutAutoDiscardAsksAndStopsTrying) {
    std::uint32_t ip = ParseIp(UniqueLoopback());
    std::uint16_t closedPort = FreePort(true);
    Port().Key().SetDword("OnFly", 0);
    Port().Key().SetDword("AutoDiscard", 0);
    Port().Key().SetDword("TransportProtocol", 1);
    Port().Key().SetDword("DestinationIp", ip);
    Port().Key().SetDword("RemoteDataPort", closedPort);
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    Monitor().Answer({kAnswerRetry, kAnswerCancel});
    ASSERT_TRUE(Port().Write({'a'}));
    EXPECT_EQ(Monitor().Asked(),
              (std::vector<std::uint32_t>{ASK_CONNECT_FAILED, ASK_CONNECT_FAILED}));
    EXPECT_EQ(Monitor().Count(MON_CONNECT_FAILED), 1u);
}

// A TCP port in RoutingMode 0 listens on LocalDataPort and takes the loopback peer that connects.
TEST_F(Transports, TcpPeerThatConnectsAgainTakesOver) {
    std::uint16_t localPort = FreePort(true);
    Port().Key().SetDword("OnFly", 0);
    Port().Key().SetDword("TransportProtocol", 1);
    Port().Key().SetDword("RoutingMode", 0);
    Port().Key().SetDword("LocalDataPort", localPort);
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    vsp::net::Policy policy;
    auto first = vsp::net::Socket::Open(vsp::net::Kind::Tcp, vsp::net::Blocking::Yes);
    ASSERT_EQ(first.Connect(policy, {vsp::net::kLoopbackAddress, localPort}), 0);
    ASSERT_TRUE(Monitor().WaitFor(MON_PEER_ACCEPTED, 1, kWait));
    ASSERT_EQ(first.Send("hi", 2), 2);
    ASSERT_TRUE(Port().WaitForReceived(2, kWait));
    // The same peer connects again: refused, and the old connection is aborted.
    auto second = vsp::net::Socket::Open(vsp::net::Kind::Tcp, vsp::net::Blocking::Yes);
    // The result is not checked because this attempt is the one that gets refused.
    second.Connect(policy, {vsp::net::kLoopbackAddress, localPort});
    ASSERT_TRUE(Monitor().WaitFor(MON_DISCONNECTED, 1, kWait));
    // The aborted first connection is recorded with reason word 8.
    EXPECT_EQ(ReadLittleEndian32(Monitor().Payloads(MON_DISCONNECTED)[0], 0), 8u);
    // Its next attempt is accepted.
    auto third = vsp::net::Socket::Open(vsp::net::Kind::Tcp, vsp::net::Blocking::Yes);
    ASSERT_EQ(third.Connect(policy, {vsp::net::kLoopbackAddress, localPort}), 0);
    ASSERT_TRUE(Monitor().WaitFor(MON_PEER_ACCEPTED, 2, kWait));
    // The port's data now go to the third connection, which reads them back.
    ASSERT_TRUE(Port().Write({'y', 'o'}));
    char reply[2] = {};
    EXPECT_EQ(third.Receive(reply, 2), 2);
    EXPECT_EQ(std::string(reply, 2), "yo");
}

// The device servers answer the lookup within the reply time-out on a clock that keeps real
// time (a faster one would count a reply that a busy machine delays as lost); the lookup that
// nobody answers runs on a fast clock, since it ends by its time-outs.
class MacLookup : public Transports {
protected:
    double ClockScale() const override { return 1.0; }
};
class UnansweredMacLookup : public Transports {
protected:
    double ClockScale() const override { return 100.0; }
};

// Two emulators differ only in the last MAC byte, and both are broadcast targets, so the lookup
// reaches both. Only the second one's data channel may get the write.
TEST_F(MacLookup, FindsTheDeviceServerWithTheMac) {
    dsemu::Config a;
    a.mac = "0.1.2.3.4.5";
    dsemu::Config b;
    b.mac = "0.1.2.3.4.6";
    dsemu::Emulator& first = Emulator(a);
    dsemu::Emulator& second = Emulator(b);
    vsp::Machine::Get().Network().AddBroadcastTarget(ParseIp(first.Configuration().ip));
    vsp::Machine::Get().Network().AddBroadcastTarget(ParseIp(second.Configuration().ip));
    Port().Key().SetDword("OnFly", 0);
    Port().Key().SetDword("DestinationMacIpMapping", 1);
    Port().Key().SetString("DestinationEthernet", u"0.1.2.3.4.6");
    Port().Key().SetDword("RemoteDataPort", second.Snapshot().dataPort);
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'m'}));
    ASSERT_TRUE(WaitForData(second, dsemu::Channel::DataUdp, 1));
    EXPECT_EQ(first.FrameCount(dsemu::Channel::DataUdp, dsemu::Direction::Received), 0u);
    auto resolved = Monitor().Payloads(MON_MAC_RESOLVED);
    ASSERT_EQ(resolved.size(), 1u);
    Bytes expected = {0, 1, 2, 3, 4, 6};
    // The resolved record holds the six MAC bytes, then the found device server's address with
    // port 65535, not its data port.
    auto address = TdiAddressIpBytes({ParseIp(second.Configuration().ip), 65535});
    expected.insert(expected.end(), address.begin(), address.end());
    EXPECT_EQ(resolved[0], expected);
}

// A MAC that no emulator has goes unanswered. The test expects three MON_RESOLVE_TIMEOUT records,
// then one MON_RESOLVE_FAILED holding the MAC bytes, then one ask, which the Cancel answer closes.
// The data are never sent.
TEST_F(UnansweredMacLookup, RecordsAndAsks) {
    dsemu::Emulator& server = Emulator();
    vsp::Machine::Get().Network().AddBroadcastTarget(ParseIp(server.Configuration().ip));
    Port().Key().SetDword("OnFly", 0);
    Port().Key().SetDword("AutoDiscard", 0);
    Port().Key().SetDword("DestinationMacIpMapping", 1);
    Port().Key().SetString("DestinationEthernet", u"9.9.9.9.9.9");
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    Monitor().Answer({kAnswerCancel});
    ASSERT_TRUE(Port().Write({'m'}));
    EXPECT_EQ(Monitor().Count(MON_RESOLVE_TIMEOUT), 3u);
    ASSERT_EQ(Monitor().Count(MON_RESOLVE_FAILED), 1u);
    EXPECT_EQ(Monitor().Payloads(MON_RESOLVE_FAILED)[0], (Bytes{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(Monitor().Asked(), std::vector<std::uint32_t>{ASK_RESOLVE_FAILED});
    EXPECT_EQ(server.FrameCount(dsemu::Channel::DataUdp, dsemu::Direction::Received), 0u);
    // No further lookup until the port is opened again.
    ASSERT_TRUE(Port().Write({'n'}));
    // The timeout count is still 3 after the second write.
    EXPECT_EQ(Monitor().Count(MON_RESOLVE_TIMEOUT), 3u);
}

// DestinationMode 1 with the SwitchPrefix "##" picks a destination by the byte after the prefix:
// SwitchID '1' goes to Destination0 and '2' to Destination1. Each write goes to the device server
// its ID names.
TEST_F(Transports, TheSwitchSendsEachDestinationsDataToItsOwnDeviceServer) {
    dsemu::Emulator& first = Emulator();
    dsemu::Emulator& second = Emulator();
    Port().Key().SetDword("OnFly", 0);
    Port().Key().SetDword("DestinationMode", 1);
    Port().Key().SetBinary("SwitchPrefix", {'#', '#'});
    int index = 0;
    for (dsemu::Emulator* emulator : {&first, &second}) {
        auto& entry = Port().Key().Subkey("Destination" + std::to_string(index));
        entry.SetBinary("SwitchID", {static_cast<std::uint8_t>('1' + index)});
        entry.SetDword("Ip", ParseIp(emulator->Configuration().ip));
        entry.SetDword("Port", emulator->Snapshot().dataPort);
        ++index;
    }
    ASSERT_TRUE(Port().Start());
    ASSERT_TRUE(Port().Open());
    ASSERT_TRUE(Port().Write({'#', '#', '1', 'a', 'a'}));
    ASSERT_TRUE(Port().Write({'#', '#', '2', 'b', 'b'}));
    ASSERT_TRUE(WaitForData(first, dsemu::Channel::DataUdp, 5));
    ASSERT_TRUE(WaitForData(second, dsemu::Channel::DataUdp, 5));
    // The whole 5-byte write arrives, with the prefix and ID included.
    EXPECT_EQ(ReceivedBytes(first, dsemu::Channel::DataUdp), (Bytes{'#', '#', '1', 'a', 'a'}));
    EXPECT_EQ(ReceivedBytes(second, dsemu::Channel::DataUdp), (Bytes{'#', '#', '2', 'b', 'b'}));
    // One MON_DESTINATION_IP record is posted per switch, two in all.
    EXPECT_EQ(Monitor().Count(MON_DESTINATION_IP), 2u);
}

} // namespace
