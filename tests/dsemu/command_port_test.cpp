// The command port, UDP 65535, byte for byte: each table row is one request datagram and the
// reply datagram it must bring (none where the device stays silent), in order, against one
// emulator.

#include "tests/dsemu/peer.h"

#include <gtest/gtest.h>

namespace dsemu::test {
namespace {

// One row of a command-port table: the exact request text and, if present, the exact reply text
// the device must send back before the next row is sent.
struct Exchange {
    std::string request;
    std::optional<std::string> reply; // none: no reply at all
};

// Sends the rows strictly in order on one peer, so each row sees the device state left by the rows
// before it. A missing reply stops the rest of the table through ASSERT_TRUE, which returns from
// this helper only, so the calling test carries on with its next statement.
void RunTable(Emulator& emulator, UdpPeer& peer, const std::vector<Exchange>& table) {
    Endpoint device = CommandEndpoint(emulator);
    for (const Exchange& row : table) {
        // Labels any failure with the request text, since one table holds many rows.
        SCOPED_TRACE("request \"" + row.request + "\"");
        peer.Send(device, row.request);
        if (row.reply) {
            std::optional<Datagram> reply = peer.Receive();
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(ToText(reply->bytes), *row.reply);
            // The reply must come from the command endpoint itself, not merely carry the right
            // text.
            EXPECT_EQ(reply->sender, device);
        } else {
            // A row without a reply passes only if nothing arrives, which also keeps a stray late
            // reply from being taken for the next row's answer.
            EXPECT_TRUE(peer.Silent());
        }
    }
}

// The data port as decimal text, as it appears after the MAC in the X reply.
std::string Port(const Emulator& emulator) {
    return std::to_string(emulator.Snapshot().dataPort);
}

TEST(DsemuCommandPort, AnswersOnTheFlyCommandsWithLetterAndNumber) {
    auto emulator = StartEmulator(TestConfig());
    UdpPeer peer;
    // Rejected rows leave the state unchanged: PBR12, PBR and PBRz after PBR11 keep the baud index
    // at 11, and PPR5 keeps parity at 4. PS31 sets pin 3 to 1, so the later PG3 reads A1; PS01
    // sets pin 0, so PG0 reads A1; PG9, PS21 and PS32 get C.
    RunTable(*emulator, peer,
             {
                 {"PBR3", "A3"},   {"PBR11", "A11"}, {"PBR12", "C"}, {"PBR", "C"},   {"PBRz", "C"},
                 {"PPR4", "A4"},   {"PPR5", "C"},    {"PBB0", "A0"}, {"PBB2", "C"},  {"PFC1", "A1"},
                 {"PNB20", "A20"}, {"PNB4", "A4"},   {"PG20", "A0"}, {"PG40", "A0"}, {"PS31", "A1"},
                 {"PS50", "A0"},   {"PG3", "A1"},    {"PS01", "A1"}, {"PG0", "A1"},  {"PS21", "C"},
                 {"PS32", "C"},    {"PG9", "C"},     {"PXY1", "F"},  {"P", "C"},
             });
    // Each expected value is the last accepted write in the table above, e.g. notifyMask is 4
    // because PNB4 came after PNB20.
    State state = emulator->Snapshot();
    EXPECT_EQ(state.baudIndex, 11);
    EXPECT_EQ(state.parity, 4);
    EXPECT_EQ(state.dataBits, 0);
    EXPECT_EQ(state.flowControl, 1);
    EXPECT_EQ(state.notifyMask, 4);
    // Only pins 0 and 3 are 1, from PS01 and PS31; PS50 wrote a 0.
    EXPECT_EQ(state.pins, (std::vector<int>{1, 0, 0, 1, 0, 0}));
}

TEST(DsemuCommandPort, AnswersTheStatusCommandInItsThreeForms) {
    Config config = TestConfig();
    config.mac = "0.10.20.30.40.250";
    config.settings = {{"ON", "owner"}, {"DN", "device one"}};
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    // Every X reply starts with A, the configured MAC and the data port.
    std::string head = "A0.10.20.30.40.250/" + Port(*emulator);
    // A trailing "|tag" on the request comes back unchanged at the end of the reply.
    RunTable(*emulator, peer,
             {
                 {"X", head + "/N**M*/**/owner/device one"},
                 {"X|1f", head + "/N**M*/**/owner/device one|1f"},
             });
    // Going by the expected strings, status flag 4 is the fifth character after the port, where
    // the U lands, flag 7 falls after the next slash, and error mode puts E in the third
    // character.
    emulator->SetErrorMode(true);
    emulator->SetStatusFlag(4, 'U');
    emulator->SetStatusFlag(7, 'O');
    RunTable(*emulator, peer, {{"X", head + "/N*EMU/*O/owner/device one"}});
    // In loader mode the reply stops after L, without flags, owner or device name.
    emulator->SetLoaderMode(true);
    RunTable(*emulator, peer, {{"X", head + "/L"}, {"X|2", head + "/L|2"}});

    Config old = TestConfig();
    old.firmware = "V2.21";
    auto oldEmulator = StartEmulator(old);
    // A device started with firmware V2.21 answers X with only the MAC and port, and stays silent
    // on W.
    RunTable(*oldEmulator, peer,
             {{"X", "A0.1.2.3.4.5/" + Port(*oldEmulator)}, {"W0.1.2.3.4.5", std::nullopt}});
}

TEST(DsemuCommandPort, AnswersManagementCommandsOfAnOpenDevice) {
    auto emulator = StartEmulator(TestConfig());
    UdpPeer peer;
    std::string head = "A0.1.2.3.4.5/" + Port(*emulator);
    // A single firmware block request, sent later as the raw text of a command datagram.
    Bytes block = FirmwareBlockRequest(1, 0x5A);
    // Order matters here: GBR reads A7 only after SBR7, the X after L shows U as flag 1 until O
    // ends the session, GBR reads A3 again after I, Q, T and Z get F until N puts the device into
    // loader mode (X shows /L, GBR gets F), and T leaves loader mode so the last X reads as
    // normal. The empty request gets no reply.
    RunTable(*emulator, peer,
             {
                 {"V", "AV3.51b"},
                 {"H|3", "AEMU-1|3"},
                 {"B|a", "A|a"},
                 {"GBR|b", "A3|b"},
                 {"SBR7|c", "A|c"},
                 {"GBR", "A7"},
                 {"SBR12", "C"},
                 {"SIP10.0.0.1", "C"},
                 {"SPW1234567", "C"},
                 {"SON a/b", "C"},
                 {"GZZ", "C"},
                 {"GB", "C"},
                 {"SZZ1", "C"},
                 {"GPW", "A"},
                 {"L", "A"},
                 {"X", head + "/NU*M*/**//"},
                 {"O|d", "A|d"},
                 {"X", head + "/N**M*/**//"},
                 {"U", "A0.0.0.0/0/0/2048/0/0/2048/3/*F**8/RCTS"},
                 {"I", "A"},
                 {"GBR", "A3"},
                 {"Q", "F"},
                 {"T", "F"},
                 {"Z", "F"},
                 {"", std::nullopt},
                 {"N|e", "A|e"},
                 {"X", head + "/L"},
                 {"GBR", "F"},
                 {"Q", "A"},
                 {ToText(block), "A"},
                 {"T", "A"},
                 {"X", head + "/N**M*/**//"},
             });
    EXPECT_EQ(emulator->Snapshot().initializations, 1u);
    EXPECT_EQ(emulator->Snapshot().buzzes, 1u);
    // The block sent before T ends up as one stored image of 256 bytes.
    ASSERT_EQ(emulator->Snapshot().firmwareImages.size(), 1u);
    EXPECT_EQ(emulator->Snapshot().firmwareImages[0].size(), 256u);

    // E gets no reply; the reboot it starts is seen only through the counter, so the test waits
    // for it.
    RunTable(*emulator, peer, {{"E", std::nullopt}});
    EXPECT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().reboots == 1; }, kWait));
    // After the reboot the session from L is gone and the device is out of loader mode, so X reads
    // as at start.
    RunTable(*emulator, peer, {{"X", head + "/N**M*/**//"}});
}

TEST(DsemuCommandPort, RoutingStatusShowsTheSerialLineAndTheDataPeer) {
    auto emulator = StartEmulator(TestConfig());
    UdpPeer peer;
    UdpPeer dataPeer;
    // A datagram on the data port makes this peer the emulator's data peer; waiting for the
    // received frame keeps the U request below from racing it.
    dataPeer.Send(DataEndpoint(*emulator), "hello");
    ASSERT_TRUE(emulator->WaitForFrames(Channel::DataUdp, Direction::Received, 1, kWait));
    Endpoint local = dataPeer.Local();
    // The U reply carries the data peer's address and port and reflects the settings just made,
    // e.g. the 7 after the second 2048 comes from PBR7 where a default U reply shows 3.
    RunTable(
        *emulator, peer,
        {
            {"PBR7", "A7"},
            {"PPR1", "A1"},
            {"PFC1", "A1"},
            {"PS31", "A1"},
            {"U|9", "A127.0.0.1/" + std::to_string(local.port) + "/0/2048/0/0/2048/7/OFRE8/RC*S|9"},
        });
}

TEST(DsemuCommandPort, DeniesAccessUntilLoginWhenAPasswordIsSet) {
    Config config = TestConfig();
    config.password = "pw1";
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    UdpPeer otherHost(NextTestIp());
    // Before login, management requests such as GBR, V and E get D, while the on-the-fly PBR3 is
    // answered; GPW after login returns the password itself.
    RunTable(*emulator, peer,
             {
                 {"GBR", "D"},
                 {"V|1", "D|1"},
                 {"E", "D"},
                 {"PBR3", "A3"},
                 {"Lwrong", "D"},
                 {"Lpw1|2", "A|2"},
                 {"GBR", "A3"},
                 {"GPW", "Apw1"},
             });
    // The session belongs to the host that logged in.
    RunTable(*emulator, otherHost, {{"GBR", "D"}});
    // SPWnew takes effect at once: after O ends the session the old password is refused, and the
    // next row logs in with the new one.
    RunTable(*emulator, peer, {{"SPWnew", "A"}, {"O", "A"}, {"GBR", "D"}, {"Lpw1", "D"}});
    RunTable(*emulator, peer, {{"Lnew", "A"}, {"GBR", "A3"}});
    // E was denied before login, so no request in this test rebooted the device.
    EXPECT_EQ(emulator->Snapshot().reboots, 0u);
}

TEST(DsemuCommandPort, RefusesNetworkSessionsDuringSerialProgramming) {
    Config config = TestConfig();
    config.password = "pw1";
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    std::string head = "A0.1.2.3.4.5/" + Port(*emulator);
    // With flag 1 at U the network session is open before the setup button is pressed.
    RunTable(*emulator, peer, {{"Lpw1", "A"}, {"X", head + "/NU*M*/**//"}});
    emulator->PressSetupButton();
    // The setup button turns flag 1 to S; login, management and address change then get R even
    // from the logged-in host, while the on-the-fly PG20 is still answered.
    RunTable(*emulator, peer,
             {
                 {"X", head + "/NS*M*/**//"},
                 {"Lpw1", "R"},
                 {"GBR", "R"},
                 {"A0.1.2.3.4.5/pw1/127.0.0.9", "R"},
                 {"PG20", "A0"},
             });
}

TEST(DsemuCommandPort, ChangesItsAddressByMacAndPassword) {
    Config config = TestConfig();
    config.password = "pw1";
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    std::string newIp = NextTestIp();
    RunTable(*emulator, peer,
             {
                 {"A9.9.9.9.9.9/pw1/" + newIp, std::nullopt},
                 {"A0.1.2.3.4.5/bad/" + newIp, "D"},
                 {"A0.1.2.3.4.5/pw1/10.1.2.3", "C"},
                 {"A0.1.2.3.4.5/pw1/" + newIp + "|5", "A|5"},
             });
    // The new address and the reboot happen after the reply, so both are awaited.
    ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().ip == newIp; }, kWait));
    ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().reboots == 1; }, kWait));
    // After the move the command port answers at the new address and still reports the same MAC.
    Endpoint moved{*ParseIpv4(newIp), kCommandPort};
    std::optional<std::string> reply = peer.Ask(moved, "X");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->substr(0, 12), "A0.1.2.3.4.5");
    // The new address is also stored as the IP setting.
    EXPECT_EQ(emulator->Setting("IP"), newIp);
}

TEST(DsemuCommandPort, SelectionByMacSilencesTheDevicesNotChosen) {
    auto emulator = StartEmulator(TestConfig());
    UdpPeer peer;
    UdpPeer bystander;
    std::string head = "A0.1.2.3.4.5/" + Port(*emulator);
    // W with another device's MAC silences this device even for GBR, while X is still answered; W
    // with its own MAC brings replies back.
    RunTable(*emulator, peer,
             {
                 {"W9.9.9.9.9.9|1", std::nullopt},
                 {"GBR|2", std::nullopt},
                 {"X", head + "/N**M*/**//"},
                 {"W0.1.2.3.4.5|3", "A|3"},
                 {"GBR|4", "A3|4"},
             });
    // The bystander sent no W and gets its reply.
    RunTable(*emulator, bystander, {{"GBR", "A3"}});
}

TEST(DsemuCommandPort, SendsPinReportsToTheLastOnTheFlySender) {
    auto emulator = StartEmulator(TestConfig());
    UdpPeer driver;
    // Notify mask 20 selects pins 2 and 4; a report is J followed by the sum of 4 for pin 2 and 16
    // for pin 4, over whichever of the two are at 1.
    RunTable(*emulator, driver, {{"PNB20", "A20"}});
    struct Change {
        int pin;
        int level;
        std::optional<std::string> report;
    };
    // Pin 2 to 1 gives J4; pin 4 to 1 gives J20; pin 4 to 1 again changes nothing and sends
    // nothing; pin 2 back to 0 leaves J16; pin 0 is outside the mask.
    const Change changes[] = {
        {2, 1, "J4"}, {4, 1, "J20"}, {4, 1, std::nullopt}, {2, 0, "J16"}, {0, 1, std::nullopt},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE("pin " + std::to_string(change.pin));
        emulator->SetPin(change.pin, change.level);
        if (change.report) {
            // Reports go to the peer that sent the last on-the-fly command, here the driver.
            std::optional<Datagram> report = driver.Receive();
            ASSERT_TRUE(report.has_value());
            EXPECT_EQ(ToText(report->bytes), *change.report);
        } else {
            EXPECT_TRUE(driver.Silent());
        }
    }
    // With only DSR reported, a CTS change goes unreported and DSR reports carry no CTS bit.
    RunTable(*emulator, driver, {{"PNB4", "A4"}});
    // Pin 4 was left at 1 above, so this is a real change, and the silence comes from the mask
    // alone.
    emulator->SetPin(4, 0);
    EXPECT_TRUE(driver.Silent());
    emulator->SetPin(2, 1);
    std::optional<Datagram> report = driver.Receive();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(ToText(report->bytes), "J4");
}

TEST(DsemuCommandPort, SendsPinReportsToPort65535WhenTheSettingSaysSo) {
    Config config = TestConfig();
    // With ND set to 1 the report goes to port 65535 at the driver's address rather than to the
    // driver's own port.
    config.settings = {{"ND", "1"}};
    auto emulator = StartEmulator(config);
    std::string driverIp = NextTestIp();
    UdpPeer driver(driverIp);
    // Listens on the command port number at the driver's address, which is why the driver gets its
    // own test IP.
    UdpPeer listener(driverIp, kCommandPort);
    RunTable(*emulator, driver, {{"PNB20", "A20"}});
    emulator->SetPin(2, 1);
    std::optional<Datagram> report = listener.Receive();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(ToText(report->bytes), "J4");
    EXPECT_TRUE(driver.Silent());
}

TEST(DsemuCommandPort, RefusesOnTheFlyCommandsWhenTheyAreOff) {
    Config config = TestConfig();
    config.settings = {{"RC", "0"}};
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    // With RC 0 the on-the-fly PBR3 gets F, and GRC reads the stored 0.
    RunTable(*emulator, peer, {{"PBR3", "F"}, {"GRC", "A0"}});
}

} // namespace
} // namespace dsemu::test
