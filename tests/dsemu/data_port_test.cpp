// The data port over UDP and TCP, in-band commands inside it, the Telnet port, and the shape
// of TCP writes under the split and join knobs.

#include "tests/dsemu/peer.h"
#include "tools/dsemu/framing.h"

#include <gtest/gtest.h>

namespace dsemu::test {
namespace {

// The bytes of each sent frame on a channel, in log order; one entry per write, so block
// boundaries show.
std::vector<Bytes> SentBlocks(const Emulator& emulator, Channel channel) {
    std::vector<Bytes> blocks;
    for (const Frame& frame : emulator.Frames(channel, Direction::Sent))
        blocks.push_back(frame.bytes);
    return blocks;
}

TEST(DsemuDataPortUdp, RecordsEchoesAndSendsToTheLastSender) {
    auto emulator = StartEchoingEmulator(TestConfig());
    UdpPeer peer;
    // Includes 0x00, 0xFF and 0x0D to show that without in-band mode no byte value is treated
    // specially.
    Bytes data{0x00, 0x41, 0xFF, 0x0D};
    peer.Send(DataEndpoint(*emulator), data);
    std::optional<Datagram> echo = peer.Receive();
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->bytes, data);
    // The echo comes from the data endpoint.
    EXPECT_EQ(echo->sender, DataEndpoint(*emulator));

    std::vector<Frame> received = emulator->Frames(Channel::DataUdp, Direction::Received);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, data);
    // Each received frame records its sender as formatted endpoint text.
    EXPECT_EQ(received[0].peer, FormatEndpoint(peer.Local()));
    // Flag 4 reads U once a UDP data peer is known.
    EXPECT_EQ(emulator->Snapshot().statusFlags[4], 'U');

    // SendData goes to the last sender on the data port, here the same peer.
    ASSERT_TRUE(emulator->SendData(ToBytes("from the serial line")));
    std::optional<Datagram> scripted = peer.Receive();
    ASSERT_TRUE(scripted.has_value());
    EXPECT_EQ(ToText(scripted->bytes), "from the serial line");
}

TEST(DsemuDataPortUdp, WithoutAPeerScriptedDataGoNowhere) {
    auto emulator = StartEmulator(TestConfig());
    // SendData returns false while UDP has no peer, since nothing has been received yet.
    EXPECT_FALSE(emulator->SendData(ToBytes("lost")));
}

TEST(DsemuDataPortUdp, AnswersInbandCommandsAndDoublesFfBothWays) {
    Config config = TestConfig();
    config.inband = true;
    auto emulator = StartEchoingEmulator(config);
    UdpPeer peer;
    // The datagram holds data A, a doubled FF, B, an in-band command FF 02 "PBR3" 0D, then C.
    peer.Send(DataEndpoint(*emulator),
              Bytes{0x41, 0xFF, 0xFF, 0x42, 0xFF, 0x02, 'P', 'B', 'R', '3', 0x0D, 0x43});
    // The command reply, framed as FF 02 ... 0D, arrives before the echo of the data bytes.
    std::optional<Datagram> reply = peer.Receive();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bytes, (Bytes{0xFF, 0x02, 'A', '3', 0x0D}));
    std::optional<Datagram> echo = peer.Receive();
    ASSERT_TRUE(echo.has_value());
    // The data are A FF B C with the doubled FF folded to one; the echo doubles it again, giving
    // 41 FF FF 42 43.
    EXPECT_EQ(echo->bytes, (Bytes{0x41, 0xFF, 0xFF, 0x42, 0x43}));

    // Data sent toward the peer get every FF doubled, so FF 01 leaves as FF FF 01.
    ASSERT_TRUE(emulator->SendData(Bytes{0xFF, 0x01}));
    std::optional<Datagram> data = peer.Receive();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->bytes, (Bytes{0xFF, 0xFF, 0x01}));
    // The in-band PBR3 took effect.
    EXPECT_EQ(emulator->Snapshot().baudIndex, 3);
}

TEST(DsemuDataPortUdp, InbandPinReportsTravelInTheDataStream) {
    Config config = TestConfig();
    config.inband = true;
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    // PNB20 framed in band; its reply is only awaited, not checked.
    peer.Send(DataEndpoint(*emulator), Bytes{0xFF, 0x02, 'P', 'N', 'B', '2', '0', 0x0D});
    ASSERT_TRUE(peer.Receive().has_value());
    emulator->SetPin(4, 1);
    std::optional<Datagram> report = peer.Receive();
    ASSERT_TRUE(report.has_value());
    // The pin report for pin 4 (J16, as on the command port) travels framed FF 02 ... 0D in the
    // data stream.
    EXPECT_EQ(report->bytes, (Bytes{0xFF, 0x02, 'J', '1', '6', 0x0D}));
}

TEST(DsemuDataPortUdp, ClientRoutingSendsToTheDestination) {
    UdpPeer host;
    Config config = TestConfig();
    // Client routing sends to the configured destination without waiting for data from it.
    config.routing = Routing::Client;
    config.destination = FormatEndpoint(host.Local());
    auto emulator = StartEmulator(config);
    ASSERT_TRUE(emulator->SendData(ToBytes("to the host")));
    std::optional<Datagram> data = host.Receive();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(ToText(data->bytes), "to the host");
    // The data leave from the configured device address.
    EXPECT_EQ(data->sender.address, *ParseIpv4(config.ip));
}

Config TcpConfig() {
    Config config = TestConfig();
    config.transport = Transport::Tcp;
    return config;
}

TEST(DsemuDataPortTcp, ServerTakesTheNewestConnectionAndEchoes) {
    auto emulator = StartEchoingEmulator(TcpConfig());
    TcpPeer first(DataEndpoint(*emulator));
    first.Send(ToBytes("one"));
    EXPECT_EQ(ToText(first.ReceiveAtLeast(3)), "one");
    // Flag 4 reads C while a TCP connection is up.
    EXPECT_EQ(emulator->Snapshot().statusFlags[4], 'C');

    TcpPeer second(DataEndpoint(*emulator));
    // A second connection closes the first; the newest one gets echoes and scripted data.
    EXPECT_TRUE(first.WaitClosed());
    second.Send(ToBytes("two"));
    EXPECT_EQ(ToText(second.ReceiveAtLeast(3)), "two");
    ASSERT_TRUE(emulator->SendData(ToBytes("scripted")));
    EXPECT_EQ(ToText(second.ReceiveAtLeast(8)), "scripted");
}

TEST(DsemuDataPortTcp, AnswersManagementAndOnTheFlyCommandsInBand) {
    Config config = TcpConfig();
    config.inband = true;
    config.password = "pw";
    auto emulator = StartEmulator(config);
    TcpPeer tool(DataEndpoint(*emulator));
    std::string head = "A0.1.2.3.4.5/" + std::to_string(emulator->Snapshot().dataPort);
    struct Row {
        std::string command;
        std::string reply;
    };
    const Row rows[] = {
        {"GBR", "D"},   {"Lpw", "A"},         {"X", head + "/NT*MC/**//"},
        {"PBR5", "A5"}, {"V|1", "AV3.51b|1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        tool.Send(InbandFrame(row.command));
        // Each reply is read up to the closing 0D and compared with the framed expected text.
        EXPECT_EQ(tool.ReceiveUntilEnd(Bytes{0x0D}), InbandFrame(row.reply));
    }
    EXPECT_EQ(emulator->Snapshot().baudIndex, 5);
}

TEST(DsemuDataPortTcp, TakesAFirmwareBlockInBandWhateverItsBytes) {
    Config config = TcpConfig();
    config.inband = true;
    auto emulator = StartEmulator(config);
    TcpPeer tool(DataEndpoint(*emulator));
    // The block carries 0D data, the same byte that ends a frame, yet the whole block is taken as
    // one command; T then stores it as one 128-byte image.
    tool.Send(Join({{0xFF, 0x02}, FirmwareBlockRequest(0, 0x0D), {0x0D}}));
    EXPECT_EQ(tool.ReceiveUntilEnd(Bytes{0x0D}), InbandFrame("A"));
    tool.Send(InbandFrame("T"));
    EXPECT_EQ(tool.ReceiveUntilEnd(Bytes{0x0D}), InbandFrame("A"));
    ASSERT_EQ(emulator->Snapshot().firmwareImages.size(), 1u);
    EXPECT_EQ(emulator->Snapshot().firmwareImages[0], Bytes(128, 0x0D));
}

TEST(DsemuDataPortTcp, ClientConnectsOutAndReconnectsAfterALoss) {
    TcpListenerPeer host;
    Config config = TcpConfig();
    config.routing = Routing::Client;
    config.destination = FormatEndpoint(host.Local());
    auto emulator = StartEmulator(config);
    // The client connects out at start without any data to send.
    std::optional<TcpPeer> connection = host.Accept();
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(
        emulator->WaitUntil([&] { return emulator->Snapshot().statusFlags[4] == 'C'; }, kWait));
    ASSERT_TRUE(emulator->SendData(ToBytes("up")));
    EXPECT_EQ(ToText(connection->ReceiveAtLeast(2)), "up");
    connection->Send(ToBytes("down"));
    // Bytes from the host are recorded as received on the data channel.
    EXPECT_TRUE(emulator->WaitForBytes(Channel::DataTcp, Direction::Received, 4, kWait));

    connection.reset(); // the host drops the connection
    // After the loss the client connects again by itself.
    std::optional<TcpPeer> again = host.Accept();
    ASSERT_TRUE(again.has_value());
}

TEST(DsemuDataPortTcp, SplitsAndJoinsBlocksOnRequest) {
    auto emulator = StartEmulator(TcpConfig());
    TcpPeer peer(DataEndpoint(*emulator));
    ASSERT_TRUE(
        emulator->WaitUntil([&] { return emulator->Snapshot().statusFlags[4] == 'C'; }, kWait));
    Knobs knobs;
    // tcpSplitSize 2 cuts five bytes into writes of 2, 2 and 1.
    knobs.tcpSplitSize = 2;
    emulator->SetKnobs(knobs);
    ASSERT_TRUE(emulator->SendData(ToBytes("abcde")));
    EXPECT_EQ(ToText(peer.ReceiveAtLeast(5)), "abcde");
    // The log is checked after waiting for all three writes, since the peer may read them as one
    // stream before they are all logged.
    ASSERT_TRUE(emulator->WaitForFrames(Channel::DataTcp, Direction::Sent, 3, kWait));
    EXPECT_EQ(SentBlocks(*emulator, Channel::DataTcp),
              (std::vector<Bytes>{ToBytes("ab"), ToBytes("cd"), ToBytes("e")}));

    // ClearLog keeps the split writes out of the next comparison.
    emulator->ClearLog();
    // Resetting the knobs drops the split size before the join is set up.
    knobs = Knobs{};
    knobs.tcpJoinCount = 3;
    // Three sends inside a 20 s window make one write of "xyz".
    knobs.tcpJoinWindow = std::chrono::milliseconds(20000);
    emulator->SetKnobs(knobs);
    for (const char* part : {"x", "y", "z"})
        ASSERT_TRUE(emulator->SendData(ToBytes(part)));
    EXPECT_EQ(ToText(peer.ReceiveAtLeast(3)), "xyz");
    EXPECT_EQ(SentBlocks(*emulator, Channel::DataTcp), (std::vector<Bytes>{ToBytes("xyz")}));

    // A join left incomplete leaves when its window ends.
    emulator->ClearLog();
    // With a 50 ms window a single send still arrives although the join count of 3 is never
    // reached.
    knobs.tcpJoinWindow = std::chrono::milliseconds(50);
    emulator->SetKnobs(knobs);
    ASSERT_TRUE(emulator->SendData(ToBytes("alone")));
    EXPECT_EQ(ToText(peer.ReceiveAtLeast(5)), "alone");
}

TEST(DsemuDataPortTcp, ARebootClosesTheDataConnection) {
    auto emulator = StartEmulator(TcpConfig());
    TcpPeer peer(DataEndpoint(*emulator));
    ASSERT_TRUE(
        emulator->WaitUntil([&] { return emulator->Snapshot().statusFlags[4] == 'C'; }, kWait));
    emulator->Reboot();
    // A reboot closes the connection and returns flag 4 to *, and the port accepts new connections
    // afterwards.
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_EQ(emulator->Snapshot().statusFlags[4], '*');
    TcpPeer after(DataEndpoint(*emulator));
    EXPECT_TRUE(after.Connected());
}

TEST(DsemuTelnetPort, AnswersFramedCommandsAndIgnoresTheRest) {
    Config config = TestConfig();
    // telnetPort 0 lets the emulator choose the port, read back from the snapshot.
    config.telnetPort = 0;
    auto emulator = StartEmulator(config);
    ASSERT_TRUE(emulator->Snapshot().telnetPort.has_value());
    TcpPeer tool(Endpoint{*ParseIpv4(config.ip), *emulator->Snapshot().telnetPort});
    // The noise before the prefixed frame is ignored and V is answered.
    tool.Send(Join({ToBytes("noise"), PrefixFrame("V")}));
    EXPECT_EQ(tool.ReceiveUntilEnd(Bytes{0x0D}), PrefixFrame("AV3.51b"));
    tool.Send(PrefixFrame("L"));
    EXPECT_EQ(tool.ReceiveUntilEnd(Bytes{0x0D}), PrefixFrame("A"));
    // L over Telnet sets flag 1 to T.
    EXPECT_EQ(emulator->Snapshot().statusFlags[1], 'T');
    std::vector<Frame> received = emulator->Frames(Channel::Telnet, Direction::Received);
    ASSERT_FALSE(received.empty());
    // The received log keeps the raw bytes, noise included.
    EXPECT_EQ(received[0].bytes, Join({ToBytes("noise"), PrefixFrame("V")}));
}

} // namespace
} // namespace dsemu::test
