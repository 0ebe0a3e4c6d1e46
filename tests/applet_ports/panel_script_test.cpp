// `vspbox panel --script`: a person's session at the control panel, run by the vspbox program in
// a state folder of the test's; what it left is read back with `vspbox reg export`.

#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/shell_command.h"
#include "tests/support/vspbox_run.h"
#include "tools/dsemu/firmware_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace panel_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PanelScriptTest : public ::testing::Test {
protected:
    vsp::test::ProgramResult RunScript(const std::string& lines,
                                       const std::vector<std::string>& more = {}) {
        return vsp::test::RunVspboxScript(m_state.Path(), {"panel"}, lines, more);
    }
    // The device-server manager's broadcasts leave from any free port: tests run side by side.
    void UseAnyBroadcastPort() { ASSERT_TRUE(vsp::test::UseAnyBroadcastPort(m_state.Path())); }
    std::string PortKeys() {
        vsp::test::ProgramResult result = vsp::test::RunVspbox(
            m_state.Path(), {"reg", "export", "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\ROOT\\*VSP"});
        return result.output;
    }

    vsp::test::TempFolder m_state;
};

// A script reads like a transcript: each line shows before what it brought.
TEST_F(PanelScriptTest, EachLineShowsBeforeTheTreeItBrought) {
    vsp::test::ProgramResult result = RunScript("list\n"
                                                "open VAR Ezivoro\n"
                                                "click Add\n"
                                                "key escape\n"
                                                "key escape\n");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::string& out = result.output;
    std::size_t list = out.find("> list\n0 Scoutel: ");
    std::size_t open = out.find("> open VAR Ezivoro\n#32770 ");
    std::size_t add = out.find("> click Add\n#32770 \"Properties: new VSP - V");
    ASSERT_NE(list, std::string::npos) << out;
    ASSERT_NE(open, std::string::npos) << out;
    ASSERT_NE(add, std::string::npos) << out;
    EXPECT_LT(list, open);
    EXPECT_LT(open, add);
}

// Nothing can be typed into the port-name drop-down list: the fill fails on its line, and no
// port is made.
TEST_F(PanelScriptTest, AFillOfADropDownListFailsOnItsLine) {
    vsp::test::ProgramResult result = RunScript("open VAR Ezivoro\n"
                                                "click Add\n"
                                                "fill 1022 COMX7\n"
                                                "click OK\n");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_THAT(result.errors,
                HasSubstr("vspbox: line 3: control \"1022\" is a drop-down list: nothing can be "
                          "typed into it (select 1022 ITEM picks one of its items)\n"));
    EXPECT_THAT(result.output, Not(HasSubstr("> click OK")));
    EXPECT_THAT(PortKeys(), Not(HasSubstr("PortName")));
}

// At a terminal a mistyped line is said and the session goes on; the person sees their own
// lines, so none is shown again.
TEST_F(PanelScriptTest, AtATerminalAMistypedLineIsSaidAndTheSessionGoesOn) {
    if (vsp::test::RunCommand("command -v script").exitCode != 0)
        GTEST_SKIP() << "util-linux's script is not installed";
    // The vspbox of the build, beside the test program.
    std::filesystem::path vspbox =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vspbox";
    vsp::test::CommandOutcome outcome = vsp::test::RunCommand(
        "printf 'bogus\\nlist\\n' | VSPBOX_STATE='" + m_state.Path().string() +
        "' timeout 120 script -qec '" + vspbox.string() + " panel' /dev/null");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr("vspbox: line 1: \"bogus\" needs an open applet"));
    EXPECT_THAT(outcome.output, HasSubstr("0 Scoutel: Scoutel is used to configure"));
    EXPECT_THAT(outcome.output, Not(HasSubstr("> list")));
}

TEST_F(PanelScriptTest, AScriptAddsEditsAndRemovesAPort) {
    vsp::test::ProgramResult added = RunScript("list\n"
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
    EXPECT_THAT(added.output, HasSubstr("#32770 \"Properties: new VSP - V"));
    EXPECT_THAT(added.output, HasSubstr("row 0: \"Virtual Serial Port (COM1)\""));
    std::string keys = PortKeys();
    EXPECT_THAT(keys, HasSubstr("\"PortName\"=\"COM1\""));
    EXPECT_THAT(keys, HasSubstr("\"DestinationIp\"=dword:7f000506"));
    EXPECT_THAT(keys, HasSubstr("\"RemoteDataPort\"=dword:00000fa5"));
    EXPECT_THAT(keys, HasSubstr("\"MaxLength\"=dword:00000064"));

    vsp::test::ProgramResult edited = RunScript("open VAR Ezivoro\n"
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
    vsp::test::ProgramResult removed = RunScript("open VAR Ezivoro\n"
                                                 "row 1014 0\n"
                                                 "click Remove\n"
                                                 "key escape\n");
    ASSERT_EQ(removed.exitCode, 0) << removed.errors;
    EXPECT_THAT(removed.output, Not(HasSubstr("message box")));
    EXPECT_THAT(PortKeys(), Not(HasSubstr("COM1")));
}

// A listening port that another port holds would stop one of the two at the next boot: the
// sheet's OK refuses it with the reason, before anything is stored, and stays open.
TEST_F(PanelScriptTest, OkRefusesAListeningPortAnotherPortHolds) {
    std::string listening = vsp::test::FreeUdpPort();
    ASSERT_NE(listening, "0");
    for (const std::vector<std::string>& add :
         {std::vector<std::string>{"port", "add", "COM3"},
          std::vector<std::string>{"port", "add", "COM4", "RoutingMode=0",
                                   "ListeningPort=" + listening}}) {
        vsp::test::ProgramResult added = vsp::test::RunVspbox(m_state.Path(), add);
        ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
    }
    std::string before = PortKeys();
    vsp::test::ProgramResult result = RunScript("open VAR Ezivoro\n"
                                                "row 1014 0\n"
                                                "click Edit\n"
                                                "select 1093 Server\n"
                                                "fill 1013 " +
                                                listening +
                                                "\n"
                                                "click OK\n"
                                                "click Cancel\n"
                                                "key escape\n");
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("The port settings cannot be used: COM4 listens on UDP "
                                         "port " +
                                         listening +
                                         " already; give this port another listening port, or 0 "
                                         "for any"));
    EXPECT_EQ(PortKeys(), before);
    vsp::test::ProgramResult listed = vsp::test::RunVspbox(m_state.Path(), {"port", "list"});
    EXPECT_THAT(listed.output, ::testing::ContainsRegex("\nCOM3 [^\n]*running"));
    EXPECT_THAT(listed.output, ::testing::ContainsRegex("\nCOM4 [^\n]*running"));
}

// The names of `text`'s values ("Name"=... in a .reg export, Name=... in a settings file) from
// the line that starts `section` to the next section, in order.
std::vector<std::string> ValueNames(const std::string& text, const std::string& section) {
    std::vector<std::string> names;
    std::istringstream lines(text.substr(std::min(text.find(section), text.size())));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty() && line[0] != '[') {
        std::string name = line.substr(0, line.find('='));
        if (!name.empty() && name.front() == '"')
            name = name.substr(1, name.size() - 2);
        names.push_back(name);
    }
    return names;
}

// A port added at the panel with a stop character whose post-character count is typed past the
// spin's 16: the count is stored as typed, and the device key and a saved settings file hold the
// values in the one order the settings object exchanges them.
TEST_F(PanelScriptTest, AnAddedPortKeepsATypedPostCharacterCountAndItsValuesInOrder) {
    const std::filesystem::path file = m_state.Path() / "saved.vsp";
    vsp::test::ProgramResult added = RunScript("open VAR Ezivoro\n"
                                               "click Add\n"
                                               "fill 1008 127.0.5.6\n"
                                               "fill 1003 4005\n"
                                               "select 12320 Outbound packets\n"
                                               "click 1060\n"
                                               "check 1055 on\n"
                                               "click 1042\n"
                                               "click 1059\n"
                                               "fill 1049 0x43\n"
                                               "fill 1048 40\n"
                                               "click OK\n"
                                               "click OK\n"
                                               "file " +
                                               file.string() +
                                               "\n"
                                               "click Save\n"
                                               "click OK\n"
                                               "key escape\n");
    ASSERT_EQ(added.exitCode, 0) << added.errors << added.output;
    std::string keys = PortKeys();
    EXPECT_THAT(keys, HasSubstr("\"EndChars\"=hex:43,28,00,00,00"));
    const std::vector<std::string> order = {"LastError",
                                            "PortName",
                                            "Subst",
                                            "OnFly",
                                            "RXTXLogging",
                                            "AutoDiscard",
                                            "TransportProtocol",
                                            "ConnectionTimeout",
                                            "DisconnectTimeout",
                                            "LocalDataPort",
                                            "DestinationMode",
                                            "RoutingMode",
                                            "ConnectMode",
                                            "DestinationMacIpMapping",
                                            "DestinationIp",
                                            "DestinationEthernet",
                                            "RemoteDataPort",
                                            "SwitchPrefix",
                                            "SendImmediatly",
                                            "ForceNewPacket",
                                            "UseMaxDelay",
                                            "UseStartStopChars",
                                            "MaxDelay",
                                            "MaxLength",
                                            "StartOnAny",
                                            "StartChars",
                                            "EndChars"};
    EXPECT_EQ(ValueNames(keys, "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\"
                               "0000\\Device Parameters]"),
              order);
    std::ifstream saved(file);
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_THAT(text, HasSubstr("EndChars=4328000000"));
    EXPECT_EQ(ValueNames(text, "[main]"), order) << text;
}

TEST_F(PanelScriptTest, AnErrorNamesTheLineAndTheControl) {
    vsp::test::ProgramResult result = RunScript("# a comment\n"
                                                "open VAR Ezivoro\n"
                                                "click Nowhere\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("line 3: no control \"Nowhere\" in \"VAR Ezivoro - V"));
    result = RunScript("open Nothing\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("line 1: no applet \"Nothing\""));
    result = RunScript("open VAR Ezivoro\nclick Add\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors,
                HasSubstr("line 2: the input ended while \"Properties: new VSP - V"));
}

TEST_F(PanelScriptTest, EveryAppletOpensItsDialogAndScoutelListsTheDeviceServersFound) {
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer({});
    ASSERT_TRUE(server);
    const std::string ip = server->Configuration().ip;
    UseAnyBroadcastPort();
    vsp::test::ProgramResult result = RunScript("open Scoutel\n"
                                                "key escape\n"
                                                "open Connection Wizard\n"
                                                "key escape\n"
                                                "open VAR Ezivoro\n"
                                                "key escape\n",
                                                {"--broadcast-to", ip});
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
    // The manager with the device server it found, the wizard's first step, the port list.
    EXPECT_THAT(result.output, HasSubstr("Local Device Servers (auto-discovery by broadcast)"));
    EXPECT_THAT(result.output, HasSubstr("\"" + ip + " (local)\""));
    EXPECT_THAT(result.output, HasSubstr("Connection Wizard"));
    EXPECT_THAT(result.output, HasSubstr("Add, configure, and remove Virtual Serial Ports"));
}

// The pin control demo is the setup's shortcut "rundll32 nvlpanel.cpl,PinDemo": a person picks
// the device server, drives a line in the I/O demo and closes it, which reboots the server.
TEST_F(PanelScriptTest, ThePinDemoShortcutOpensThePinAndIoDemos) {
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer({});
    ASSERT_TRUE(server);
    const std::string ip = server->Configuration().ip;
    UseAnyBroadcastPort();
    vsp::test::ProgramResult result = RunScript("rundll nvlpanel.cpl,PinDemo\n"
                                                "row 1166 0\n"
                                                "click Pin Control\n"
                                                "check 1189 on\n"
                                                "click Update\n"
                                                "click Close\n"
                                                "click Cancel\n",
                                                {"--broadcast-to", ip});
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
    // The chooser with the device server it found, then the I/O demo: pin 1 HI after the update.
    EXPECT_THAT(result.output, HasSubstr("Button #1013 \"Pin Control\""));
    EXPECT_THAT(result.output, HasSubstr("\"" + ip + " (local)\""));
    EXPECT_THAT(result.output, HasSubstr("Button #1198 \"&Update\""));
    EXPECT_THAT(result.output, HasSubstr("Edit #1195 \"HI\""));
    ASSERT_TRUE(server->WaitUntil([&] { return server->Snapshot().reboots == 1; },
                                  std::chrono::seconds(10)));
    std::vector<std::string> sets;
    for (const std::string& event : vsp::test::ReceivedEvents(*server))
        if (event.rfind("cmd:PS1", 0) == 0)
            sets.push_back(event);
    EXPECT_EQ(sets, (std::vector<std::string>{"cmd:PS10", "cmd:PS11"}));

    vsp::test::ProgramResult missing = RunScript("rundll nvlpanel.cpl,NoSuchEntry\n");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.errors, HasSubstr("line 1: "));
    EXPECT_THAT(missing.errors, HasSubstr("NoSuchEntry"));
}

// A device server left in firmware upgrade mode by an upload that ended half-way shows so in the
// manager, and a new upload starts from there and brings the new firmware.
TEST_F(PanelScriptTest, TheManagerUploadsFirmwareToADeviceServerInUpgradeMode) {
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer({});
    ASSERT_TRUE(server);
    server->SetLoaderMode(true);
    const std::string ip = server->Configuration().ip;
    const std::string firmware = (m_state.Path() / "fw.bin").string();
    ASSERT_TRUE(dsemu::WriteFirmwareFile(firmware, "V3.60"));
    UseAnyBroadcastPort();
    vsp::test::ProgramResult result =
        RunScript("open Scoutel\n"
                  "row 1166 0\n"
                  "click Upgrade\n"
                  "fill 1109 " +
                      firmware +
                      "\n"
                      "click OK\n"
                      "wait Firmware upgrade completed successfully 60\n"
                      "click OK\n"
                      "key escape\n",
                  {"--broadcast-to", ip});
    ASSERT_EQ(result.exitCode, 0) << result.errors << result.output;
    EXPECT_THAT(result.output, HasSubstr("\"Device Server is running in the firmware upgrade mode "
                                         "and is ready to accept new firmware file."));
    EXPECT_THAT(result.output, HasSubstr("\"Firmware upgrade completed successfully\""));
    EXPECT_EQ(server->Snapshot().firmware, "V3.60");
    EXPECT_FALSE(server->Snapshot().loaderMode);
}

TEST_F(PanelScriptTest, WithoutActionsItSaysWhatItTakesAndHelpListsTheActions) {
    vsp::test::ProgramResult empty = vsp::test::RunVspbox(m_state.Path(), {"panel"});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_THAT(empty.errors, HasSubstr("no actions were given"));
    EXPECT_THAT(empty.errors, HasSubstr("click CONTROL"));
    for (const char* command : {"panel", "wizard"}) {
        vsp::test::ProgramResult help = vsp::test::RunVspbox(m_state.Path(), {command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        for (const char* action : {"click CONTROL", "fill CONTROL TEXT", "check CONTROL on|off",
                                   "select CONTROL ITEM", "row CONTROL N", "key KEY",
                                   "answer BUTTON", "wait TEXT [SECONDS]", "dump", "Example:"})
            EXPECT_THAT(help.output, HasSubstr(action)) << command;
        // Libraries' entries and the device manager are the panel's, not the wizard's.
        for (const char* action : {"rundll MODULE,ENTRY", "properties COMn"})
            EXPECT_EQ(help.output.find(action) != std::string::npos,
                      std::string(command) == "panel")
                << command << ": " << action;
    }
    vsp::test::ProgramResult inside = RunScript("help\n"
                                                "open VAR Ezivoro\n"
                                                "help\n"
                                                "key escape\n");
    EXPECT_EQ(inside.exitCode, 0) << inside.errors;
    size_t first = inside.output.find("A CONTROL is its id");
    ASSERT_NE(first, std::string::npos) << inside.output;
    EXPECT_NE(inside.output.find("A CONTROL is its id", first + 1), std::string::npos);
}

TEST_F(PanelScriptTest, AWaitEndsWhenItsTextShowsOrFailsWithItsLine) {
    vsp::test::ProgramResult result = RunScript("open VAR Ezivoro\n"
                                                "wait Add, configure, and remove\n"
                                                "wait \"nothing of the kind\" 1\n"
                                                "key escape\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors,
                HasSubstr("line 3: \"nothing of the kind\" did not show within 1 seconds"));
    EXPECT_THAT(result.errors, Not(HasSubstr("line 2")));
}

// Ending the input ends the session with status 1, in bounded time, whatever window is in
// front: here the manager with no device server to find, and the same after a comment line.
TEST_F(PanelScriptTest, TheInputEndingWithAWindowOpenEndsTheSession) {
    UseAnyBroadcastPort();
    for (const char* lines :
         {"open Scoutel\n", "open Scoutel\n# nothing more\n", "open VAR Ezivoro\nclick Add\n"}) {
        vsp::test::ProgramResult result = vsp::test::RunVspboxScript(
            m_state.Path(), {"panel"}, lines, {}, std::chrono::seconds(40));
        EXPECT_EQ(result.exitCode, 1) << lines << result.errors;
        EXPECT_THAT(result.errors, HasSubstr("the input ended while")) << lines;
    }
}

// The scripted person clicks a link inside a link text, and keys with Ctrl: Ctrl+S opens the
// manager's tuning dialog.
TEST_F(PanelScriptTest, ALinkIsClickedByItsTextAndKeysTakeCtrl) {
    UseAnyBroadcastPort();
    vsp::test::ProgramResult result = RunScript("open Scoutel\n"
                                                "click 1096 More info...\n"
                                                "click OK\n"
                                                "key ctrl+s\n"
                                                "key escape\n"
                                                "key escape\n");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_THAT(result.output, HasSubstr("help shown: C:\\Program Files\\Ombrel\\ombrel_docs.chm::/"
                                         "sct_troubleshooting_ad.htm"));
    EXPECT_THAT(result.output, HasSubstr("#32770 \"Scoutel Settings\""));
    result = RunScript("open VAR Ezivoro\nkey ctrl+nothing\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("line 2: no key \"ctrl+nothing\""));
}

// A property grid's row is clicked by its name on the tab of its group (the tabs' grids all
// have the id 0: the one that shows is taken); the device server's settings.
TEST_F(PanelScriptTest, AGridsRowIsClickedByItsName) {
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer({});
    ASSERT_TRUE(server);
    const std::string ip = server->Configuration().ip;
    UseAnyBroadcastPort();
    vsp::test::ProgramResult result = RunScript("open Scoutel\n"
                                                "row 1166 0\n"
                                                "click Settings\n"
                                                "select 1253 Notification\n"
                                                "row 0 Notification port\n"
                                                "key escape\n"
                                                "key escape\n",
                                                {"--broadcast-to", ip});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_THAT(result.output,
                HasSubstr("row 1 \"Notification port\" = \"Last port\" current editing"));
}

// An applet open in one emulated computer does not keep another computer of the same session
// from opening it; an open that opens nothing says so and fails.
TEST_F(PanelScriptTest, AnAppletOpenInOneComputerOpensInAnother) {
    vsp::test::TempFolder session;
    vsp::test::TempFolder other;
    ::setenv("VSPBOX_SESSION_DIR", session.Path().c_str(), 1);
    {
        vsp::test::VspboxProcess first(other.Path(), {"panel"});
        ASSERT_TRUE(first.Started());
        const std::string open = "open VAR Ezivoro\n";
        ASSERT_TRUE(first.Write({reinterpret_cast<const std::uint8_t*>(open.data()), open.size()},
                                std::chrono::seconds(10)));
        std::string line;
        for (int i = 0; i < 200 && line.find("VAR Ezivoro") == std::string::npos; ++i)
            line = first.ReadLine(std::chrono::seconds(30));
        ASSERT_THAT(line, HasSubstr("VAR Ezivoro"));
        vsp::test::ProgramResult second = RunScript("open VAR Ezivoro\nkey escape\n");
        EXPECT_EQ(second.exitCode, 0) << second.errors;
        EXPECT_THAT(second.output, HasSubstr("Add, configure, and remove Virtual Serial Ports"));
        const std::string close = "key escape\n";
        first.Write({reinterpret_cast<const std::uint8_t*>(close.data()), close.size()},
                    std::chrono::seconds(10));
        EXPECT_EQ(first.Finish(std::chrono::seconds(40)).exitCode, 0);
    }
    ::unsetenv("VSPBOX_SESSION_DIR");
}

// The wizard's script as its help shows it: a caption matches without its decorations
// ("Next >"), and the help's example runs as written.
TEST_F(PanelScriptTest, TheWizardsHelpExampleRunsAsWritten) {
    vsp::test::ProgramResult help = vsp::test::RunVspbox(m_state.Path(), {"wizard", "--help"});
    ASSERT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.output, Not(HasSubstr("  list ")));
    const std::string marker = "printf '";
    size_t start = help.output.find(marker);
    ASSERT_NE(start, std::string::npos) << help.output;
    start += marker.size();
    size_t end = help.output.find('\'', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_THAT(help.output.substr(end), HasSubstr("| vspbox wizard"));
    std::string lines = help.output.substr(start, end - start);
    for (size_t at = lines.find("\\n"); at != std::string::npos; at = lines.find("\\n"))
        lines.replace(at, 2, "\n");
    vsp::test::ProgramResult result = vsp::test::RunVspboxScript(m_state.Path(), {"wizard"}, lines);
    EXPECT_EQ(result.exitCode, 0) << lines << result.errors;
}

} // namespace
} // namespace panel_test
