// The device-server manager's COM-port mode at the control panel, run by the vspbox program: a
// dsemu on the cable of the standard port COM2 (its setup button pressed, or held at power-up)
// is reached through "Device Servers attached to the COM port": its settings read and written
// over the serial line, its factory settings restored after question 303, its firmware
// uploaded over XMODEM; and by `vspbox ds upgrade-serial COM2`.

#include "tests/dsemu/peer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace comports_test {
namespace {

using ::testing::HasSubstr;
using vsp::test::Launch;
using vsp::test::ProgramResult;
using vsp::test::VspboxProcess;
using namespace std::chrono_literals;

// The manager's way to the device server on COM2.
constexpr char kComPortMode[] = "open Scoutel\n"
                                "select 1165 Device Servers attached to the COM port\n"
                                "row 1014 0\n";

// One computer of the kind the parameter names, with COM2 on the cable of a dsemu of its own;
// both see only this test's session folder, so the manager's first discovery finds that one.
class ManagerOnTheCable : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_folder.Path() / "session");
        std::ofstream(m_folder.Path() / "tuning.reg", std::ios::binary)
            << vsp::test::kAnyBroadcastPortTuning;
        ASSERT_EQ(Vspbox({"reg", "import", (m_folder.Path() / "tuning.reg").string()}).exitCode,
                  0);
        ASSERT_EQ(Vspbox({"serial", "add", "COM2=" + Cable()}).exitCode, 0);
    }

    std::string Cable() const { return (m_folder.Path() / "cable").string(); }
    std::string Session() const {
        return "VSPBOX_SESSION_DIR=" + (m_folder.Path() / "session").string();
    }

    ProgramResult Vspbox(std::vector<std::string> words) const {
        words.insert(words.begin(),
                     {"--state", (m_folder.Path() / "state").string(), "--os", GetParam()});
        return vsp::test::RunProgram(Launch{.environment = {Session()}}, words, 150s);
    }

    // The device server, its setup button as `button` says, its frames logged.
    void StartDeviceServer(const std::string& button) {
        m_ip = dsemu::test::NextTestIp();
        m_server = std::make_unique<VspboxProcess>(
            Launch{.program = "dsemu", .environment = {Session()}},
            std::vector<std::string>{"--ip", m_ip, "--serial", Cable(), "--setup-button", button,
                                     "--log", Log().string()});
        std::string ready = m_server->ReadLine(10s);
        ASSERT_THAT(ready, HasSubstr("serial " + Cable())) << ready;
    }

    ProgramResult Panel(const std::string& actions) const {
        std::filesystem::path script = m_folder.Path() / "actions.txt";
        std::ofstream(script) << actions;
        return Vspbox({"panel", "--script", script.string()});
    }

    std::filesystem::path Log() const { return m_folder.Path() / "frames.log"; }
    std::string Frames() const {
        std::ifstream in(Log());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    vsp::test::TempFolder m_folder;
    std::string m_ip;
    std::unique_ptr<VspboxProcess> m_server;
};

TEST_P(ManagerOnTheCable, SettingsAreReadAndWrittenOverTheSerialLine) {
    StartDeviceServer("press");
    ProgramResult panel = Panel(std::string(kComPortMode) + "click Settings\n"
                                                            "select 1253 Names\n"
                                                            "row 0 Device name\n"
                                                            "type lab\n"
                                                            "key enter\n"
                                                            "key escape\n");
    EXPECT_EQ(panel.exitCode, 0) << panel.errors;
    EXPECT_THAT(panel.output, HasSubstr("\"Settings: DS V3.51b\""));
    EXPECT_THAT(panel.output, HasSubstr("row 0: \"COM2\""));
    // The serial session ended with the device server's restart: the network reaches it again.
    ProgramResult read = Vspbox({"ds", "get", m_ip, "DN"});
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(read.output, "DN=lab\n");
}

TEST_P(ManagerOnTheCable, InitializeAsksFirstThenRestoresTheFactorySettings) {
    StartDeviceServer("press");
    ProgramResult panel = Panel(std::string(kComPortMode) + "click Initialize\n"
                                                            "click OK\n"
                                                            "key escape\n");
    EXPECT_EQ(panel.exitCode, 0) << panel.errors;
    EXPECT_THAT(panel.output, HasSubstr("\"All Settings will be restored to their default factory "
                                        "values\\nDo you wish to continue?\""));
    // In its programming mode: "V" answered, then "I" (initialise) and "E" (restart), framed.
    std::string frames = Frames();
    EXPECT_THAT(frames, HasSubstr("rx serial " + Cable() + " 02 49 0d"));
    EXPECT_THAT(frames, HasSubstr("rx serial " + Cable() + " 02 45 0d"));
    EXPECT_LT(frames.find(" 02 49 0d"), frames.find(" 02 45 0d"));
}

TEST_P(ManagerOnTheCable, UpgradeUploadsTheFirmwareToTheSerialLoader) {
    const std::string firmware = (m_folder.Path() / "fw.bin").string();
    ASSERT_EQ(vsp::test::RunProgram(Launch{.program = "dsemu"},
                                    {"--write-firmware", firmware, "--firmware", "V3.52"})
                  .exitCode,
              0);
    StartDeviceServer("power-up");
    ProgramResult panel = Panel(std::string(kComPortMode) + "click Upgrade\n"
                                                            "fill 1109 " + firmware + "\n"
                                                            "click OK\n"
                                                            "wait Upgrade completed 120\n"
                                                            "click OK\n"
                                                            "key escape\n");
    EXPECT_EQ(panel.exitCode, 0) << panel.errors;
    EXPECT_THAT(panel.output,
                HasSubstr("Upgrade completed successfully. Switch the Device Server off and back "
                          "on to start normal operation."));
    // The image went over the cable, its trailer last ("OBIN").
    EXPECT_THAT(Frames(), HasSubstr(" 4f 42 49 4e "));
}

// The console's upload over the cable of a standard port, the device server in its loader.
TEST_P(ManagerOnTheCable, TheConsoleUploadsOverAStandardPortsCable) {
    const std::string firmware = (m_folder.Path() / "fw.bin").string();
    ASSERT_EQ(vsp::test::RunProgram(Launch{.program = "dsemu"},
                                    {"--write-firmware", firmware, "--firmware", "V3.52"})
                  .exitCode,
              0);
    StartDeviceServer("power-up");
    ProgramResult upgraded = Vspbox({"ds", "upgrade-serial", "COM2", firmware, "--yes"});
    EXPECT_EQ(upgraded.exitCode, 0) << upgraded.errors;
    // The manager's closing message, as the console shows messages: on standard error.
    EXPECT_THAT(upgraded.errors, HasSubstr("Upgrade completed successfully."));
    EXPECT_THAT(Frames(), HasSubstr(" 4f 42 49 4e "));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ManagerOnTheCable, ::testing::Values("2000", "98"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return "Windows" + info.param;
                         });

} // namespace
} // namespace comports_test
