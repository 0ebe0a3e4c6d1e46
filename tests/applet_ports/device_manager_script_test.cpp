// A port's properties as the device manager shows them, opened by a `vspbox panel` script: the
// device's General page next to the port's two pages, Load and Save only on the port's pages,
// and OK storing what was changed in the device key.

#include "tests/mirel_e2e/vspbox_run.h"
#include "tests/support/machine_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace panel_test {
namespace {

using ::testing::HasSubstr;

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
    ASSERT_EQ(mirel_e2e::RunVspbox(state.Path(), {"port", "add", "COM3", "Address=127.0.0.5"})
                  .exitCode,
              0);
    const std::filesystem::path script = state.Path() / "session.txt";
    std::ofstream(script) << "properties COM3\n"
                             "select 12320 General properties\n"
                             "select 12320 General\n"
                             "select 12320 General properties\n"
                             "select 1069 TCP\n"
                             "click OK\n";
    mirel_e2e::ProgramResult result =
        mirel_e2e::RunVspbox(state.Path(), {"panel", "--script", script.string()});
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

    mirel_e2e::ProgramResult keys = mirel_e2e::RunVspbox(
        state.Path(), {"reg", "export", "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\ROOT\\*VSP"});
    EXPECT_THAT(keys.output, HasSubstr("\"TransportProtocol\"=dword:00000001"));
}

TEST(DeviceManagerScriptTest, APortThatIsNotThereIsSaidSoWithTheLine) {
    vsp::test::TempFolder state;
    const std::filesystem::path script = state.Path() / "session.txt";
    std::ofstream(script) << "# no port was added\n"
                             "properties COM7\n";
    mirel_e2e::ProgramResult result =
        mirel_e2e::RunVspbox(state.Path(), {"panel", "--script", script.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("line 2: there is no port COM7"));
    std::ofstream(script) << "properties\n";
    result = mirel_e2e::RunVspbox(state.Path(), {"panel", "--script", script.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("line 1: properties takes a port name"));
    mirel_e2e::ProgramResult help = mirel_e2e::RunVspbox(state.Path(), {"panel", "--help"});
    EXPECT_THAT(help.output, HasSubstr("properties COMn"));
}

// A port whose settings are gone from the registry (its device key deleted by a registry file a
// person merged) is still listed under its friendly name; its properties say that its settings
// cannot be loaded and show the device's own page alone. On the 98 kind nothing makes the key
// again before the person looks.
TEST(DeviceManagerScriptTest, APortWhoseSettingsAreGoneSaysSoAndShowsItsGeneralPage) {
    vsp::test::TempFolder state;
    ASSERT_EQ(mirel_e2e::RunVspbox(state.Path(), {"--os", "98", "port", "add", "COM3"}).exitCode,
              0);
    const std::filesystem::path file = state.Path() / "damage.reg";
    std::ofstream(file, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\0000\\Device "
           "Parameters]\r\n\r\n";
    ASSERT_EQ(mirel_e2e::RunVspbox(state.Path(), {"--os", "98", "reg", "import", file.string()})
                  .exitCode,
              0);
    const std::filesystem::path script = state.Path() / "session.txt";
    std::ofstream(script) << "properties COM3\nclick OK\n";
    mirel_e2e::ProgramResult result =
        mirel_e2e::RunVspbox(state.Path(), {"--os", "98", "panel", "--script", script.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
    EXPECT_THAT(result.output, HasSubstr("VSP device configuration could not be loaded. Contact "
                                         "software vendor if the problem persists"));
    EXPECT_THAT(result.output, HasSubstr("#32770 \"Virtual Serial Port (COM3) Properties\""));
    EXPECT_THAT(result.output, HasSubstr("tabs: *\"General\"\n"));
}

} // namespace
} // namespace panel_test
