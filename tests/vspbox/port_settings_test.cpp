// vspbox port add and port set with the values a careless person types: each setting is
// checked by its kind and range before the machine boots, so a wrong one gets one clear line,
// exit 2 and a state folder that did not change; good values reach the port's device key as
// numbers; a port that does not run after the change gives a non-zero exit.

#include "portkey/port_key_values.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"
#include "tests/vspbox/device_key_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vspbox_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vsp::test::ProgramResult;

constexpr char kDeviceKey[] =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\0000\\Device Parameters";

// vspbox run on a state folder of the test's own.
class VspboxState : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) {
        return vsp::test::RunVspbox(m_state.Path(), arguments, std::chrono::seconds(60));
    }
    // The registry as the last run left it.
    std::string RegistryFile() const {
        std::ifstream in(m_state.Path() / "registry.reg", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    vsp::test::TempFolder m_state;
};

class PortSettingsTest : public VspboxState {
protected:
    void SetUp() override {
        ProgramResult added = Run({"port", "add", "COM3"});
        ASSERT_EQ(added.exitCode, 0) << added.errors;
        m_registry = RegistryFile();
        m_deviceKey = DeviceKey();
        ASSERT_THAT(m_deviceKey, HasSubstr("\"PortName\"=\"COM3\""));
    }

    // The port's device key as .reg text, its status (written at each start) left out.
    std::string DeviceKey() {
        ProgramResult exported = Run({"reg", "export", kDeviceKey});
        EXPECT_EQ(exported.exitCode, 0) << exported.errors;
        return WithoutStatus(exported.output);
    }

    std::string m_registry;
    std::string m_deviceKey;
};

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> words; // in the one line of errors
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::string> Set(const std::string& setting) {
    return {"port", "set", "COM3", setting};
}

std::vector<std::string> Add(const std::string& name) {
    return {"port", "add", name};
}

class RefusedSetting : public PortSettingsTest,
                       public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSetting, GetsOneClearLineAndChangesNothing) {
    const RefusedCase& c = GetParam();
    ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << result.output << result.errors;
    for (const std::string& words : c.words)
        EXPECT_THAT(result.errors, HasSubstr(words));
    EXPECT_TRUE(result.errors.starts_with("vspbox: ")) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_EQ(result.errors.find('\x1B'), std::string::npos);
    EXPECT_EQ(RegistryFile(), m_registry);
}

const std::string kLongName(255, 'A');

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSetting,
    ::testing::Values(
        RefusedCase{
            "NegativePort", Set("Port=-1"), {"Port=-1: Port takes a whole number from 0 to 65534"}},
        RefusedCase{"WordForAPort", Set("Port=abc"), {"Port=abc: Port takes", "0 to 65534"}},
        RefusedCase{"PortPastItsRange", Set("Port=65536"), {"Port=65536: Port takes"}},
        RefusedCase{"PortWithoutAValue", Set("Port="), {"Port=: Port needs a value"}},
        RefusedCase{"PortInHex", Set("Port=0x10"), {"Port=0x10: Port takes"}},
        RefusedCase{"PortWithABlank", Set("Port= 10"), {"Port= 10: Port takes"}},
        RefusedCase{"ListeningPortPastItsRange", Set("ListeningPort=65535"), {"0 to 65534"}},
        RefusedCase{"IdleTimeOutPastItsRange", Set("ConnectionTimeout=35792"), {"0 to 35791"}},
        RefusedCase{"AddressOctetPast255",
                    Set("Address=999.1.1.1"),
                    {"Address=999.1.1.1: Address takes an IPv4 address"}},
        RefusedCase{"AddressWithALastOctetPast255",
                    Set("Address=1.2.3.256"),
                    {"Address=1.2.3.256: Address takes"}},
        RefusedCase{"AddressOfFiveNumbers", Set("Address=1.2.3.4.5"), {"Address takes"}},
        RefusedCase{"MacAddressOfFiveBytes", Set("Address=00:01:02:03:04"), {"MAC address"}},
        RefusedCase{
            "MaxLengthZero", Set("MaxLength=0"), {"MaxLength=0: MaxLength takes", "1 to 255"}},
        RefusedCase{"MaxDelayPastItsRange", Set("MaxDelay=2551"), {"0 to 2550"}},
        RefusedCase{"UnknownTransport",
                    Set("TransportProtocol=tpSCTP"),
                    {"TransportProtocol takes 0 (tpUDP) or 1 (tpTCP)"}},
        RefusedCase{"TransportPastItsRange", Set("TransportProtocol=2"), {"0 (tpUDP) or 1"}},
        RefusedCase{"OnTheFlyModePastItsRange", Set("OnTheFlyCommands=4"), {"3 (ofcFFEscape)"}},
        RefusedCase{"FlagOfAWord", Set("DataLogging=maybe"), {"DataLogging takes 0 or 1"}},
        RefusedCase{"FourStartCharacters",
                    Set("StartChars=hex:01,02,03,04"),
                    {"StartChars takes", "up to 3 bytes"}},
        RefusedCase{"StartCharactersWithoutHex", Set("StartChars=41"), {"StartChars takes"}},
        RefusedCase{"FourStopCharacters",
                    Set("StopChars=hex:01,02,03,04"),
                    {"StopChars takes", "up to 3 characters"}},
        RefusedCase{"SeventeenPostCharacters", Set("StopChars=hex:0D+17"), {"0 to 16 bytes"}},
        RefusedCase{"StopCharacterOfTwoBytes", Set("StopChars=hex:0D0A"), {"StopChars takes"}},
        RefusedCase{"StopCharacterWithASign", Set("StopChars=hex:0D+-1"), {"StopChars takes"}},
        RefusedCase{"SwitchPrefixPastItsLength",
                    Set("SwitchPrefix=hex:01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F,10,11"),
                    {"SwitchPrefix takes", "up to 16 bytes"}},
        RefusedCase{"DestinationWithoutSwitch",
                    Set("Destinations=@127.0.0.5:1001"),
                    {"Destinations takes", "SWITCH[/SUBST]@ADDRESS:PORT"}},
        RefusedCase{
            "DestinationWithoutPort", Set("Destinations=41@127.0.0.5"), {"Destinations takes"}},
        RefusedCase{"DestinationOfNoAddress",
                    Set("Destinations=41@127.0.0.500:1001"),
                    {"Destinations takes"}},
        RefusedCase{"DestinationWithAnEmptyEntry",
                    Set("Destinations=41@127.0.0.5:1001;"),
                    {"Destinations takes"}},
        RefusedCase{"SetWithoutASetting",
                    {"port", "set", "COM3"},
                    {"port set needs the port and at least one setting: vspbox port set NAME "
                     "KEY=VALUE..."}},
        RefusedCase{"FriendlyNameWithAnEscape",
                    Set("FriendlyName=a\x1B[2Jb"),
                    {"FriendlyName=a\\x1B[2Jb", "printable characters"}},
        RefusedCase{"UnknownName",
                    Set("Bogus=1"),
                    {"there is no setting Bogus", "the settings are Name, FriendlyName,",
                     "vspbox port settings"}},
        RefusedCase{"RegistryValueName",
                    Set("RemoteDataPort=1001"),
                    {"there is no setting RemoteDataPort"}},
        RefusedCase{"NoName", Set("=5"), {"not a NAME=VALUE setting: =5"}},
        RefusedCase{"RenameToADevice", Set("Name=CON"), {"Name=CON: Name takes COM1 to COM255"}},
        RefusedCase{"ComZero", Add("COM0"), {"Name=COM0: Name takes COM1 to COM255"}},
        RefusedCase{"ComPast255", Add("COM256"), {"Name=COM256"}},
        RefusedCase{"ComWithALeadingZero", Add("COM03"), {"Name=COM03"}},
        RefusedCase{"PrinterPort", Add("LPT1"), {"Name=LPT1"}},
        RefusedCase{"NullDevice", Add("NUL"), {"Name=NUL"}},
        RefusedCase{"RelativePath", Add("../x"), {"Name=../x"}},
        RefusedCase{"TrailingBlank", Add("COM3 "), {"Name=COM3 :"}},
        RefusedCase{"NameOf255Letters", Add(kLongName), {"1 to 64 letters and digits"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Names in any case, numbers and the library's words; every value lands in the device key as
// the number the port reads, the dotted address included.
TEST_F(PortSettingsTest, GoodValuesReachTheDeviceKey) {
    ProgramResult set =
        Run({"port", "set", "com3", "address=127.0.0.99", "Port=65534", "TransportProtocol=tpTCP",
             "OnTheFlyCommands=ofcInBand", "MaxLength=1", "DataLogging=true", "StartChars=hex:02"});
    EXPECT_EQ(set.exitCode, 0) << set.output << set.errors;
    EXPECT_THAT(set.output, HasSubstr("COM3: running (LastError 0x00000000)"));
    std::string key = DeviceKey();
    for (const char* value :
         {"\"DestinationIp\"=dword:7f000063", "\"RemoteDataPort\"=dword:0000fffe",
          "\"TransportProtocol\"=dword:00000001", "\"OnFly\"=dword:00000002",
          "\"MaxLength\"=dword:00000001", "\"RXTXLogging\"=dword:00000001",
          "\"StartChars\"=hex:02"})
        EXPECT_THAT(key, HasSubstr(value)) << key;
}

// An address is read as the port-manager library reads every Address: separators may be mixed,
// a hex group may have one digit, the groups an IPv4 text leaves out are 0, and one separator
// may end the text. The port takes what was read, as the library's Address reads it back.
TEST_F(PortSettingsTest, AnAddressIsReadAsTheLibraryReadsIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"00-0a-0B-1:2:3", "00:0a:0b:01:02:03"},
        {"1.2.3", "1.2.3.0"},
        {"1.2", "1.2.0.0"},
        {"a-b-c-d-e-f", "0a:0b:0c:0d:0e:0f"},
        {"aa:bb:cc:dd:ee:ff:", "aa:bb:cc:dd:ee:ff"},
        {"1.2.3.4.", "1.2.3.4"},
        {"0..2.3.4.5", "00:00:02:03:04:05"},
    };
    for (const auto& [text, reading] : cases) {
        ProgramResult set = Run(Set(std::string("Address=") + text));
        EXPECT_EQ(set.exitCode, 0) << text << set.output << set.errors;
        ProgramResult read = Run({"call", "Ombrel.PortManager", "Item.Config.Address", "COM3"});
        EXPECT_EQ(read.output, std::string(reading) + "\n") << text << read.errors;
    }
    // The destinations of a port of several take the same texts.
    ProgramResult set = Run({"port", "set", "COM3", "DestinationMode=1", "SwitchPrefix=hex:1B",
                             "Destinations=41@1.2.3:1001;42@a-b-c-d-e-f:1002"});
    EXPECT_EQ(set.exitCode, 0) << set.output << set.errors;
    ProgramResult listed = Run({"port", "list"});
    EXPECT_THAT(listed.output, HasSubstr(" 1.2.3.0:1001;0a:0b:0c:0d:0e:0f:1002 ")) << listed.errors;
}

// The lists the library keeps in collections: stop characters with their post-character
// counts, and the destination table with its switch prefix; each reaches the device key in the
// port's own form, and `none` empties a list again.
TEST_F(PortSettingsTest, StopCharactersAndDestinationsReachTheDeviceKey) {
    ProgramResult set = Run({"port", "set", "COM3", "UseStartStopChars=1", "StopChars=hex:0D+2,03",
                             "DestinationMode=dmMultiDestination", "SwitchPrefix=hex:1B,5B",
                             "Destinations=41@127.0.0.5:1001;42,43/5A@00:01:02:03:04:0a:2002"});
    EXPECT_EQ(set.exitCode, 0) << set.output << set.errors;
    std::string key = DeviceKey();
    for (const char* value :
         {"\"EndChars\"=hex:0d,02,00,00,00,03,00,00,00,00", "\"SwitchPrefix\"=hex:1b,5b",
          "\"DestinationMode\"=dword:00000001", "\\Destination0]\n", "\"SwitchID\"=hex:41",
          "\"Ip\"=dword:7f000005", "\"Port\"=dword:000003e9", "\\Destination1]\n",
          "\"SwitchID\"=hex:42,43", "\"SubstID\"=hex:5a", "\"MacIpMapping\"=dword:00000001",
          "\"Ethernet\"=\"0.1.2.3.4.10\"", "\"Port\"=dword:000007d2"})
        EXPECT_THAT(key, HasSubstr(value)) << key;
    ProgramResult listed = Run({"port", "settings"});
    for (const char* entry : {"  StopChars: ", "  SwitchPrefix: ", "  Destinations: "})
        EXPECT_THAT(listed.output, HasSubstr(entry)) << listed.output;

    set = Run({"port", "set", "COM3", "StopChars=none", "Destinations=none"});
    EXPECT_EQ(set.exitCode, 0) << set.output << set.errors;
    key = DeviceKey();
    EXPECT_THAT(key, HasSubstr("\"EndChars\"=hex:\n"));
    EXPECT_THAT(key, Not(HasSubstr("Destination0")));
    EXPECT_THAT(key, HasSubstr("\"SwitchPrefix\"=hex:1b,5b")) << "the prefix stays";
}

// A port that cannot take its listening port is not added: the add says why, exits with 1,
// and leaves nothing behind that would take the port from another one at the next boot.
TEST_F(PortSettingsTest, AFailedAddLeavesNothingBehind) {
    struct Held {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ~Held() { ::close(fd); }
    } held;
    ASSERT_GE(held.fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(held.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(held.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string taken = std::to_string(ntohs(address.sin_port));
    std::string before = RegistryFile();

    ProgramResult added =
        Run({"port", "add", "COM5", "RoutingMode=rmServer", "ListeningPort=" + taken});
    EXPECT_EQ(added.exitCode, 1) << added.output << added.errors;
    EXPECT_EQ(added.output, "");
    EXPECT_THAT(added.errors,
                HasSubstr("COM5: data port in use (LastError 0xE0000003); the port was not added"));
    EXPECT_EQ(RegistryFile(), before);
    ProgramResult listed = Run({"port", "list"});
    EXPECT_THAT(listed.output, Not(HasSubstr("COM5")));
    EXPECT_THAT(listed.output, HasSubstr("running (0x00000000)"));
}

// The list has a header and says, for each port, how it reaches its device server and, when it
// waits for one, where it listens; an empty list says so.
TEST_F(PortSettingsTest, ThePortListShowsTransportAndListeningPort) {
    ProgramResult set = Run({"port", "set", "COM3", "TransportProtocol=tpTCP",
                             "RoutingMode=rmClientServer", "ListeningPort=0"});
    EXPECT_EQ(set.exitCode, 0) << set.output << set.errors;
    ProgramResult added = Run({"port", "add", "COM4", "Address=127.0.0.5", "Port=2001"});
    EXPECT_EQ(added.exitCode, 0) << added.output << added.errors;
    ProgramResult listed = Run({"port", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    EXPECT_THAT(listed.output,
                ::testing::StartsWith("NAME     TRANSPORT DESTINATION           LISTENING "));
    EXPECT_THAT(listed.output, ::testing::ContainsRegex("\nCOM3 +TCP +127\\.0\\.0\\.1:1001 +any +"
                                                        "Virtual Serial Port \\(COM3\\) +running"));
    EXPECT_THAT(listed.output, ::testing::ContainsRegex("\nCOM4 +UDP +127\\.0\\.0\\.5:2001 +- +"
                                                        "Virtual Serial Port \\(COM4\\) +running"));

    for (const char* name : {"COM3", "COM4"})
        ASSERT_EQ(Run({"port", "remove", name}).exitCode, 0);
    listed = Run({"port", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    EXPECT_EQ(listed.output, "no ports\n");
}

// In-band commands travel in a TCP stream: over UDP the combination is refused after the
// port's own values are read, and nothing is stored.
TEST_F(PortSettingsTest, InBandCommandsOverUdpAreRefused) {
    ProgramResult set = Run(Set("OnTheFlyCommands=2"));
    EXPECT_EQ(set.exitCode, 1) << set.output << set.errors;
    EXPECT_THAT(set.errors, HasSubstr("OnTheFlyCommands=2 needs TransportProtocol=1 (tpTCP)"));
    EXPECT_EQ(DeviceKey(), m_deviceKey);
}

// The port cannot take its listening port: a change that stops the running port is undone;
// one made while the port does not run anyway is stored. Either way the status says why and the
// exit is not 0.
TEST_F(PortSettingsTest, APortThatDoesNotRunGivesANonZeroExit) {
    // A UDP port of the host's, held by the test for the whole run.
    struct Held {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ~Held() { ::close(fd); }
    } held;
    int holder = held.fd;
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string taken = std::to_string(ntohs(address.sin_port));
    ProgramResult set =
        Run({"port", "set", "COM3", "RoutingMode=rmServer", "ListeningPort=" + taken});
    EXPECT_EQ(set.exitCode, 1) << set.output << set.errors;
    EXPECT_EQ(set.output, "");
    EXPECT_THAT(set.errors, HasSubstr("COM3: data port in use (LastError 0xE0000003)"));
    EXPECT_THAT(set.errors, HasSubstr("COM3 keeps its settings as they were"));
    EXPECT_EQ(DeviceKey(), m_deviceKey);

    // The computer kept the settings from a time the port was free.
    char reg[256];
    std::snprintf(reg, sizeof reg,
                  "Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n"
                  "\"RoutingMode\"=dword:00000000\r\n\"LocalDataPort\"=dword:%08x\r\n",
                  kDeviceKey, static_cast<unsigned>(std::stoul(taken)));
    std::filesystem::path file = m_state.Path() / "kept.reg";
    std::ofstream(file) << reg;
    ASSERT_EQ(Run({"reg", "import", file.string()}).exitCode, 0);
    set = Run({"port", "set", "COM3", "MaxLength=9"});
    EXPECT_EQ(set.exitCode, 1) << set.output << set.errors;
    EXPECT_THAT(set.output, HasSubstr("COM3: data port in use (LastError 0xE0000003)"));
    EXPECT_THAT(set.errors, HasSubstr("the port is not running"));
    EXPECT_THAT(DeviceKey(), HasSubstr("\"MaxLength\"=dword:00000009"));
}

TEST_F(PortSettingsTest, TheListingGivesEachSettingsKindRangeAndDefault) {
    ProgramResult listed = Run({"port", "settings"});
    ASSERT_EQ(listed.exitCode, 0) << listed.errors;
    for (const char* entry :
         {"  Name: the port's COM name\n      COM1 to COM255",
          "  Port: the device server's data port\n      a whole number from 0 to 65534; default "
          "1001\n",
          "  Address: the device server", "; default 127.0.0.1\n",
          "  TransportProtocol: UDP or TCP\n      0 (tpUDP) or 1 (tpTCP); default 0 (tpUDP)\n",
          "  OnTheFlyCommands:", "; default 1 (ofcOutOfBand)\n",
          "  MaxLength: the packet size in bytes\n      a whole number from 1 to 255; default "
          "255\n",
          "  DataLogging:", "0 or 1 (false or true); default 0\n",
          "  StartChars:", "; default none\n"})
        EXPECT_THAT(listed.output, HasSubstr(entry)) << listed.output;
    ProgramResult help = Run({"port", "set", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.output, HasSubstr("port settings lists every setting"));
}

// Every number of the device key is a setting of port add and port set: one the library has a
// property for under the property's name, any other under its stored name. Each case walks one
// row of the key's list, so a number added to the list is checked here without a word more:
// it is listed with its default and where it is stored, a value in its range given to a new
// port lands in the port's device key, and a value past its range is refused before anything
// changes. Only the substitution is no one's to set: the library decides it.
class KeyNumberSetting : public VspboxState,
                         public ::testing::WithParamInterface<portkey::NumberValue> {};

// The entry of `port settings` that says it is stored as `stored`: its name and its lines.
std::pair<std::string, std::string> EntryStoredAs(const std::string& listing,
                                                  std::string_view stored) {
    std::size_t at =
        listing.find("      stored in the device key as " + std::string(stored) + "\n");
    if (at == std::string::npos)
        return {};
    // The entry's first line is the last one before that starts with two blanks alone.
    std::size_t start = at;
    do
        start = listing.rfind("\n  ", start - 1);
    while (start != std::string::npos && start > 0 && listing[start + 3] == ' ');
    if (start == std::string::npos)
        return {};
    start += 3;
    std::size_t colon = listing.find(':', start);
    return {listing.substr(start, colon - start), listing.substr(start, at - start)};
}

TEST_P(KeyNumberSetting, IsListedTakesItsRangeIntoTheDeviceKeyAndRefusesMore) {
    const portkey::NumberValue& row = GetParam();
    ProgramResult listed = Run({"port", "settings"});
    ASSERT_EQ(listed.exitCode, 0) << listed.errors;
    auto [name, entry] = EntryStoredAs(listed.output, row.name);
    ASSERT_FALSE(name.empty()) << row.name << " is no setting:\n" << listed.output;
    EXPECT_THAT(entry, ::testing::ContainsRegex("; default " + std::to_string(row.defaultValue) +
                                                "( \\(|\n)"));

    // One step from the default, within the range. A port of several destinations needs its
    // switch prefix.
    std::int64_t value = row.defaultValue > row.lowest ? std::int64_t{row.defaultValue} - 1
                                                       : std::int64_t{row.defaultValue} + 1;
    ProgramResult added =
        Run({"port", "add", "COM3", "SwitchPrefix=hex:1B", name + "=" + std::to_string(value)});
    ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
    char stored[64];
    std::snprintf(stored, sizeof stored, "\n\"%s\"=dword:%08x\n", std::string(row.name).c_str(),
                  static_cast<unsigned>(value));
    std::string registry = RegistryFile();
    EXPECT_THAT(registry, HasSubstr(stored));

    std::vector<std::int64_t> outside = {row.highest + 1};
    if (row.lowest > 0)
        outside.push_back(row.lowest - 1);
    for (std::int64_t wrong : outside) {
        std::string setting = name + "=" + std::to_string(wrong);
        ProgramResult refused = Run({"port", "set", "COM3", setting});
        EXPECT_EQ(refused.exitCode, 2) << setting << ": " << refused.output << refused.errors;
        EXPECT_THAT(refused.errors, HasSubstr(setting + ": " + name + " takes"));
        EXPECT_EQ(RegistryFile(), registry);
    }
}

std::vector<portkey::NumberValue> SettableNumbers() {
    std::vector<portkey::NumberValue> rows;
    for (const portkey::NumberValue& row : portkey::kNumbers)
        if (row.name != "Subst")
            rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, KeyNumberSetting, ::testing::ValuesIn(SettableNumbers()),
                         [](const ::testing::TestParamInfo<portkey::NumberValue>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vspbox_test
