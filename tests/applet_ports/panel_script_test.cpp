// `vspbox panel --script`: a person's session at the control panel, run by the vspbox program in
// a state folder of the test's; what it left is read back with `vspbox reg export`.

#include "tests/mirel_e2e/device_server.h"
#include "tests/mirel_e2e/vspbox_run.h"
#include "tests/support/machine_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace panel_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PanelScriptTest : public ::testing::Test {
protected:
    mirel_e2e::ProgramResult RunScript(const std::string& lines) {
        std::filesystem::path script = m_state.Path() / "session.txt";
        std::ofstream(script) << lines;
        return mirel_e2e::RunVspbox(m_state.Path(), {"panel", "--script", script.string()});
    }
    std::string PortKeys() {
        mirel_e2e::ProgramResult result = mirel_e2e::RunVspbox(
            m_state.Path(), {"reg", "export", "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\ROOT\\*VSP"});
        return result.output;
    }

    vsp::test::TempFolder m_state;
};

TEST_F(PanelScriptTest, AScriptAddsEditsAndRemovesAPort) {
    mirel_e2e::ProgramResult added = RunScript("list\n"
                                               "open VAR Ezivoro\n"
                                               "click Add\n"
                                               "fill 1008 127.0.5.6\n"
                                               "fill 1003 4005\n"
                                               "select 12320 Outbound packets\n"
                                               "fill 1040 100\n"
                                               "click OK\n"
                                               "key escape\n");
    ASSERT_EQ(added.exitCode, 0) << added.errors;
    // The device change refreshes the list before the next line is read.
    EXPECT_THAT(added.output,
                HasSubstr("2 VAR Ezivoro: VAR Ezivoro is used to configure Virtual Serial Ports"));
    EXPECT_THAT(added.output, HasSubstr("#32770 \"Properties: new VSP\""));
    EXPECT_THAT(added.output, HasSubstr("row 0: \"Virtual Serial Port (COM1)\""));
    std::string keys = PortKeys();
    EXPECT_THAT(keys, HasSubstr("\"PortName\"=\"COM1\""));
    EXPECT_THAT(keys, HasSubstr("\"DestinationIp\"=dword:7f000506"));
    EXPECT_THAT(keys, HasSubstr("\"RemoteDataPort\"=dword:00000fa5"));
    EXPECT_THAT(keys, HasSubstr("\"MaxLength\"=dword:00000064"));

    mirel_e2e::ProgramResult edited = RunScript("open VAR Ezivoro\n"
                                                "row 1014 0\n"
                                                "click Edit\n"
                                                "select 1069 TCP\n"
                                                "click OK\n"
                                                "key escape\n");
    ASSERT_EQ(edited.exitCode, 0) << edited.errors;
    EXPECT_THAT(edited.output, HasSubstr("#32770 \"Properties: VSP\""));
    keys = PortKeys();
    EXPECT_THAT(keys, HasSubstr("\"TransportProtocol\"=dword:00000001"));
    // TCP takes whole packets: the length of 100 gives way to 255.
    EXPECT_THAT(keys, HasSubstr("\"MaxLength\"=dword:000000ff"));

    // Remove asks nothing: the port goes at the click.
    mirel_e2e::ProgramResult removed = RunScript("open VAR Ezivoro\n"
                                                 "row 1014 0\n"
                                                 "click Remove\n"
                                                 "key escape\n");
    ASSERT_EQ(removed.exitCode, 0) << removed.errors;
    EXPECT_THAT(removed.output, Not(HasSubstr("message box")));
    EXPECT_THAT(PortKeys(), Not(HasSubstr("COM1")));
}

TEST_F(PanelScriptTest, AnErrorNamesTheLineAndTheControl) {
    mirel_e2e::ProgramResult result = RunScript("# a comment\n"
                                                "open VAR Ezivoro\n"
                                                "click Nowhere\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("line 3: no control \"Nowhere\" in \"VAR Ezivoro\""));
    result = RunScript("open Nothing\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("line 1: no applet \"Nothing\""));
    result = RunScript("open VAR Ezivoro\nclick Add\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors,
                HasSubstr("line 2: the input ended while \"Properties: new VSP\" was open"));
}

TEST_F(PanelScriptTest, EveryAppletOpensItsDialogAndScoutelListsTheDeviceServersFound) {
    std::unique_ptr<dsemu::Emulator> server = mirel_e2e::StartDeviceServer({});
    ASSERT_TRUE(server);
    const std::string ip = server->Configuration().ip;
    // Broadcasts leave from any free port: tests run side by side.
    std::ofstream(m_state.Path() / "tuning.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OMBREL\\Scoutel]\r\n"
           "\"BroadcastPort\"=dword:00000000\r\n\r\n";
    ASSERT_EQ(mirel_e2e::RunVspbox(m_state.Path(),
                                   {"reg", "import", (m_state.Path() / "tuning.reg").string()})
                  .exitCode,
              0);
    std::filesystem::path script = m_state.Path() / "session.txt";
    std::ofstream(script) << "open Scoutel\n"
                             "key escape\n"
                             "open Connection Wizard\n"
                             "key escape\n"
                             "open VAR Ezivoro\n"
                             "key escape\n";
    mirel_e2e::ProgramResult result = mirel_e2e::RunVspbox(
        m_state.Path(), {"panel", "--script", script.string(), "--broadcast-to", ip});
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
    // The manager with the device server it found, the wizard's first step, the port list.
    EXPECT_THAT(result.output, HasSubstr("Local Device Servers (auto-discovery by broadcast)"));
    EXPECT_THAT(result.output, HasSubstr("\"" + ip + " (local)\""));
    EXPECT_THAT(result.output, HasSubstr("Connection Wizard"));
    EXPECT_THAT(result.output, HasSubstr("Add, configure, and remove Virtual Serial Ports"));
}

TEST_F(PanelScriptTest, WithoutActionsItSaysWhatItTakesAndHelpListsTheActions) {
    mirel_e2e::ProgramResult empty = mirel_e2e::RunVspbox(m_state.Path(), {"panel"});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_THAT(empty.errors, HasSubstr("no actions were given"));
    EXPECT_THAT(empty.errors, HasSubstr("click CONTROL"));
    for (const char* command : {"panel", "wizard"}) {
        mirel_e2e::ProgramResult help = mirel_e2e::RunVspbox(m_state.Path(), {command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        for (const char* action : {"click CONTROL", "fill CONTROL TEXT", "check CONTROL on|off",
                                   "select CONTROL ITEM", "row CONTROL N", "key KEY",
                                   "answer BUTTON", "wait TEXT [SECONDS]", "dump", "Example:"})
            EXPECT_THAT(help.output, HasSubstr(action)) << command;
    }
    mirel_e2e::ProgramResult inside = RunScript("help\n"
                                                "open VAR Ezivoro\n"
                                                "help\n"
                                                "key escape\n");
    EXPECT_EQ(inside.exitCode, 0) << inside.errors;
    size_t first = inside.output.find("A CONTROL is its id");
    ASSERT_NE(first, std::string::npos) << inside.output;
    EXPECT_NE(inside.output.find("A CONTROL is its id", first + 1), std::string::npos);
}

TEST_F(PanelScriptTest, AWaitEndsWhenItsTextShowsOrFailsWithItsLine) {
    mirel_e2e::ProgramResult result = RunScript("open VAR Ezivoro\n"
                                                "wait Add, configure, and remove\n"
                                                "wait \"nothing of the kind\" 1\n"
                                                "key escape\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors,
                HasSubstr("line 3: \"nothing of the kind\" did not show within 1 seconds"));
    EXPECT_THAT(result.errors, Not(HasSubstr("line 2")));
}

} // namespace
} // namespace panel_test
