// A person's F1, the applets' titles and a method dialog of the settings grid, driven through
// `vspbox panel` and `vspbox wizard` scripts.

#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace panel_test {
namespace {

using ::testing::HasSubstr;

constexpr char kHelpShown[] = "help shown: C:\\Program Files\\Ombrel\\ombrel_docs.chm::/";
// The version resource of the installed applet library, which the titles end with.
constexpr char kVersionSuffix[] = " - V1.0.0.1\"";

class HelpAndTitlesScriptTest : public ::testing::Test {
protected:
    vsp::test::ProgramResult Run(const std::string& command, const std::string& lines,
                                 const std::vector<std::string>& more = {}) {
        return vsp::test::RunVspboxScript(m_state.Path(), {command}, lines, more);
    }
    // The device-server manager's broadcasts leave from any free port: tests run side by side.
    void UseAnyBroadcastPort() { ASSERT_TRUE(vsp::test::UseAnyBroadcastPort(m_state.Path())); }

    vsp::test::TempFolder m_state;
};

// F1 opens the help of the window in front, whichever control has the focus: a button of the
// wizard, the list of the ports applet, the tabs of a port's sheet (the page in front answers),
// the list of the device-server manager.
TEST_F(HelpAndTitlesScriptTest, F1OpensTheHelpOfTheWindowInFront) {
    UseAnyBroadcastPort();
    struct Case {
        const char* command;
        const char* lines;
        const char* topic;
    };
    const Case cases[] = {
        {"wizard", "key f1\nclick Cancel\n", "cw_welcome.htm"},
        {"panel", "open VAR Ezivoro\nkey f1\nkey escape\n", "vsp_manager.htm"},
        {"panel", "open VAR Ezivoro\nclick Add\nkey f1\nclick Cancel\nkey escape\n",
         "vsp_manager.htm"},
        {"panel",
         "open VAR Ezivoro\nclick Add\nselect 12320 Outbound packets\nkey f1\nclick Cancel\n"
         "key escape\n",
         "vsp_outbound_packets.htm"},
        {"panel", "open Scoutel\nkey escape\nkey f1\nkey escape\n", "scoutel.htm"},
    };
    for (const Case& c : cases) {
        vsp::test::ProgramResult result = Run(c.command, c.lines);
        EXPECT_EQ(result.exitCode, 0) << c.lines << result.errors;
        EXPECT_THAT(result.output, HasSubstr(std::string(kHelpShown) + c.topic)) << c.lines;
    }
    // Without F1 no help shows.
    vsp::test::ProgramResult quiet = Run("panel", "open VAR Ezivoro\nkey escape\n");
    EXPECT_THAT(quiet.output, ::testing::Not(HasSubstr(kHelpShown)));
}

// The applets' titles end with the version of the installed library.
TEST_F(HelpAndTitlesScriptTest, TheAppletsTitlesCarryTheLibrarysVersion) {
    UseAnyBroadcastPort();
    vsp::test::ProgramResult wizard = Run("wizard", "click Cancel\n");
    EXPECT_EQ(wizard.exitCode, 0) << wizard.errors;
    EXPECT_THAT(wizard.output,
                HasSubstr(std::string("#32770 \"Ombrel Connection Wizard") + kVersionSuffix));
    vsp::test::ProgramResult panel = Run("panel", "open VAR Ezivoro\nclick Add\nclick Cancel\n"
                                                  "key escape\nopen Scoutel\nkey escape\n"
                                                  "key escape\n");
    EXPECT_EQ(panel.exitCode, 0) << panel.errors;
    for (const char* title : {"VAR Ezivoro", "Properties: new VSP", "Scoutel"})
        EXPECT_THAT(panel.output, HasSubstr(std::string("#32770 \"") + title + kVersionSuffix))
            << title;
}

// The device server's notification bitmask is edited in its dialog, opened from the row's "..."
// button, and the device server keeps what the person chose; F1 there shows the dialog's help.
TEST_F(HelpAndTitlesScriptTest, TheNotificationBitmaskRowOpensItsDialog) {
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer({});
    ASSERT_TRUE(server);
    const std::string ip = server->Configuration().ip;
    UseAnyBroadcastPort();
    vsp::test::ProgramResult result = Run("panel",
                                          "open Scoutel\n"
                                          "row 1166 0\n"
                                          "click Settings\n"
                                          "select 1253 Notification\n"
                                          "key f1\n"
                                          "row 0 Notification bitmask\n"
                                          "click ...\n"
                                          "check 1276 off\n"
                                          "click OK\n"
                                          "click OK\n"
                                          "row 1166 0\n"
                                          "click Settings\n"
                                          "select 1253 Notification\n"
                                          "key escape\n"
                                          "key escape\n",
                                          {"--broadcast-to", ip});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // F1 in the settings dialog, on its tabs, opens its help.
    EXPECT_THAT(result.output, HasSubstr(std::string(kHelpShown) + "sct_settings_dialog.htm"));
    EXPECT_THAT(result.output, HasSubstr("#32770 \"Edit Notification Bitmask\""));
    EXPECT_THAT(result.output, HasSubstr("Button #1276 \"Transmit changes on CTS line\""));
    // Read back from the device server: only the DSR bit (4) is left.
    const size_t reopened = result.output.rfind("#32770 \"Settings: DS");
    ASSERT_NE(reopened, std::string::npos);
    EXPECT_THAT(result.output.substr(reopened),
                HasSubstr("row 0 \"Notification bitmask\" = \"4\""));
}

} // namespace
} // namespace panel_test
