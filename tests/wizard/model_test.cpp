// The wizard's model: the link-mode table and its application, the state file "default.wiz"
// and its refusals, configuration scripts, the description file against the emulator, and this
// PC's network settings.

#include "applet/common/mac_text.h"
#include "applet/wizard/conwiz_config.h"
#include "tests/support/param_name.h"
#include "tests/wizard/wizard_fixture.h"
#include "tools/dsemu/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>

namespace wizard_test {
namespace {

// One table cell: the two reachability flags, who sends first, and the four expected modes in
// LinkModes' declaration order.
struct ModesCase {
    int side1;
    int side2;
    int who;
    LinkModes expected;
};

// gtest uses this to print a case when a check fails.
void PrintTo(const ModesCase& c, std::ostream* out) {
    *out << "reachable " << c.side1 << "," << c.side2 << " who " << c.who;
}

class LinkModesTable : public ::testing::TestWithParam<ModesCase> {};

TEST_P(LinkModesTable, GivesBothSidesTheirModes) {
    const ModesCase& c = GetParam();
    // The lookup result is compared field by field so a failure names the wrong field.
    LinkModes modes = LookupLinkModes(c.side1, c.side2, c.who);
    EXPECT_EQ(modes.routing1, c.expected.routing1);
    EXPECT_EQ(modes.connect1, c.expected.connect1);
    EXPECT_EQ(modes.routing2, c.expected.routing2);
    EXPECT_EQ(modes.connect2, c.expected.connect2);
}

// The listed cells and out-of-range inputs: who 7 is clamped to 2 and gives the same modes as
// {1,1,2}; -3 is clamped to 0 and gives those of {1,1,0}; flags 5 and 9 act as 1 and 1.
INSTANTIATE_TEST_SUITE_P(
    EveryCell, LinkModesTable,
    ::testing::Values(
        // Side 2 cannot be reached: side 1 waits as a server, side 2 connects.
        ModesCase{1, 0, 0, {0, 1, 2, 0}}, ModesCase{1, 0, 1, {0, 1, 2, 1}},
        ModesCase{1, 0, 2, {0, 1, 2, 0}}, ModesCase{0, 0, 0, {0, 1, 2, 0}},
        // Only side 2 can be reached: side 1 connects.
        ModesCase{0, 1, 0, {2, 1, 0, 1}}, ModesCase{0, 1, 1, {2, 0, 0, 1}},
        ModesCase{0, 1, 2, {2, 0, 0, 1}},
        // Both: the side that sends first connects; any side makes both Server/Client on data.
        ModesCase{1, 1, 0, {2, 1, 0, 1}}, ModesCase{1, 1, 1, {0, 1, 2, 1}},
        ModesCase{1, 1, 2, {1, 1, 1, 1}},
        // Out of range: who is clamped, any non-zero flag is reachable.
        ModesCase{1, 1, 7, {1, 1, 1, 1}}, ModesCase{1, 1, -3, {2, 1, 0, 1}},
        ModesCase{5, 9, 1, {0, 1, 2, 1}}),
    vsp::test::PrintedName());

class ModelTest : public WizardTest {};

// The first model is scoped so it is destroyed before the components change.
TEST_F(ModelTest, DefaultsFollowTheComponents) {
    {
        CConWizConfig model;
        EXPECT_EQ(model.action, kActionPortLink);
        EXPECT_EQ(model.transport, kTransportTcp);
        EXPECT_EQ(model.pcListeningPort, 1001);
        EXPECT_EQ(model.End(0).reachable, 1);
        EXPECT_EQ(model.End(1).accessibility, 1);
        EXPECT_EQ(model.End(0).entry.respstatus, 2);
        EXPECT_EQ(model.exchangeDtrDsr, 1);
        EXPECT_EQ(model.portHandle, INVALID_HANDLE_VALUE);
        // The description is loaded into both ends.
        EXPECT_EQ(model.End(1).settings.GetInt("PN", -1), 1001);
    }
    // Without the port manager the first run starts with an application link.
    SetComponents(3);
    // Built after SetComponents(3), so its default action differs from the first model's.
    CConWizConfig model;
    EXPECT_EQ(model.action, kActionApplication);
}

TEST_F(ModelTest, AdapterSettingsAreThoseOfTheMachinesInterface) {
    AdapterSettings adapter;
    ASSERT_TRUE(GetLocalNetworkSettings(&adapter));
    EXPECT_EQ(adapter.ipText, "127.0.0.1");
    EXPECT_EQ(adapter.ip, 0x7F000001u);
    EXPECT_EQ(adapter.netmaskText, "255.0.0.0");
    EXPECT_EQ(adapter.gatewayText, "0.0.0.0");
    EXPECT_EQ(adapter.dhcpEnabled, 0);
    // The address a device server sees is the one that reaches it.
    EXPECT_EQ(LocalAddressToward(0x7F050607), 0x7F000001u);
    // Outside loopback there is no route in this machine.
    EXPECT_EQ(LocalAddressToward(0x0A000001), 0u);
}

TEST_F(ModelTest, LinkModesGoToThePcAndTheEnds) {
    CConWizConfig model;
    model.action = kActionPortLink;
    model.pcReachable = 1;
    model.End(0).reachable = 1;
    model.whoSendsFirst = kAnySideFirst;
    // Any side first with both sides reachable gives Server/Client with connect mode 1 on the PC
    // and on the end.
    model.ApplyLinkModes();
    EXPECT_EQ(model.pcRoutingMode, kRoutingServerClient);
    EXPECT_EQ(model.pcConnectMode, 1);
    EXPECT_EQ(model.End(0).settings.GetInt("RM", -1), kRoutingServerClient);
    EXPECT_EQ(model.End(0).settings.GetInt("CM", -1), 1);

    // An end reached in-band that would be a Client also accepts the connection.
    model.End(0).entry.access = kAccessInband;
    model.End(0).reachable = 0;
    model.whoSendsFirst = kSide1First;
    // Side 1 first with the end unreachable makes the PC a server; the end would be a Client but
    // is reached in-band, so it becomes Server/Client.
    model.ApplyLinkModes();
    EXPECT_EQ(model.pcRoutingMode, kRoutingServer);
    EXPECT_EQ(model.End(0).settings.GetInt("RM", -1), kRoutingServerClient);
    // Not when it cannot be reached from this segment (it is programmed otherwise).
    model.End(0).accessibility = 0;
    model.ApplyLinkModes();
    EXPECT_EQ(model.End(0).settings.GetInt("RM", -1), kRoutingClient);

    model.action = kActionServerLink;
    model.End(0).reachable = 1;
    model.End(1).reachable = 1;
    model.whoSendsFirst = kSide2First;
    // Side 2 first on a server link: end 0 waits as a server and end 1 connects as a client.
    model.ApplyLinkModes();
    EXPECT_EQ(model.End(0).settings.GetInt("RM", -1), kRoutingServer);
    EXPECT_EQ(model.End(1).settings.GetInt("RM", -1), kRoutingClient);
    EXPECT_EQ(model.End(1).settings.GetInt("CM", -1), 1);

    // A remote job keeps what the script said.
    model.action = kActionRemoteJob;
    // RM is set by hand to stand for what a script loaded; ApplyLinkModes must leave it.
    model.End(0).settings.SetInt("RM", 1);
    model.ApplyLinkModes();
    EXPECT_EQ(model.End(0).settings.GetInt("RM", -1), 1);
}

TEST_F(ModelTest, StateFileRoundTripsTheEnds) {
    // Bytes above 200 check that each byte is written as an unsigned decimal.
    const BYTE mac[6] = {0, 1, 2, 200, 250, 255};
    {
        CConWizConfig model;
        model.action = kActionServerLink;
        model.configScript = "C:\\scripts\\far end.ds";
        model.End(0).accessibility = 1;
        model.End(0).entry.mapping = 1;
        model.End(0).entry.ip = 0x7F0A0B0C;
        model.End(0).entry.access = kAccessInband;
        model.End(0).entry.port = 4001;
        std::copy(std::begin(mac), std::end(mac), model.End(0).entry.status.ethernet);
        model.End(1).accessibility = 0;
        model.End(1).entry.ip = 0xC0A80001;
        model.End(1).entry.access = kAccessTelnet;
        model.End(1).entry.port = 23;
        ASSERT_TRUE(model.SaveState());
    }
    std::ifstream file(WindowsFile(kWizardStateFile));
    std::stringstream text;
    text << file.rdbuf();
    // The MAC is written as six dotted decimals, and the IP as the decimal of its host-order
    // value: 0xC0A80001 is 3232235521.
    EXPECT_NE(text.str().find("ds1ether=0.1.2.200.250.255"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("ds2ip=3232235521"), std::string::npos) << text.str();

    CConWizConfig model;
    // A fresh model reads every saved field back from the same file.
    ASSERT_TRUE(model.LoadState());
    EXPECT_EQ(model.action, kActionServerLink);
    EXPECT_EQ(model.configScript, "C:\\scripts\\far end.ds");
    EXPECT_EQ(model.End(0).entry.mapping, 1);
    EXPECT_EQ(model.End(0).entry.ip, 0x7F0A0B0Cu);
    EXPECT_EQ(model.End(0).entry.access, kAccessInband);
    EXPECT_EQ(model.End(0).entry.port, 4001);
    EXPECT_EQ(MacToText(model.End(0).entry.status.ethernet), "0.1.2.200.250.255");
    EXPECT_EQ(model.End(1).accessibility, 0);
    EXPECT_EQ(model.End(1).entry.ip, 0xC0A80001u);
    EXPECT_EQ(model.End(1).entry.access, kAccessTelnet);
    EXPECT_EQ(model.End(1).entry.port, 23);
}

TEST_F(ModelTest, StateFileValuesOutOfRangeAreRefused) {
    // Each value outside its range leaves the default: action 7 keeps the port link, port 70000
    // and port 0 keep 65535, a 300 in the MAC keeps zeros. ds2ip 2130706437 is 0x7F000005 and is
    // taken.
    std::ofstream(WindowsFile(kWizardStateFile))
        << "[main]\r\naction=7\r\nds1accessibility=2\r\nds1macip=-1\r\nds1access=3\r\n"
           "ds1port=70000\r\nds1ether=1.2.3.4.5.300\r\nds2access=1\r\nds2port=0\r\n"
           "ds2ether=1.2.3\r\nds2ip=2130706437\r\n";
    CConWizConfig model;
    model.LoadState();
    EXPECT_EQ(model.action, kActionPortLink);
    EXPECT_EQ(model.End(0).accessibility, 1);
    EXPECT_EQ(model.End(0).entry.mapping, 0);
    EXPECT_EQ(model.End(0).entry.access, kAccessUdp);
    EXPECT_EQ(model.End(0).entry.port, 65535);
    EXPECT_EQ(MacToText(model.End(0).entry.status.ethernet), "0.0.0.0.0.0");
    // The values in range are taken.
    EXPECT_EQ(model.End(1).entry.access, kAccessInband);
    EXPECT_EQ(model.End(1).entry.port, 65535);
    EXPECT_EQ(model.End(1).entry.ip, 0x7F000005u);
}

TEST_F(ModelTest, StateFileCannotRestoreALinkTheComponentsDoNotOffer) {
    std::ofstream(WindowsFile(kWizardStateFile)) << "[main]\r\naction=0\r\n";
    // The saved action 0 is restored as the port link only when the components offer it; with
    // SetComponents(3) the model falls back to the application link.
    SetComponents(3);
    CConWizConfig model;
    model.LoadState();
    EXPECT_EQ(model.action, kActionApplication);
    SetComponents(7);
    CConWizConfig offered;
    offered.LoadState();
    EXPECT_EQ(offered.action, kActionPortLink);
}

TEST_F(ModelTest, ScriptsRoundTripTheProgrammedItems) {
    std::filesystem::path host = StateFolder() / "C" / "far.ds";
    const char* path = "C:\\far.ds";
    // The values in the order the script is expected to write their keys; keys are compared in
    // that order.
    const std::vector<std::pair<const char*, const char*>> values = {
        {"GI", "127.0.0.1"}, {"NM", "255.255.0.0"}, {"PN", "2001"}, {"TP", "1"},
        {"DI", "127.9.9.9"}, {"DP", "3001"},        {"RM", "2"},    {"CM", "1"},
        {"RC", "0"},         {"IB", "1"},           {"BR", "7"},    {"PR", "2"},
        {"FC", "1"},         {"BB", "0"},           {"NB", "4"},    {"ND", "1"}};
    CConWizDSConfig written;
    CString error;
    ASSERT_TRUE(written.LoadDescription(&error)) << error.Str();
    for (const auto& [name, value] : values)
        ASSERT_TRUE(written.FindItem(name)->GetValue()->FromString(value)) << name;
    // Items the script does not carry.
    written.FindItem("IP")->GetValue()->FromString("127.1.1.1");
    ASSERT_TRUE(written.ExchangeWizardScript(TRUE, path));

    std::ifstream file(host);
    std::vector<std::string> keys;
    // Only lines with '=' are counted, so section headers are skipped.
    for (std::string line; std::getline(file, line);)
        if (line.find('=') != std::string::npos)
            keys.push_back(line.substr(0, line.find('=')));
    std::vector<std::string> expectedKeys;
    for (const auto& [name, value] : values)
        expectedKeys.push_back(name);
    EXPECT_EQ(keys, expectedKeys);

    CConWizDSConfig read;
    ASSERT_TRUE(read.LoadDescription(&error));
    ASSERT_TRUE(read.ExchangeWizardScript(FALSE, path));
    for (const auto& [name, value] : values)
        EXPECT_EQ(read.FindItem(name)->GetValue()->ToString(), value) << name;
    EXPECT_EQ(read.GetString("IP", ""), "127.0.0.2");
}

TEST_F(ModelTest, AScriptWithoutSomeKeysLeavesThoseItems) {
    std::filesystem::create_directories(StateFolder() / "C");
    // BR is valid and taken; RM's value cannot be parsed, so the 1 set before the read stays; PN
    // is absent and keeps the description's 1001.
    std::ofstream(StateFolder() / "C" / "part.ds") << "[main]\r\nBR=6\r\nRM=oops\r\n";
    CConWizDSConfig read;
    CString error;
    ASSERT_TRUE(read.LoadDescription(&error));
    read.SetInt("RM", 1);
    ASSERT_TRUE(read.ExchangeWizardScript(FALSE, "C:\\part.ds"));
    EXPECT_EQ(read.GetInt("BR", -1), 6);
    EXPECT_EQ(read.GetInt("RM", -1), 1);
    EXPECT_EQ(read.GetInt("PN", -1), 1001);
}

TEST_F(ModelTest, ScriptsThatCannotBeOpenedFail) {
    CConWizDSConfig settings;
    CString error;
    ASSERT_TRUE(settings.LoadDescription(&error));
    // Reading and writing both fail when the folder does not exist, and writing fails for an empty
    // path.
    EXPECT_FALSE(settings.ExchangeWizardScript(FALSE, "C:\\missing\\none.ds"));
    EXPECT_FALSE(settings.ExchangeWizardScript(TRUE, "C:\\missing\\none.ds"));
    EXPECT_FALSE(settings.ExchangeWizardScript(TRUE, ""));
    // A script is written even when the description lacks every scripted item.
    settings.RemoveAll();
    ASSERT_TRUE(settings.ExchangeWizardScript(TRUE, "C:\\empty.ds"));
    EXPECT_TRUE(std::filesystem::exists(StateFolder() / "C" / "empty.ds"));
}

// The wizard's description against the emulator: every item exists there, every initial value
// is one it takes, and the serial group holds the serial settings.
TEST_F(ModelTest, TheDescriptionMatchesTheEmulator) {
    CConWizDSConfig settings;
    CString error;
    ASSERT_TRUE(settings.LoadDescription(&error)) << error.Str();
    // The emulator's built-in settings, by name, give the items it knows.
    std::map<std::string, std::string> offered = dsemu::BuiltInSettings();
    // Every item the wizard reads, writes or scripts must exist in the description and in the
    // emulator, and its initial value must be accepted on loopback.
    for (const auto* names : {&CConWizDSConfig::ReadItems(), &CConWizDSConfig::WriteItems(1),
                              &CConWizDSConfig::ScriptItems()}) {
        for (const char* name : *names) {
            CConfigItem* item = settings.FindItem(name);
            ASSERT_NE(item, nullptr) << name;
            EXPECT_EQ(offered.count(name), 1u) << name;
            EXPECT_TRUE(dsemu::IsValidSetting(dsemu::NetworkScope::Loopback, name,
                                              item->GetValue()->ToString().Str()))
                << name;
        }
    }
    std::vector<std::string> serial;
    for (CConfigItem* item : settings.SerialItems())
        serial.push_back(item->GetName().Str());
    // The serial group holds exactly these four items, in this order.
    EXPECT_EQ(serial, (std::vector<std::string>{"BR", "PR", "BB", "FC"}));
}

} // namespace
} // namespace wizard_test
