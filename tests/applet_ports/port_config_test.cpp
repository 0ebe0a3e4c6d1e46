// The port settings object against the real port driver: the device key it writes and reads,
// what follows a save (friendly name, substitution, SERIALCOMM, default.vsp), settings files
// and the checks that keep invalid values out of both.

#include "applet/ports/device_key_exchange.h"
#include "platform/net/policy.h"
#include "platform/registry/types.h"
#include "platform/win32/last_error.h"
#include "tests/applet_ports/panel_fixture.h"
#include "tests/support/device_server.h"
#include "tests/support/test_serial_port.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace panel_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

using vsp::test::IpOf;
using vsp::test::ReceivedData;

// Copies the string's bytes by their count, so embedded bytes such as 0xFF stay as they are and no
// terminator is added.
CByteBuffer Bytes(const std::string& text) {
    return CByteBuffer(text.data(), static_cast<DWORD>(text.size()));
}

// Settings that differ from every default, with a table and end characters.
void FillEverything(CPortConfig& config) {
    config.PortName = "COM7";
    config.RXTXLogging = 1;
    config.AutoDiscard = 0;
    config.TransportProtocol = 1;
    config.OnFly = 3;
    config.ConnectionTimeout = 17;
    config.DisconnectTimeout = 2500;
    config.LocalDataPort = 4321;
    config.RoutingMode = 1;
    config.ConnectMode = 0;
    config.DestinationMode = 1;
    config.Destination = {1, 0x0A000001, "1.2.3.4.5.6", 2002};
    config.Table.SwitchPrefix = Bytes("\x1B#");
    DestinationEntry first = NewDestinationEntry();
    first.SwitchID = Bytes("A");
    first.SubstID = Bytes("xy");
    first.Address = {0, 0xC0A80005, "0.0.0.0.0.0", 1001};
    DestinationEntry second = NewDestinationEntry();
    // A byte above 0x7F in a switch ID checks that binary IDs survive both the key and the file,
    // not just printable text.
    second.SwitchID = Bytes("B\xFF");
    second.Address = {1, 0x7F000001, "0.1.2.3.4.5", 3003};
    config.Table.Entries = {first, second};
    config.UseMaxDelay = 1;
    config.MaxDelay = 40;
    config.MaxLength = 100;
    config.SendImmediatly = 0;
    config.UseStartStopChars = 1;
    config.ForceNewPacket = 1;
    config.StartOnAny = 0;
    config.StartChars = {0x02, 0x10};
    config.EndChars = {{0x03, 2}, {0x0D, 0}, {0xFF, 16}};
}

// Compares every setting of two configs, with the same helper used for both the key path and the
// file path.
void ExpectSameSettings(const CPortConfig& a, const CPortConfig& b) {
    EXPECT_EQ(a.PortName, b.PortName);
    // Numeric settings are compared by position. b's values are collected first, then a's are
    // matched index by index, so this relies on ForEach visiting the same rows in the same order
    // for both objects.
    std::vector<int> numbersOfB;
    b.ForEach(
        [&numbersOfB](const portkey::NumberValue&, int value) { numbersOfB.push_back(value); });
    size_t index = 0;
    a.ForEach([&](const portkey::NumberValue& row, int value) {
        EXPECT_EQ(value, numbersOfB[index++]) << row.name;
    });
    // Addresses are compared field by field rather than with an equality operator.
    auto sameAddress = [](const DestinationAddress& x, const DestinationAddress& y) {
        return x.MacIpMapping == y.MacIpMapping && x.Ip == y.Ip && x.Ethernet == y.Ethernet &&
               x.Port == y.Port;
    };
    EXPECT_TRUE(sameAddress(a.Destination, b.Destination));
    EXPECT_TRUE(a.Table.SwitchPrefix == b.Table.SwitchPrefix);
    ASSERT_EQ(a.Table.Entries.size(), b.Table.Entries.size());
    for (size_t i = 0; i < a.Table.Entries.size(); ++i) {
        EXPECT_TRUE(a.Table.Entries[i].SwitchID == b.Table.Entries[i].SwitchID) << i;
        EXPECT_TRUE(a.Table.Entries[i].SubstID == b.Table.Entries[i].SubstID) << i;
        EXPECT_TRUE(sameAddress(a.Table.Entries[i].Address, b.Table.Entries[i].Address)) << i;
    }
    EXPECT_EQ(a.StartChars, b.StartChars);
    ASSERT_EQ(a.EndChars.size(), b.EndChars.size());
    for (size_t i = 0; i < a.EndChars.size(); ++i) {
        EXPECT_EQ(a.EndChars[i].Character, b.EndChars[i].Character) << i;
        EXPECT_EQ(a.EndChars[i].PostCharCount, b.EndChars[i].PostCharCount) << i;
    }
}

// Reads the whole file as text so that tests can search it for section headers and values.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using PortConfigTest = PanelTest;

TEST_F(PortConfigTest, AddedPortHasItsKeyFriendlyNameSerialCommAndDefaultFileAndCarriesData) {
    // Echo is off, so the only data the server receives is what the port sends.
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer({.echo = false});
    ASSERT_TRUE(server);
    CVspPortList list;
    CPortConfig config;
    config.SetDefaults(TRUE);
    EXPECT_EQ(config.PortName, "COM1"); // the first free name
    // The destination points at the emulated server, so data written to the port reaches it.
    config.Destination.Ip = IpOf(*server);
    config.Destination.Port = server->Snapshot().dataPort;
    PortNode* node = AddPort(list, config);
    ASSERT_NE(node, nullptr);
    // Exactly one port node exists, under the first instance number.
    ASSERT_EQ(PortNodes(), std::vector<std::string>{"ROOT\\*VSP\\0000"});

    const std::string key = DeviceKey("ROOT\\*VSP\\0000");
    ExpectNewPortKey(key, "COM1", IpOf(*server), static_cast<DWORD>(server->Snapshot().dataPort));
    EXPECT_EQ(Sz(NodeKey("ROOT\\*VSP\\0000"), "FriendlyName"), "Virtual Serial Port (COM1)");
    EXPECT_EQ(node->FriendlyName, "Virtual Serial Port (COM1)");
    EXPECT_TRUE(SerialCommHas("COM1"));
    std::string written = FileText(DefaultVspFile());
    EXPECT_THAT(written, HasSubstr("[main]"));
    EXPECT_THAT(written, HasSubstr("PortName=COM1"));
    // The default settings file is written at DefaultVspFile(), not under a Program Files folder
    // inside the state folder.
    EXPECT_FALSE(std::filesystem::exists(StateFolder() / "C" / "Program Files" / "Ombrel" /
                                         "default.vsp"));

    WriteAsApplication("COM1", "hello");
    // Waits for 5 received bytes, the length of "hello", on the UDP data channel for up to 10
    // seconds.
    ASSERT_TRUE(server->WaitForBytes(dsemu::Channel::DataUdp, dsemu::Direction::Received, 5, 10s));
    EXPECT_EQ(ReceivedData(*server), "hello");
}

TEST_F(PortConfigTest, EverySettingRoundTripsThroughTheDeviceKeyAndAFile) {
    CVspPortList list;
    CPortConfig original;
    original.SetDefaults(TRUE);
    FillEverything(original);
    PortNode* node = AddPort(list, original);
    ASSERT_NE(node, nullptr);
    const std::string key = DeviceKey(PortNodes().at(0));
    // Three end characters at 5 bytes each give 15 bytes: the character, then a 4-byte
    // little-endian count.
    auto endChars = Value(key, "EndChars");
    ASSERT_TRUE(endChars);
    EXPECT_EQ(endChars->second,
              (std::vector<BYTE>{0x03, 2, 0, 0, 0, 0x0D, 0, 0, 0, 0, 0xFF, 16, 0, 0, 0}));
    // Each table entry gets its own numbered subkey, and the substitute ID is stored as binary.
    auto subst = Value(key + "\\Destination0", "SubstID");
    ASSERT_TRUE(subst);
    EXPECT_EQ(subst->first, REG_BINARY);
    EXPECT_EQ(Sz(key + "\\Destination1", "Ethernet"), "0.1.2.3.4.5");

    CPortConfig fromKey;
    // Loads into a fresh object, so every value compared afterwards must come from the key.
    ASSERT_TRUE(
        ExchangeDeviceRegistry(&fromKey, kExchangeLoad, list.GetDeviceSet(), &node->Device));
    ExpectSameSettings(original, fromKey);

    const char file[] = "C:\\saved.vsp";
    CString why;
    ASSERT_TRUE(SavePortConfigFile(fromKey, file, &why)) << why.Str();
    std::string text = FileText(StateFolder() / "C" / "saved.vsp");
    // Two entries yield the sections Destination0 and Destination1 and no third.
    EXPECT_THAT(text, HasSubstr("[main.Destination1]"));
    EXPECT_EQ(text.find("[main.Destination2]"), std::string::npos);
    CPortConfig fromFile;
    ASSERT_TRUE(LoadPortConfigFile(&fromFile, file, &why)) << why.Str();
    ExpectSameSettings(original, fromFile);

    // Back into the key: the same bytes as the first store.
    auto before = Value(key, "EndChars");
    // Dropping the second entry before saving checks that a save deletes subkeys beyond the new
    // table size.
    fromFile.Table.Entries.pop_back();
    ASSERT_TRUE(
        ExchangeDeviceRegistry(&fromFile, kExchangeSave, list.GetDeviceSet(), &node->Device));
    EXPECT_EQ(Value(key, "EndChars"), before);
    EXPECT_TRUE(Value(key + "\\Destination0", "SwitchID"));
    EXPECT_FALSE(Value(key + "\\Destination1", "SwitchID")); // the stale entry went
}

TEST_F(PortConfigTest, ABadFileChangesNothingAndSaysWhy) {
    struct Case {
        const char* content;
        const char* why;
    };
    // Each case pairs bad content with a fragment the failure message must contain.
    const Case cases[] = {
        {"[main]\nPortName=..\\COM3\n", "port name"},
        {"[main]\nPortName=COM3\nMaxLength=0\n", "packet length"},
        {"[main]\nPortName=COM3\nLocalDataPort=notanumber\n", "form"},
        {"[main]\nPortName=COM3\nDestinationEthernet=1.2.3\n", "MAC"},
    };
    for (const Case& bad : cases) {
        std::ofstream(StateFolder() / "C" / "bad.vsp") << bad.content;
        CPortConfig config;
        // After these defaults the name is set to COM9. A refused load must leave both COM9 and
        // DestinationMode 0 in place, showing that nothing from the file was applied.
        config.SetDefaults(FALSE);
        config.PortName = "COM9";
        CString why;
        EXPECT_FALSE(LoadPortConfigFile(&config, "C:\\bad.vsp", &why)) << bad.content;
        EXPECT_THAT(why.Str(), HasSubstr(bad.why)) << bad.content;
        EXPECT_EQ(config.PortName, "COM9") << bad.content;
        EXPECT_EQ(config.DestinationMode, 0) << bad.content;
    }
    CPortConfig config;
    CString why;
    // A file that does not exist also fails, with a non-empty reason.
    EXPECT_FALSE(LoadPortConfigFile(&config, "C:\\missing.vsp", &why));
    EXPECT_FALSE(why.IsEmpty());
}

// A settings file is read once while its settings are taken, not again for every key: a file of
// the largest size a settings file may have, with the most destinations that are read, is opened
// a few times only (each read of the whole file once cost milliseconds, for thousands of keys).
TEST_F(PortConfigTest, ALargeFileIsReadOnceForAllItsKeys) {
    CPortConfig config;
    config.SetDefaults(FALSE);
    config.PortName = "COM3";
    DestinationEntry entry = NewDestinationEntry();
    entry.SwitchID = Bytes("S");
    config.Table.Entries.push_back(entry);
    CString why;
    // A single-entry save produces a file with a Destination0 section to copy.
    ASSERT_TRUE(SavePortConfigFile(config, "C:\\big.vsp", &why)) << why.Str();
    std::filesystem::path path = StateFolder() / "C" / "big.vsp";
    {
        // 300 destinations, the first one's section again under each number.
        std::string text = FileText(path);
        std::size_t first = text.find("[main.Destination0]");
        ASSERT_NE(first, std::string::npos) << text;
        std::size_t next = text.find('[', first + 1);
        // The section runs from its header up to the next '[' or, if there is none, to the end of
        // the file.
        std::string section = text.substr(first, next == std::string::npos ? next : next - first);
        std::ofstream out(path, std::ios::app);
        for (int i = 1; i < 300; ++i) {
            std::string copy = section;
            // The first '0' in a copy is the one in its header, so each copy becomes
            // [main.DestinationN]. N runs from 1 to 299, which with the original gives 300
            // sections.
            copy.replace(copy.find('0'), 1, std::to_string(i));
            out << copy;
        }
        // Comments up to the size a settings file may have.
        out.flush();
        // Each comment line is 65 bytes. Lines are added only while the file stays below 1 MiB
        // (1048576 bytes).
        std::string line = "; " + std::string(60, '-') + "\r\n";
        for (auto size = std::filesystem::file_size(path); size + line.size() < 1024 * 1024;
             size += line.size())
            out << line;
    }
    // Non-blocking, so read returns -1 once the event queue is empty and the loop below ends.
    int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // Each open is followed by its close, so that no two opens in a row are merged into one
    // event.
    ASSERT_GE(::inotify_add_watch(watcher, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    CPortConfig loaded;
    EXPECT_TRUE(LoadPortConfigFile(&loaded, "C:\\big.vsp", &why)) << why.Str();
    EXPECT_EQ(loaded.Table.Entries.size(), 256u) << "only the first 256 destinations are read";
    size_t opens = 0;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t length; (length = ::read(watcher, events, sizeof events)) > 0;)
        for (char* at = events; at < events + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // A queue overflow counts as 100000 opens, so lost events fail the test instead of
            // undercounting.
            opens += (event->mask & IN_Q_OVERFLOW) != 0 ? 100000 : (event->mask & IN_OPEN) != 0;
            // Each event is its fixed header followed by a name of len bytes.
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watcher);
    EXPECT_LE(opens, 4u);
}

TEST_F(PortConfigTest, AStoreOfInvalidSettingsIsRefusedWithAMessageAndWritesNothing) {
    CVspPortList list;
    CPortConfig config;
    config.SetDefaults(TRUE);
    PortNode* node = AddPort(list, config);
    ASSERT_NE(node, nullptr);
    const std::string key = DeviceKey(PortNodes().at(0));
    CPortConfig changed;
    changed.CopyFrom(config);
    // Four end characters, one more than a save accepts. The changed MaxLength of 7 would show up
    // in the key if anything were written.
    changed.EndChars = {{'w', 0}, {'x', 40}, {'y', 1}, {'z', 2}};
    changed.MaxLength = 7;
    EXPECT_FALSE(
        ExchangeDeviceRegistry(&changed, kExchangeSave, list.GetDeviceSet(), &node->Device));
    // The key still holds the 255 stored when the port was added.
    EXPECT_EQ(Dword(key, "MaxLength"), 255u);
    changed.EndChars.clear();
    // With the end characters cleared, only the 300-byte switch prefix is left to refuse this
    // second save.
    changed.Table.SwitchPrefix = CByteBuffer(std::string(300, 'p').data(), 300);
    EXPECT_FALSE(
        ExchangeDeviceRegistry(&changed, kExchangeSave, list.GetDeviceSet(), &node->Device));
    EXPECT_EQ(Dword(key, "MaxLength"), 255u);
    // Each refused save shows one message box, in the order the saves were made.
    std::vector<std::string> shown = m_user->Texts(vsp::ui::ShownText::Kind::MessageBox);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_THAT(shown[0], HasSubstr("more than 3 stop characters"));
    EXPECT_THAT(shown[1], HasSubstr("300 bytes"));
}

TEST_F(PortConfigTest, LoadingClampsTheModesAndKeepsDefaultsForAbsentValues) {
    CVspPortList list;
    CPortConfig config;
    config.SetDefaults(TRUE);
    PortNode* node = AddPort(list, config);
    ASSERT_NE(node, nullptr);
    const std::string key = DeviceKey(PortNodes().at(0));
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &handle),
              ERROR_SUCCESS);
    // Out-of-range modes are written straight into the key, bypassing the settings object's
    // checks.
    DWORD five = 5;
    DWORD seven = 7;
    RegSetValueExA(handle, "DestinationMode", 0, REG_DWORD, reinterpret_cast<BYTE*>(&five), 4);
    RegSetValueExA(handle, "StartOnAny", 0, REG_DWORD, reinterpret_cast<BYTE*>(&seven), 4);
    // With MaxLength absent, a load must replace the preset 99 with the default 255, not keep the
    // old value.
    RegDeleteValueA(handle, "MaxLength");
    RegCloseKey(handle);
    CPortConfig loaded;
    loaded.MaxLength = 99;
    ASSERT_TRUE(ExchangeDeviceRegistry(&loaded, kExchangeLoad, list.GetDeviceSet(), &node->Device));
    // DestinationMode 5 loads as 2 and StartOnAny 7 loads as 1, both clamped to their largest
    // valid value.
    EXPECT_EQ(loaded.DestinationMode, 2);
    EXPECT_EQ(loaded.StartOnAny, 1);
    EXPECT_EQ(loaded.MaxLength, 255);
}

TEST_F(PortConfigTest, AFileWithoutValuesLoadsTheDefaultsWithNoTableAndNoCharacters) {
    std::ofstream(StateFolder() / "C" / "bare.vsp") << "[main]\n";
    CPortConfig config;
    config.SetDefaults(FALSE);
    // Starting from non-default settings shows that a bare file resets them, rather than leaving
    // earlier values in place.
    FillEverything(config);
    CString why;
    ASSERT_TRUE(LoadPortConfigFile(&config, "C:\\bare.vsp", &why)) << why.Str();
    CPortConfig expected;
    expected.SetDefaults(FALSE);
    expected.PortName = "COM7"; // the name is the port's, which the file does not give
    ExpectSameSettings(expected, config);
    // The table, start characters and end characters are emptied, not kept from before the load.
    EXPECT_TRUE(config.Table.SwitchPrefix.IsEmpty());
    EXPECT_TRUE(config.StartChars.empty());
    EXPECT_TRUE(config.EndChars.empty());
}

TEST_F(PortConfigTest, RenamingOntoAStandardPortSubstitutesItAndMovesSerialComm) {
    // A real COM1 port exists, so renaming the virtual port to COM1 requires substitution.
    vsp::test::TestSerialPort standard("COM1");
    ASSERT_TRUE(standard.Created());
    CVspPortList list;
    CPortConfig config;
    config.SetDefaults(FALSE);
    config.PortName = "COM5";
    config.m_serialCommName = "COM5";
    PortNode* node = AddPort(list, config);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(SerialCommHas("COM5"));

    CPortConfig loaded;
    ASSERT_TRUE(ExchangeDeviceRegistry(&loaded, kExchangeLoad, list.GetDeviceSet(), &node->Device));
    loaded.PortName = "COM1";
    loaded.Subst = 1;
    ASSERT_TRUE(ExchangeDeviceRegistry(&loaded, kExchangeSave, list.GetDeviceSet(), &node->Device));
    // The substitution list is a string of names, each preceded by a space.
    EXPECT_EQ(SubstPorts(), " COM1");
    EXPECT_FALSE(SerialCommHas("COM5"));
    EXPECT_TRUE(SerialCommHas("COM1"));
    EXPECT_THAT(FileText(DefaultVspFile()), HasSubstr("PortName=COM1"));

    // Giving the substitution up under the same name takes the stale entry out.
    loaded.Subst = 0;
    ASSERT_TRUE(ExchangeDeviceRegistry(&loaded, kExchangeSave, list.GetDeviceSet(), &node->Device));
    // Saving again under COM1 with Subst off leaves only the separating space in the list.
    EXPECT_EQ(SubstPorts(), " ");
}

} // namespace
} // namespace panel_test
