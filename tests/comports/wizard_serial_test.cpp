// The connection wizard's serial access, run by the vspbox program: a device server that the PC
// cannot reach over the network is configured now through the standard port COM2, whose cable
// a dsemu is on: the wizard offers COM2 in its list, reads the device server's settings over
// the cable, programs it there, and its final screen links to "DS (COM2) Settings", which
// opens the settings over the same cable once the device server's setup button is pressed.

#include "tests/dsemu/peer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace comports_test {
namespace {

using ::testing::HasSubstr;
using vsp::test::Launch;
using vsp::test::ProgramResult;
using vsp::test::VspboxProcess;
using namespace std::chrono_literals;

// The steps of a link between an application and a device server the PC cannot reach, which
// is configured now over COM2; then the final screen's link, its settings, and Finish.
constexpr char kActions[] = "click Next\n"
                            "check 1163 on\n"   // an application on this PC
                            "click Next\n"
                            "check 1294 on\n"   // not accessible from this PC
                            "click Next\n"      // who sends first
                            "click Next\n"      // gateway and netmask
                            "click Next\n"      // transport and listening ports
                            "click Next\n"      // serial settings
                            "click Next\n"      // how it is programmed
                            "check 1108 on\n"   // now, via the serial port
                            "row 1014 0\n"      // COM2
                            "click Next\n"      // its settings read over the cable
                            "click Finish\n"    // programmed over the cable
                            "click 1176 DS (COM2) Settings\n"
                            "wait Settings: DS 60\n"
                            "key escape\n"
                            "click Finish\n";

std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class WizardOnTheCable : public ::testing::TestWithParam<std::string> {
protected:
    vsp::test::TempFolder m_folder;
};

TEST_P(WizardOnTheCable, ConfiguresTheDeviceServerNowViaTheSerialPort) {
    const std::filesystem::path state = m_folder.Path() / "state";
    const std::string cable = (m_folder.Path() / "cable").string();
    const std::filesystem::path log = m_folder.Path() / "frames.log";
    const std::string session = "VSPBOX_SESSION_DIR=" + (m_folder.Path() / "session").string();
    std::filesystem::create_directories(m_folder.Path() / "session");
    ASSERT_EQ(vsp::test::RunVspbox(state, {"--os", GetParam(), "serial", "add", "COM2=" + cable})
                  .exitCode,
              0);
    VspboxProcess server(Launch{.program = "dsemu", .environment = {session}},
                         {"--ip", dsemu::test::NextTestIp(), "--serial", cable, "--setup-button",
                          "press", "--log", log.string()});
    ASSERT_THAT(server.ReadLine(10s), HasSubstr("serial " + cable));

    VspboxProcess wizard(Launch{.environment = {session}},
                         {"--state", state.string(), "--os", GetParam(), "wizard"});
    ASSERT_TRUE(wizard.Write(dsemu::test::ToBytes(kActions), 10s));
    wizard.CloseInput();
    // Programmed and restarted ("E"), the device server is out of its programming mode: the
    // link's session asks for it ("V") until the person presses the setup button.
    const std::string restart = "02 45 0d";
    const std::string ask = "02 56 0d";
    auto asked = [&] {
        std::string frames = Read(log);
        std::size_t restarted = frames.find(restart);
        return restarted != std::string::npos && frames.find(ask, restarted) != std::string::npos;
    };
    // What the wizard prints is taken meanwhile, so that it never waits on a full pipe.
    std::string shown;
    for (auto until = std::chrono::steady_clock::now() + 90s;
         !asked() && std::chrono::steady_clock::now() < until;)
        shown += dsemu::test::ToText(wizard.Read(1 << 16, 20ms));
    ASSERT_TRUE(asked()) << Read(log);
    ASSERT_EQ(::kill(server.ProcessId(), SIGUSR1), 0);

    ProgramResult ended = wizard.Finish(120s);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    ended.output = shown + ended.output;
    EXPECT_THAT(ended.output, HasSubstr("How will the Device Server be programmed?"));
    EXPECT_THAT(ended.output, HasSubstr("ListBox #1014"));
    EXPECT_THAT(ended.output, HasSubstr("items: *\"COM2\""));
    EXPECT_THAT(ended.output, HasSubstr("\"The link has been set up\""));
    EXPECT_THAT(ended.output, HasSubstr("\"Open ~DS (COM2) Settings~\""));
    EXPECT_THAT(ended.output, HasSubstr("#32770 \"Settings: DS V3.51b\""));
    // The settings of the review went over the cable before the restart.
    std::string frames = Read(log);
    EXPECT_THAT(frames, HasSubstr("rx serial " + cable + " 02 53 4e 42 32 30 0d")); // "SNB20"
}

INSTANTIATE_TEST_SUITE_P(Kinds, WizardOnTheCable, ::testing::Values("2000", "98"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return "Windows" + info.param;
                         });

} // namespace
} // namespace comports_test
