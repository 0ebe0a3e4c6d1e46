// The converter: its settings kept and read back, its data port bridged to its serial line,
// the packetiser, and each setting that has a behaviour behaving.

#include "tests/dsemu/peer.h"
#include "tools/dsemu/converter.h"

#include <gtest/gtest.h>

namespace dsemu::test {
namespace {

// Turns the test configuration into a converter whose data port is the converter's fixed port.
Config ConverterConfig() {
    Config config = TestConfig();
    config.converter = true;
    config.dataPort = converter::kDataPort;
    return config;
}

// The converter's data endpoint: its configured address with the fixed data port.
Endpoint ConverterData(const Emulator& emulator) {
    return Endpoint{*ParseIpv4(emulator.Configuration().ip), converter::kDataPort};
}

// Stores settings as "S" would and restarts, as the configurator's write ends.
void Apply(Emulator& emulator, const std::map<std::string, std::string>& settings) {
    // Each setting must be accepted; ASSERT_TRUE here returns from Apply only, so a refused
    // setting skips the restart but the test continues.
    for (const auto& [name, value] : settings)
        ASSERT_TRUE(emulator.SetSetting(name, value)) << name << "=" << value;
    // The count is taken before Reboot so the wait below needs one more reboot than before,
    // whatever earlier reboots happened.
    unsigned reboots = emulator.Snapshot().reboots;
    emulator.Reboot();
    ASSERT_TRUE(emulator.WaitUntil([&] { return emulator.Snapshot().reboots > reboots; }, kWait));
}

TEST(DsemuConverter, StartsAsAConverterOnTcpPort3000BridgedToItsSerialLine) {
    auto emulator = StartEmulator(ConverterConfig());
    State state = emulator->Snapshot();
    // The firmware state in converter mode reads V03.51.
    EXPECT_EQ(state.dataPort, converter::kDataPort);
    EXPECT_EQ(state.firmware, "V03.51");
    EXPECT_EQ(emulator->Setting("TP"), "1");
    // The tests below open this serial device with SerialPeer to act as the far end of the bridge.
    ASSERT_FALSE(emulator->SerialDevicePath().empty());

    SerialPeer serial(emulator->SerialDevicePath());
    TcpPeer network(ConverterData(*emulator));
    // Bytes go each way unchanged: 18 bytes from TCP to the serial line and 4 back.
    network.Send(ToBytes("1234567890ABCDEFGH"));
    EXPECT_EQ(ToText(serial.ReadAtLeast(18)), "1234567890ABCDEFGH");
    serial.Write(ToBytes("back"));
    EXPECT_EQ(ToText(network.ReceiveAtLeast(4)), "back");
}

TEST(DsemuConverter, EverySettingIsKeptAndReadBackAndBadValuesAreRefused) {
    auto emulator = StartEmulator(ConverterConfig());
    UdpPeer tool;
    Endpoint command = CommandEndpoint(*emulator);
    struct Row {
        const char* name;
        const char* good;
        const char* bad;
    };
    // Each row names a setting, one value it must accept and one it must refuse; the refusals
    // include values just past a range, such as 256 for CT, 65536 for ES and 70000 for DP, and
    // text containing a slash for PT, ON and DN.
    const Row rows[] = {
        {"BU", "0", "2"},
        {"DL", "1", "2"},
        {"CT", "5", "256"},
        {"AC", "1", "7"},
        {"ES", "1234", "65536"},
        {"SI", "2", "3"},
        {"DM", "1", "x"},
        {"SE", "2", "3"},
        {"FP", "1", "2"},
        {"ML", "128", "0"},
        {"CD", "4", "256"},
        {"SA", "0", "2"},
        {"UA", "1", "2"},
        {"SC", "2", "256"},
        {"UO", "1", "2"},
        {"EC", "13", "256"},
        {"PC", "2", "256"},
        {"PT", "OLA", "A/B"},
        {"CM", "3", "4"},
        {"ON", "Pellax", "a/b"},
        {"DN", "CONV01", "a/b"},
        {"RC", "0", "2"},
        {"IB", "1", "2"},
        {"NB", "20", "256"},
        {"BR", "6", "12"},
        {"PR", "2", "5"},
        {"BB", "0", "2"},
        {"FC", "1", "2"},
        {"GI", "127.0.0.254", "1.2.3"},
        {"NM", "255.255.255.0", "x"},
        {"DH", "1", "2"},
        {"DP", "3001", "70000"},
        {"RM", "2", "3"},
        {"PW", "abc", "1234567"},
    };
    // The bad value is refused with C, then the good one is stored with A and read back with G as
    // A plus the value.
    for (const Row& row : rows) {
        EXPECT_EQ(tool.Ask(command, std::string("S") + row.name + row.bad), "C") << row.name;
        EXPECT_EQ(tool.Ask(command, std::string("S") + row.name + row.good), "A") << row.name;
        // PW comes last in the table, because once it is set every later request would need a
        // login.
        if (std::string(row.name) == "PW")
            continue; // from now on the converter wants a login
        EXPECT_EQ(tool.Ask(command, std::string("G") + row.name), std::string("A") + row.good)
            << row.name;
    }
    // Kept over a restart (which applies them).
    emulator->Reboot();
    // No reboot happened earlier in this test, so the first one is awaited by count.
    ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().reboots == 1; }, kWait));
    // The stored password abc survives the restart and is needed before any G.
    EXPECT_EQ(tool.Ask(command, "Labc"), "A");
    // After login even GPW reads back abc.
    for (const Row& row : rows)
        EXPECT_EQ(tool.Ask(command, std::string("G") + row.name), std::string("A") + row.good)
            << row.name;
}

TEST(DsemuConverter, PacketiserCutsByLengthGapStartAndStopCharacters) {
    // Each case feeds its chunks in order into one fresh packetiser with the given rules.
    struct Case {
        const char* what;
        SerialPacketiser::Rules rules;
        std::vector<std::string> chunks;
        std::vector<std::string> packets; // those complete without the gap
        std::string open;                 // what the gap flushes
    };
    SerialPacketiser::Rules byLength;
    byLength.maxLength = 4;
    SerialPacketiser::Rules byStart;
    byStart.startOnAny = false;
    byStart.useStartChar = true;
    byStart.startChar = '$';
    SerialPacketiser::Rules byStop;
    byStop.useStopChar = true;
    byStop.stopChar = '\r';
    byStop.postCount = 2;
    // With maxLength 4, "abcdefghij" becomes abcd and efgh with ij held; with start character $,
    // bytes before $ are dropped and "$abc" stays open; stop character \r with postCount 2 ends
    // the packet two bytes after the \r, giving "ab\rxy"; default rules complete nothing and hold
    // 1234.
    const Case cases[] = {
        {"length", byLength, {"abcdefghij"}, {"abcd", "efgh"}, "ij"},
        {"length over chunks", byLength, {"ab", "cdef"}, {"abcd"}, "ef"},
        {"start character", byStart, {"noise$ab", "c"}, {}, "$abc"},
        {"stop and post characters", byStop, {"ab\rx", "yz"}, {"ab\rxy"}, "z"},
        {"any start", SerialPacketiser::Rules{}, {"12", "34"}, {}, "1234"},
    };
    for (const Case& test : cases) {
        // A fresh packetiser per case so no bytes held from one case leak into the next.
        SerialPacketiser packetiser;
        packetiser.SetRules(test.rules);
        std::vector<std::string> packets;
        // Packets are collected from Feed across all chunks, so a packet may span chunks as in the
        // second case.
        for (const std::string& chunk : test.chunks)
            for (const Bytes& packet : packetiser.Feed(ToBytes(chunk)))
                packets.push_back(ToText(packet));
        EXPECT_EQ(packets, test.packets) << test.what;
        // Flush returns the bytes still held after the last Feed.
        EXPECT_EQ(ToText(packetiser.Flush()), test.open) << test.what;
    }
}

TEST(DsemuConverter, SerialDataLeaveInPacketsOfTheMaximumLength) {
    auto emulator = StartEmulator(ConverterConfig());
    // ML 3 limits each packet to three bytes.
    Apply(*emulator, {{"ML", "3"}, {"CD", "0"}});
    SerialPeer serial(emulator->SerialDevicePath());
    TcpPeer network(ConverterData(*emulator));
    ASSERT_TRUE(
        emulator->WaitUntil([&] { return emulator->Snapshot().statusFlags[4] == 'C'; }, kWait));
    // Seven bytes at a length of three make two full packets; the seventh byte is not expected on
    // the network here.
    emulator->SerialInput(ToBytes("abcdefg"));
    EXPECT_EQ(ToText(network.ReceiveAtLeast(6)), "abcdef");
    // The frame log shows the packet boundaries that the TCP stream itself hides.
    std::vector<Frame> sent = emulator->Frames(Channel::DataTcp, Direction::Sent);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ToText(sent[0].bytes), "abc");
    EXPECT_EQ(ToText(sent[1].bytes), "def");
}

TEST(DsemuConverter, DataLoginGuardsTheDataConnection) {
    auto emulator = StartEmulator(ConverterConfig());
    // With DL 1 and PW segr, the first bytes on a data connection must be the password and a
    // carriage return.
    Apply(*emulator, {{"DL", "1"}, {"PW", "segr"}});
    SerialPeer serial(emulator->SerialDevicePath());
    {
        // The scope closes this connection before the intruder connects.
        TcpPeer network(ConverterData(*emulator));
        network.Send(ToBytes("segr\rafter login"));
        // Only the 11 bytes after "segr\r" reach the serial line.
        EXPECT_EQ(ToText(serial.ReadAtLeast(11)), "after login");
    }
    TcpPeer intruder(ConverterData(*emulator));
    intruder.Send(ToBytes("wrong\rdata"));
    // A wrong password closes the connection, and nothing of it reaches the serial line within 300
    // ms.
    EXPECT_TRUE(intruder.WaitClosed());
    EXPECT_TRUE(serial.ReadAtLeast(1, 300ms).empty());
}

TEST(DsemuConverter, AcceptsConnectionsOnlyFromTheDestinationWhenAsked) {
    auto emulator = StartEmulator(ConverterConfig());
    Apply(*emulator, {{"AC", "1"}, {"DI", "127.0.0.9"}});
    TcpPeer refused(ConverterData(*emulator));
    EXPECT_TRUE(refused.WaitClosed());
    Apply(*emulator, {{"DI", "127.0.0.1"}});
    TcpPeer accepted(ConverterData(*emulator));
    EXPECT_TRUE(
        emulator->WaitUntil([&] { return emulator->Snapshot().statusFlags[4] == 'C'; }, kWait));
}

TEST(DsemuConverter, AnIdleConnectionIsClosedAfterTheConnectionTimeOut) {
    auto emulator = StartEmulator(ConverterConfig());
    Knobs knobs;
    // converterMinute scales the converter's minutes, so CT 1 should close an idle connection
    // after about 200 ms.
    knobs.converterMinute = 200ms;
    emulator->SetKnobs(knobs);
    Apply(*emulator, {{"CT", "1"}});
    TcpPeer network(ConverterData(*emulator));
    auto opened = std::chrono::steady_clock::now();
    EXPECT_TRUE(network.WaitClosed());
    // The 150 ms bound allows 50 ms of slack below the 200 ms minute.
    EXPECT_GE(std::chrono::steady_clock::now() - opened, 150ms);
}

TEST(DsemuConverter, ConnectsOnCommandOrWhileDsrIsActive) {
    // The server listens first so its address and port can be written into DI and DP.
    TcpListenerPeer server;
    std::string destination = FormatIpv4(server.Local().address);
    std::string port = std::to_string(server.Local().port);
    auto emulator = StartEmulator(ConverterConfig());
    // With RM 2 and CM 2 the connection opens on the C command only; serial data alone open none
    // within 300 ms.
    Apply(*emulator, {{"RM", "2"}, {"DI", destination}, {"DP", port}, {"CM", "2"}});
    UdpPeer tool;
    emulator->SerialInput(ToBytes("no connection for data"));
    EXPECT_FALSE(server.Accept(300ms).has_value());
    EXPECT_EQ(tool.Ask(CommandEndpoint(*emulator), "C"), "A");
    ASSERT_TRUE(server.Accept().has_value());

    // CM 3 connects while DSR is active.
    Apply(*emulator, {{"CM", "3"}});
    std::optional<TcpPeer> connected = server.Accept(); // DSR is active at start
    ASSERT_TRUE(connected.has_value());
    // Pin 2 going to 1 ends the connection, and back at 0 a new one is made.
    emulator->SetPin(2, 1);
    EXPECT_TRUE(connected->WaitClosed());
    emulator->SetPin(2, 0);
    EXPECT_TRUE(server.Accept().has_value());
}

TEST(DsemuConverter, DtrShowsTheConnectionAndThePassThroughTextGreetsTheSerialDevice) {
    auto emulator = StartEmulator(ConverterConfig());
    Apply(*emulator, {{"DM", "1"}, {"PT", "CONECTADO"}});
    SerialPeer serial(emulator->SerialDevicePath());
    // Before any connection pin 3 reads 1; once connected it reads 0.
    EXPECT_EQ(emulator->Snapshot().pins[3], 1);
    TcpPeer network(ConverterData(*emulator));
    // The pass-through text arrives on the serial line followed by \r\n, 9 + 2 = 11 bytes.
    EXPECT_EQ(ToText(serial.ReadAtLeast(11)), "CONECTADO\r\n");
    EXPECT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().pins[3] == 0; }, kWait));
}

TEST(DsemuConverter, SoftEntryOnFlyPasswordSerialInterfaceAndLedBlink) {
    auto emulator = StartEmulator(ConverterConfig());
    Apply(*emulator, {{"SE", "1"}, {"FP", "1"}, {"PW", "pw"}, {"SI", "1"}});
    UdpPeer tool;
    Endpoint command = CommandEndpoint(*emulator);
    // With FP 1 and a password, on-the-fly commands are denied until login, unlike the plain
    // device where PBR3 was answered before login.
    EXPECT_EQ(tool.Ask(command, "PBR5"), "D");
    EXPECT_EQ(tool.Ask(command, "Lpw"), "A");
    EXPECT_EQ(tool.Ask(command, "PBR5"), "A5");
    std::optional<std::string> routing = tool.Ask(command, "U");
    ASSERT_TRUE(routing.has_value());
    EXPECT_EQ(routing->substr(routing->rfind('/', routing->size() - 6) + 2, 1), "H") << *routing;
    EXPECT_EQ(tool.Ask(command, "B"), "A");
    // One B, one LED blink.
    EXPECT_EQ(emulator->Snapshot().ledBlinks, 1u);

    // "a++" keeps the serial line in data mode; the third + in a separate chunk switches it to
    // programming mode.
    emulator->SerialInput(ToBytes("a++"));
    EXPECT_EQ(emulator->Snapshot().serialMode, SerialMode::Data);
    emulator->SerialInput(ToBytes("+"));
    EXPECT_EQ(emulator->Snapshot().serialMode, SerialMode::Programming);
}

TEST(DsemuConverter, BroadcastsUdpDataWithoutAPeerAndRegistersWithItsEdnsServer) {
    // Port 0 gives an unused port, which then becomes the ES setting so the registration reaches
    // this listener.
    UdpPeer listener("127.0.0.1", 0);
    Config config = ConverterConfig();
    config.broadcastTargets = {"127.0.0.1"};
    auto emulator = StartEmulator(config);
    UdpPeer broadcastListener("127.0.0.1", converter::kDataPort + 7);
    Apply(*emulator, {{"TP", "0"},
                      {"PN", std::to_string(converter::kDataPort + 7)},
                      {"DI", "127.0.0.1"},
                      {"ES", std::to_string(listener.Local().port)},
                      {"DN", "CONV"}});
    std::optional<Datagram> registration = listener.Receive();
    ASSERT_TRUE(registration.has_value());
    // The registration is R, the MAC, the converter's address and the DN setting, slash-separated.
    EXPECT_EQ(ToText(registration->bytes),
              "R0.1.2.3.4.5/" + emulator->Configuration().ip + "/CONV");

    // With no peer, serial data go out as broadcast to the PN port.
    emulator->SerialInput(ToBytes("to everyone"));
    std::optional<Datagram> broadcast = broadcastListener.Receive();
    ASSERT_TRUE(broadcast.has_value());
    EXPECT_EQ(ToText(broadcast->bytes), "to everyone");
    // BU 0 stops the broadcast, so the same listener hears nothing.
    Apply(*emulator, {{"BU", "0"}});
    emulator->SerialInput(ToBytes("to nobody"));
    EXPECT_TRUE(broadcastListener.Silent());
}

} // namespace
} // namespace dsemu::test
