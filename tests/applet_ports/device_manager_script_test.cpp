// A port's properties as the device manager shows them, opened by a `vspbox panel` script: the
// device's General page next to the port's two pages, Load and Save only on the port's pages,
// and OK storing what was changed in the device key.

#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace panel_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The window trees the session printed of the sheet, one per action, in order.
std::vector<std::string> SheetTrees(const std::string& output, const std::string& title) {
    std::vector<std::string> trees;
    const std::string start = "#32770 \"" + title + "\"";
    for (size_t at = output.find(start); at != std::string::npos;) {
        size_t next = output.find(start, at + start.size());
        trees.push_back(output.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    return trees;
}

bool FileButtonsShown(const std::string& tree) {
    static const std::regex load("Button #1239 \"Load\" \\[[-0-9,]+\\] visible");
    static const std::regex save("Button #1238 \"Save\" \\[[-0-9,]+\\] visible");
    return std::regex_search(tree, load) && std::regex_search(tree, save);
}

TEST(DeviceManagerScriptTest, APortsPropertiesShowItsPagesAndOkStoresTheChange) {
    vsp::test::TempFolder state;
    ASSERT_EQ(
        vsp::test::RunVspbox(state.Path(), {"port", "add", "COM3", "Address=127.0.0.5"}).exitCode,
        0);
    vsp::test::ProgramResult result = vsp::test::RunVspboxScript(state.Path(), {"panel"},
                                                                 "properties COM3\n"
                                                                 "select 12320 General properties\n"
                                                                 "select 12320 General\n"
                                                                 "select 12320 General properties\n"
                                                                 "select 1069 TCP\n"
                                                                 "click OK\n");
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
    std::vector<std::string> trees =
        SheetTrees(result.output, "Virtual Serial Port (COM3) Properties");
    ASSERT_GE(trees.size(), 4u) << result.output;
    EXPECT_THAT(trees[0], HasSubstr("tabs: *\"General\", \"General properties\", "
                                    "\"Outbound packets\""));
    EXPECT_THAT(trees[0], HasSubstr("Static #1002 \"Ports (COM & LPT)\""));
    EXPECT_THAT(trees[0], HasSubstr("address 127.0.0.5"));
    // Shown with the port's pages, hidden with the device's own.
    const bool shown[] = {false, true, false, true};
    for (size_t i = 0; i < std::size(shown); ++i)
        EXPECT_EQ(FileButtonsShown(trees[i]), shown[i]) << trees[i];

    vsp::test::ProgramResult keys = vsp::test::RunVspbox(
        state.Path(), {"reg", "export", "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\ROOT\\*VSP"});
    EXPECT_THAT(keys.output, HasSubstr("\"TransportProtocol\"=dword:00000001"));
}

// The port's device key exported, its values in their order.
std::string PortKeys(const std::filesystem::path& state) {
    return vsp::test::RunVspbox(
               state, {"reg", "export", "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\ROOT\\*VSP"})
        .output;
}

// Sets values of the first port's device key, as another tool may have written them.
void SetPortKey(const std::filesystem::path& state, const std::string& values) {
    std::ofstream(state / "values.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\0000\\Device "
           "Parameters]\r\n"
        << values << "\r\n";
    ASSERT_EQ(
        vsp::test::RunVspbox(state, {"reg", "import", (state / "values.reg").string()}).exitCode,
        0);
}

// A destination mode above 1 loads as 2, which the driver takes for neither one destination nor
// the table: the list shows neither item, neither the destination nor the table's button shows,
// and OK with nothing changed stores the port as loaded, without the switch-string question.
TEST(DeviceManagerScriptTest, ADestinationModeAbove1ShowsAsNeitherModeAndOkKeepsIt) {
    vsp::test::TempFolder state;
    ASSERT_EQ(
        vsp::test::RunVspbox(state.Path(), {"port", "add", "COM3", "Address=127.0.0.5"}).exitCode,
        0);
    SetPortKey(state.Path(), "\"DestinationMode\"=dword:00000005\r\n");
    vsp::test::ProgramResult result = vsp::test::RunVspboxScript(state.Path(), {"panel"},
                                                                 "properties COM3\n"
                                                                 "select 12320 General properties\n"
                                                                 "click OK\n");
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
    std::vector<std::string> trees =
        SheetTrees(result.output, "Virtual Serial Port (COM3) Properties");
    ASSERT_GE(trees.size(), 2u) << result.output;
    EXPECT_THAT(trees[1], HasSubstr("ComboBox #1242 [94,162,199,260] visible items: \"Single "
                                    "destination\", \"Multi destination\""));
    EXPECT_THAT(trees[1], HasSubstr("Button #1205 \"Edit destination table...\" "
                                    "[22,256,172,279] hidden"));
    EXPECT_THAT(trees[1], HasSubstr("#32770 #0 [22,248,376,359] hidden"));
    EXPECT_THAT(result.output, Not(HasSubstr("Switch string cannot be NULL")));
    EXPECT_THAT(PortKeys(state.Path()), HasSubstr("\"DestinationMode\"=dword:00000002"));
}

// Load takes a settings file whose modes are out of their ranges as every load does, bringing
// them in, and says nothing; a post-character count past the spin's 16 is kept.
TEST(DeviceManagerScriptTest, LoadBringsAFilesModesIntoTheirRangesAndTakesTheFile) {
    vsp::test::TempFolder state;
    ASSERT_EQ(
        vsp::test::RunVspbox(state.Path(), {"port", "add", "COM3", "Address=127.0.0.5"}).exitCode,
        0);
    const std::filesystem::path file = state.Path() / "modes.vsp";
    std::ofstream(file) << "[main]\nPortName=COM3\nDestinationMode=5\nStartOnAny=7\n"
                           "UseStartStopChars=1\nSendImmediatly=0\nEndChars=4328000000\n";
    vsp::test::ProgramResult result = vsp::test::RunVspboxScript(state.Path(), {"panel"},
                                                                 "properties COM3\n"
                                                                 "select 12320 General properties\n"
                                                                 "file " +
                                                                     file.string() +
                                                                     "\n"
                                                                     "click Load\n"
                                                                     "click OK\n");
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("could not be")));
    std::string keys = PortKeys(state.Path());
    EXPECT_THAT(keys, HasSubstr("\"DestinationMode\"=dword:00000002"));
    EXPECT_THAT(keys, HasSubstr("\"StartOnAny\"=dword:00000001"));
    EXPECT_THAT(keys, HasSubstr("\"EndChars\"=hex:43,28,00,00,00"));
}

TEST(DeviceManagerScriptTest, APortThatIsNotThereIsSaidSoWithTheLine) {
    vsp::test::TempFolder state;
    vsp::test::ProgramResult result = vsp::test::RunVspboxScript(state.Path(), {"panel"},
                                                                 "# no port was added\n"
                                                                 "properties COM7\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("line 2: there is no port COM7"));
    result = vsp::test::RunVspboxScript(state.Path(), {"panel"}, "properties\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("line 1: properties takes a port name"));
    vsp::test::ProgramResult help = vsp::test::RunVspbox(state.Path(), {"panel", "--help"});
    EXPECT_THAT(help.output, HasSubstr("properties COMn"));
}

// A port whose settings are gone from the registry (its device key deleted by a registry file a
// person merged) is still listed under its friendly name; its properties say that its settings
// cannot be loaded and show the device's own page alone. On the 98 kind nothing makes the key
// again before the person looks.
TEST(DeviceManagerScriptTest, APortWhoseSettingsAreGoneSaysSoAndShowsItsGeneralPage) {
    vsp::test::TempFolder state;
    ASSERT_EQ(vsp::test::RunVspbox(state.Path(), {"--os", "98", "port", "add", "COM3"}).exitCode,
              0);
    const std::filesystem::path file = state.Path() / "damage.reg";
    std::ofstream(file, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\0000\\Device "
           "Parameters]\r\n\r\n";
    ASSERT_EQ(
        vsp::test::RunVspbox(state.Path(), {"--os", "98", "reg", "import", file.string()}).exitCode,
        0);
    vsp::test::ProgramResult result = vsp::test::RunVspboxScript(
        state.Path(), {"--os", "98", "panel"}, "properties COM3\nclick OK\n");
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
    EXPECT_THAT(result.output, HasSubstr("VSP device configuration could not be loaded. Contact "
                                         "software vendor if the problem persists"));
    EXPECT_THAT(result.output, HasSubstr("#32770 \"Virtual Serial Port (COM3) Properties\""));
    EXPECT_THAT(result.output, HasSubstr("tabs: *\"General\"\n"));
}

} // namespace
} // namespace panel_test
