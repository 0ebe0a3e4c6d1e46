// Loading a port's settings from its device key: defaults, clamps, carried-over packet
// options, destinations, end characters, MAC texts, malformed values, and LastError.

#include "driver/core/settings/reg_value_exchange.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/test_port.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

using namespace portcore_test;

namespace {

using Mac = std::array<std::uint8_t, 6>;

// A key holding no values still loads, and every setting comes out at its default; the data and
// command endpoints share one address and differ only in port, 1001 against 65535.
TEST(PortSettings, EmptyKeyGivesTheDefaults) {
    TestPort port;
    ASSERT_TRUE(port.Load());
    const CDevnodePortConfig& settings = port.Settings();
    EXPECT_TRUE(settings.PortName().empty());
    EXPECT_EQ(settings.Subst(), 0);
    EXPECT_EQ(settings.OnFly(), 1u);
    EXPECT_EQ(settings.RXTXLogging(), 0);
    EXPECT_EQ(settings.AutoDiscard(), 1);
    EXPECT_EQ(settings.TransportProtocol(), 0u);
    EXPECT_EQ(settings.ConnectionTimeout(), 5u);
    EXPECT_EQ(settings.DisconnectTimeout(), 5000u);
    EXPECT_EQ(settings.LocalDataPort(), 0);
    EXPECT_EQ(settings.DestinationMode(), 0u);
    EXPECT_EQ(settings.RoutingMode(), 2u);
    EXPECT_EQ(settings.ConnectMode(), 1u);
    EXPECT_EQ(settings.Destination().MacIpMapping, 0u);
    EXPECT_EQ(settings.Destination().dataAddress, (IpEndpoint{0x7F000001, 1001}));
    EXPECT_EQ(settings.Destination().commandAddress, (IpEndpoint{0x7F000001, 65535}));
    EXPECT_EQ(settings.Destination().Mac, Mac{});
    const PacketOptions& packet = settings.Packet();
    EXPECT_EQ(packet.SendImmediatly, 1);
    EXPECT_EQ(packet.StartOnAny, 1);
    EXPECT_EQ(packet.UseStartStopChars, 0);
    EXPECT_EQ(packet.UseMaxDelay, 0);
    EXPECT_EQ(packet.MaxDelay, 0u);
    EXPECT_EQ(packet.MaxLength, 255u) << "0 never reaches the packetiser";
    EXPECT_EQ(packet.StartCharCount(), 0u);
    EXPECT_EQ(packet.EndCharCount(), 0u);
    EXPECT_TRUE(settings.SwitchPrefix().Empty());
}

// Writes every value the loader knows, each away from its default, so that any value read under
// the wrong name or left unread shows up as a default below.
TEST(PortSettings, ReadsEveryValueOfAWrittenKey) {
    TestPort port;
    FakeKeyNode& key = port.Key();
    key.SetString("PortName", u"COM5");
    key.SetDword("Subst", 1);
    key.SetDword("OnFly", 2);
    key.SetDword("RXTXLogging", 1);
    key.SetDword("AutoDiscard", 0);
    key.SetDword("TransportProtocol", 1);
    key.SetDword("ConnectionTimeout", 0);
    key.SetDword("DisconnectTimeout", 100); // never read
    key.SetDword("LocalDataPort", 4001);
    key.SetDword("RoutingMode", 1);
    key.SetDword("ConnectMode", 0);
    key.SetString("DestinationEthernet", u"0.32.74.1.2.255");
    key.SetDword("DestinationIp", 0xC0A80A05);
    key.SetDword("RemoteDataPort", 1002);
    key.SetDword("SendImmediatly", 0);
    key.SetDword("UseMaxDelay", 1);
    key.SetDword("UseStartStopChars", 1);
    key.SetDword("MaxDelay", 50);
    key.SetDword("MaxLength", 100);
    key.SetDword("StartOnAny", 0);
    key.SetDword("ForceNewPacket", 1);
    key.SetBinary("StartChars", {'S', 'T'});
    // An end character is five bytes: the character, then its post count as four bytes
    // little-endian, so {'E', 2, 0, 0, 0} reads as 'E' with a post count of 2.
    key.SetBinary("EndChars", {'E', 2, 0, 0, 0});
    ASSERT_TRUE(port.Load());

    const CDevnodePortConfig& settings = port.Settings();
    EXPECT_EQ(settings.PortName(), u"COM5");
    // The ANSI name is derived from the UTF-16 name read from the key.
    EXPECT_EQ(settings.AnsiPortName(), "COM5");
    EXPECT_EQ(settings.Subst(), 1);
    EXPECT_EQ(settings.OnFly(), 2u);
    EXPECT_EQ(settings.RXTXLogging(), 1);
    EXPECT_EQ(settings.AutoDiscard(), 0);
    EXPECT_EQ(settings.TransportProtocol(), 1u);
    EXPECT_EQ(settings.ConnectionTimeout(), 0u);
    // DisconnectTimeout keeps its default of 5000 whatever the key holds.
    EXPECT_EQ(settings.DisconnectTimeout(), 5000u);
    EXPECT_EQ(settings.LocalDataPort(), 4001);
    EXPECT_EQ(settings.RoutingMode(), 1u);
    EXPECT_EQ(settings.ConnectMode(), 0u);
    // The dotted text "0.32.74.1.2.255" written as DestinationEthernet becomes these six bytes.
    EXPECT_EQ(settings.Destination().Mac, (Mac{0, 32, 74, 1, 2, 255}));
    EXPECT_EQ(settings.Destination().dataAddress, (IpEndpoint{0xC0A80A05, 1002}));
    // The command endpoint takes the IP from DestinationIp but keeps its fixed port 65535, while
    // the data endpoint takes RemoteDataPort.
    EXPECT_EQ(settings.Destination().commandAddress, (IpEndpoint{0xC0A80A05, 65535}));
    const PacketOptions& packet = settings.Packet();
    EXPECT_EQ(packet.SendImmediatly, 0);
    EXPECT_EQ(packet.UseMaxDelay, 1);
    EXPECT_EQ(packet.UseStartStopChars, 1);
    EXPECT_EQ(packet.MaxDelay, 50u);
    EXPECT_EQ(packet.MaxLength, 100u);
    EXPECT_EQ(packet.StartOnAny, 0);
    EXPECT_EQ(packet.ForceNewPacket, 1);
    ASSERT_EQ(packet.StartCharCount(), 2u);
    EXPECT_EQ(packet.StartChars[1], 'T');
    ASSERT_EQ(packet.EndCharCount(), 1u);
    EXPECT_EQ(packet.EndChar(0).character, 'E');
    EXPECT_EQ(packet.EndChar(0).postCount, 2u);
}

// Numbers of any type and size: the first four bytes, little-endian, cut to the kept width.
struct NumberCase {
    const char* what;
    RegistryType type;
    Bytes data;
    std::uint8_t subst;          // kept 8 bits, default 0
    std::uint16_t localDataPort; // kept 16 bits, default 0
    std::uint32_t onFly;         // kept 32 bits, default 1
};

// Short, stable test names (a test's parameter is printed into its name).
void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << c.what;
}

class NumberValues : public ::testing::TestWithParam<NumberCase> {};

// The same raw value is stored under three names whose settings keep 8, 16 and 32 bits, so one
// case shows the value cut to each width.
TEST_P(NumberValues, AreReadAsTheirFirstFourBytes) {
    const NumberCase& c = GetParam();
    TestPort port;
    port.Key().SetRaw("Subst", c.type, c.data);
    port.Key().SetRaw("LocalDataPort", c.type, c.data);
    port.Key().SetRaw("OnFly", c.type, c.data);
    ASSERT_TRUE(port.Load());
    EXPECT_EQ(port.Settings().Subst(), c.subst);
    EXPECT_EQ(port.Settings().LocalDataPort(), c.localDataPort);
    EXPECT_EQ(port.Settings().OnFly(), c.onFly);
}

// Traced: the dword 01 23 45 67 reads little-endian as 0x67452301, so Subst keeps 0x01 and
// LocalDataPort 0x2301; of eight bytes only 2, 0, 1, 0 count, giving 0x10002; two bytes are
// zero-extended to 0x1234; text '2', 0, 0, 0 gives 0x32. Nine bytes and empty data are unreadable,
// so the defaults 0, 0 and 1 remain.
INSTANTIATE_TEST_SUITE_P(
    PortSettings, NumberValues,
    ::testing::Values(
        NumberCase{
            "dword", RegistryType::Dword, {0x01, 0x23, 0x45, 0x67}, 0x01, 0x2301, 0x67452301},
        NumberCase{"eight bytes", RegistryType::Binary, {2, 0, 1, 0, 9, 9, 9, 9}, 2, 2, 0x10002},
        NumberCase{"nine bytes is unreadable", RegistryType::Binary, Bytes(9, 7), 0, 0, 1},
        NumberCase{
            "two bytes zero-extended", RegistryType::Binary, {0x34, 0x12}, 0x34, 0x1234, 0x1234},
        NumberCase{"empty is unreadable", RegistryType::Dword, {}, 0, 0, 1},
        NumberCase{
            "text is read as its bytes", RegistryType::String, {'2', 0, 0, 0}, '2', '2', '2'}),
    CaseName());

// The text stored as Ethernet, whether Mac reports success, and the six bytes expected afterwards
// from a start of all 9s.
struct MacCase {
    std::u16string text;
    bool read;
    Mac mac;
};

// Only the text's length is printed, so that tabs, signs and long runs of digits stay out of the
// test's name.
void PrintTo(const MacCase& c, std::ostream* out) {
    *out << c.text.size() << " characters";
}

class MacTexts : public ::testing::TestWithParam<MacCase> {};

// Parses through a value exchange directly, without loading a port; the bytes start as all 9s so
// that bytes the parser leaves untouched stay visible.
TEST_P(MacTexts, ParseAsSixDottedNumbers) {
    const MacCase& c = GetParam();
    TestPort port;
    port.Key().SetString("Ethernet", c.text);
    FakeKey key(port.Key(), TextForm::Utf16);
    CRegValueExchange exchange(key, ExchangeDirection::Load);
    Mac mac{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(exchange.Mac("Ethernet", mac), c.read);
    EXPECT_EQ(mac, c.mac);
}

// Each number is cut to its low byte: -1 gives 0xFF, 256 gives 0 and 4294967297 gives 1, while a
// text that is no number, such as x or an empty field, gives 0. Too few numbers fail after writing
// the bytes read so far, so the empty text still writes a 0 and the 31-digit text writes its one
// number; 32 characters count as absent and write nothing.
INSTANTIATE_TEST_SUITE_P(
    PortSettings, MacTexts,
    ::testing::Values(
        MacCase{u"0.0.0.0.0.0", true, {0, 0, 0, 0, 0, 0}},
        MacCase{u"1.2.3.4.5", false, {1, 2, 3, 4, 5, 9}},    // five: fails, bytes stay
        MacCase{u"1.2.3.4.5.6.7", true, {1, 2, 3, 4, 5, 6}}, // seven: the first six
        MacCase{u" 10.\t+20.-1.256.4294967297.x", true, {10, 20, 0xFF, 0, 1, 0}},
        MacCase{u"99999999999999999999.1.2.3.4.5", true, {0xFF, 1, 2, 3, 4, 5}}, // wraps
        MacCase{u"..........", true, {0, 0, 0, 0, 0, 0}}, MacCase{u"", false, {0, 9, 9, 9, 9, 9}},
        MacCase{std::u16string(31, u'1'), false, {0xC7, 9, 9, 9, 9, 9}},
        MacCase{std::u16string(32, u'1'), false, {9, 9, 9, 9, 9, 9}}), // too long: absent
    vsp::test::PrintedName());

TEST(PortSettings, MacBlanksFollowThePlatform) {
    // The Windows 9x parser skips only tab, line feed, carriage return and space.
    FakeKeyNode node;
    node.SetString("Ethernet", u"\v1.2.3.4.5.6");
    Mac mac{};
    FakeKey wide(node, TextForm::Utf16);
    EXPECT_TRUE(CRegValueExchange(wide, ExchangeDirection::Load).Mac("Ethernet", mac));
    EXPECT_EQ(mac, (Mac{1, 2, 3, 4, 5, 6}));
    // The same text in ANSI form: here the vertical tab stops the first number, which reads as 0,
    // yet the parse still succeeds with the remaining five.
    node.SetAnsiString("Ethernet", "\v1.2.3.4.5.6");
    FakeKey ansi(node, TextForm::Ansi);
    EXPECT_TRUE(CRegValueExchange(ansi, ExchangeDirection::Load).Mac("Ethernet", mac));
    EXPECT_EQ(mac, (Mac{0, 2, 3, 4, 5, 6}));
}

// Loads one port three times: with defaults, then with packet values written, then after deleting
// them; the deleted values keep what the second load read.
TEST(PortSettings, PacketOptionsCarryOverFromThePreviousStart) {
    TestPort port;
    ASSERT_TRUE(port.Load());
    EXPECT_EQ(port.Settings().Packet().MaxLength, 255u);
    port.Key().SetDword("MaxLength", 100);
    port.Key().SetDword("MaxDelay", 70);
    port.Key().SetDword("UseMaxDelay", 1);
    port.Key().SetDword("ForceNewPacket", 1);
    port.Key().SetBinary("StartChars", {'S'});
    ASSERT_TRUE(port.Load());
    for (const char* name :
         {"MaxLength", "MaxDelay", "UseMaxDelay", "ForceNewPacket", "StartChars"})
        port.Key().Delete(name);
    ASSERT_TRUE(port.Load());
    const PacketOptions& packet = port.Settings().Packet();
    EXPECT_EQ(packet.MaxLength, 100u);
    EXPECT_EQ(packet.MaxDelay, 70u);
    EXPECT_EQ(packet.UseMaxDelay, 1);
    EXPECT_EQ(packet.ForceNewPacket, 1);
    EXPECT_EQ(packet.StartCharCount(), 0u) << "start characters are not carried over";
}

// A written 0 becomes the default 255; values above 65535 are cut down to 65535, up to the largest
// dword.
TEST(PortSettings, MaxLengthIsClampedToWhatAPacketBufferCanBe) {
    struct Case {
        std::uint32_t written;
        std::uint32_t read;
    };
    for (Case c : {Case{0, 255}, Case{1, 1}, Case{255, 255}, Case{65535, 65535}, Case{65536, 65535},
                   Case{0xFFFFFFFF, 65535}}) {
        TestPort port;
        port.Key().SetDword("MaxLength", c.written);
        ASSERT_TRUE(port.Load());
        EXPECT_EQ(port.Settings().Packet().MaxLength, c.read) << c.written;
    }
}

// Each case writes at most one of DestinationIp and RemoteDataPort; the part left absent keeps its
// default.
TEST(PortSettings, AddressPartsLeftAbsentKeepTheirValues) {
    struct Case {
        bool ip;
        bool port;
        IpEndpoint expected;
    };
    for (Case c : {Case{false, false, {0x7F000001, 1001}}, Case{true, false, {0x0A000002, 1001}},
                   Case{false, true, {0x7F000001, 4000}}}) {
        TestPort port;
        if (c.ip)
            port.Key().SetDword("DestinationIp", 0x0A000002);
        if (c.port)
            port.Key().SetDword("RemoteDataPort", 0x10000 + 4000); // cut to 16 bits
        ASSERT_TRUE(port.Load());
        EXPECT_EQ(port.Settings().Destination().dataAddress, c.expected);
        EXPECT_EQ(port.Settings().Destination().commandAddress, (IpEndpoint{c.expected.ip, 65535}));
    }
}

// With MAC-to-IP mapping on, the written DestinationIp is dropped and the IP of both endpoints
// becomes 0, while their ports keep their defaults.
TEST(PortSettings, MacMappingClearsTheAddresses) {
    TestPort port;
    port.Key().SetDword("DestinationMacIpMapping", 1);
    port.Key().SetDword("DestinationIp", 0x0A000002);
    ASSERT_TRUE(port.Load());
    EXPECT_EQ(port.Settings().Destination().dataAddress, (IpEndpoint{0, 1001}));
    EXPECT_EQ(port.Settings().Destination().commandAddress, (IpEndpoint{0, 65535}));
}

// A Destination0 subkey exists, but without a SwitchPrefix the multi-destination mode is not kept:
// it reads as 0 and the table stays empty.
TEST(PortSettings, MultiDestinationWithoutPrefixFallsBackToOneDestination) {
    TestPort port;
    port.Key().SetDword("DestinationMode", 1);
    port.Key().Subkey("Destination0").SetBinary("SwitchID", {'1'});
    ASSERT_TRUE(port.Load());
    EXPECT_EQ(port.Settings().DestinationMode(), 0u);
    EXPECT_TRUE(port.Settings().Destinations().Empty());
}

// Subkeys Destination0, Destination1 and Destination3 exist; the table stops at the missing
// Destination2, so Destination3 is never read.
TEST(PortSettings, DestinationTableEndsAtTheFirstGap) {
    TestPort port;
    FakeKeyNode& key = port.Key();
    key.SetDword("DestinationMode", 1);
    key.SetBinary("SwitchPrefix", {'#', '#'});
    FakeKeyNode& first = key.Subkey("Destination0");
    first.SetBinary("SwitchID", {'1'});
    first.SetBinary("SubstID", {'A', 'B'});
    first.SetDword("Ip", 0x0A000001);
    first.SetDword("Port", 2001);
    FakeKeyNode& second = key.Subkey("Destination1");
    second.SetBinary("SwitchID", {'2', '2'});
    second.SetBinary("SubstID", {});
    second.SetDword("MacIpMapping", 1);
    second.SetString("Ethernet", u"0.1.2.3.4.5");
    second.SetDword("Ip", 0x0A000009);
    key.Subkey("Destination3").SetBinary("SwitchID", {'3'});
    ASSERT_TRUE(port.Load());

    const CDestinationList& table = port.Settings().Destinations();
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(Bytes(table[0].SwitchID.Bytes().begin(), table[0].SwitchID.Bytes().end()),
              ToBytes("1"));
    EXPECT_EQ(Bytes(table[0].SubstID.Bytes().begin(), table[0].SubstID.Bytes().end()),
              ToBytes("AB"));
    EXPECT_EQ(table[0].dataAddress, (IpEndpoint{0x0A000001, 2001}));
    EXPECT_EQ(table[0].commandAddress, (IpEndpoint{0x0A000001, 65535}));
    EXPECT_EQ(Bytes(table[1].SubstID.Bytes().begin(), table[1].SubstID.Bytes().end()),
              ToBytes("22"))
        << "an empty SubstID sends the SwitchID in place";
    EXPECT_EQ(table[1].Mac, (Mac{0, 1, 2, 3, 4, 5}));
    // The second entry maps its MAC to an IP and writes no Port, so its data endpoint is {0, 0}
    // though Ip was written.
    EXPECT_EQ(table[1].dataAddress, (IpEndpoint{0, 0}));
    // The longest identifier is "22", two bytes long.
    EXPECT_EQ(table.LongestSwitchId(), 2u);
}

// Twelve bytes hold two whole five-byte groups; the last two bytes, 'x' and 1, make no whole group
// and give no end character.
TEST(PortSettings, EndCharactersAreFiveBytesEach) {
    TestPort port;
    port.Key().SetBinary("EndChars", {'\r', 0, 0, 0, 0, '\n', 16, 0, 0, 0, 'x', 1});
    ASSERT_TRUE(port.Load());
    const PacketOptions& packet = port.Settings().Packet();
    ASSERT_EQ(packet.EndCharCount(), 2u);
    EXPECT_EQ(packet.EndChar(0).character, '\r');
    EXPECT_EQ(packet.EndChar(0).postCount, 0u);
    EXPECT_EQ(packet.EndChar(1).character, '\n');
    EXPECT_EQ(packet.EndChar(1).postCount, 16u);
}

// The binary value holds UTF-16 bytes; reading stops at the first 16-bit NUL, so the 'X' after it
// is not part of the name.
TEST(PortSettings, PortNameOfAnyTypeIsReadUpToItsNul) {
    TestPort port;
    Bytes data = Utf16Bytes(u"COM\u00e9\u20ac");
    data.insert(data.end(), {0, 0, 'X', 0});
    port.Key().SetRaw("PortName", RegistryType::Binary, data);
    ASSERT_TRUE(port.Load());
    EXPECT_EQ(port.Settings().PortName(), u"COM\u00e9\u20ac");
    // The ANSI name turns é into the byte 0xE9 and € into 0x80.
    EXPECT_EQ(port.Settings().AnsiPortName(), "COM\xE9\x80");
}

// A first load with a valid name, then over-long texts: the 40000-character name and the
// 200-character MAC text are both read as absent.
TEST(PortSettings, OversizedTextsCountAsAbsent) {
    TestPort port;
    port.Key().SetString("PortName", u"COM1");
    ASSERT_TRUE(port.Load());
    port.Key().SetString("PortName", std::u16string(40000, u'A'));
    port.Key().SetString("DestinationEthernet", std::u16string(200, u'1'));
    ASSERT_TRUE(port.Load());
    EXPECT_EQ(port.Settings().PortName(), u"COM1") << "an unreadable value leaves the setting";
    EXPECT_EQ(port.Settings().Destination().Mac, Mac{});
}

// Once the key cannot be opened, Load fails, the settings from the earlier load stay, and
// WriteLastError leaves the key untouched.
TEST(PortSettings, AMissingKeyLeavesEverythingAndWritesNothing) {
    TestPort port;
    port.Key().SetDword("OnFly", 2);
    ASSERT_TRUE(port.Load());
    port.KeySource().SetMissing(true);
    EXPECT_FALSE(port.Load());
    EXPECT_EQ(port.Settings().OnFly(), 2u);
    port.Settings().WriteLastError(0xE0000001);
    EXPECT_EQ(port.Key().Find("LastError"), nullptr);
}

// Writing LastError opens the key for reading and writing, while Load opens it for reading only;
// the code is stored little-endian, so 0xE0000003 becomes 03 00 00 E0.
TEST(PortSettings, LastErrorIsWrittenAsADword) {
    TestPort port;
    port.Settings().WriteLastError(0xE0000003);
    EXPECT_EQ(port.KeySource().LastAccess(), KeyAccess::ReadWrite);
    ASSERT_TRUE(port.Load());
    EXPECT_EQ(port.KeySource().LastAccess(), KeyAccess::Read);
    const FakeKeyNode::Value* value = port.Key().Find("LastError");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, RegistryType::Dword);
    EXPECT_EQ(value->data, (Bytes{0x03, 0x00, 0x00, 0xE0}));
}

// Under a forced allocation failure, Bytes reports failure, the exchange's Status records noMemory
// and the list keeps "old"; an empty stored value afterwards succeeds and leaves the list empty.
TEST(PortSettings, AByteListWithoutMemoryStaysAsItWas) {
    FakeKeyNode node;
    node.SetBinary("SwitchPrefix", {1, 2, 3});
    FakeKey key(node, TextForm::Utf16);
    CRegValueExchange exchange(key, ExchangeDirection::Load);
    CByteList list;
    ASSERT_TRUE(list.Assign(ToBytes("old")));
    FailCoreAllocationAfter(1);
    EXPECT_FALSE(exchange.Bytes("SwitchPrefix", list));
    FailCoreAllocationAfter(0);
    EXPECT_EQ(exchange.Status(), kNtStatusCodes.noMemory);
    EXPECT_EQ(Bytes(list.Bytes().begin(), list.Bytes().end()), ToBytes("old"));
    node.SetBinary("SwitchPrefix", {});
    EXPECT_TRUE(exchange.Bytes("SwitchPrefix", list));
    EXPECT_TRUE(list.Empty());
}

// With an assigned port name, the name given by AssignPortName wins over the key's COM9, and the
// other values are still read from the ANSI key.
TEST(PortSettings, AssignedNameIsKeptAndTheKeysNameIgnored) {
    // The Windows 9x form: the communications layer names the port; the key is ANSI.
    FakeKeyNode node;
    node.SetAnsiString("PortName", "COM9");
    node.SetAnsiString("DestinationEthernet", "1.2.3.4.5.6");
    FakeKeySource source(node, TextForm::Ansi);
    CDevnodePortConfig settings(PortNameSource::Assigned);
    settings.SetKeySource(&source);
    settings.AssignPortName(u"COM3");
    ASSERT_TRUE(settings.LoadSave(ExchangeDirection::Load));
    EXPECT_EQ(settings.AnsiPortName(), "COM3");
    EXPECT_EQ(settings.Destination().Mac, (Mac{1, 2, 3, 4, 5, 6}));
}

} // namespace
