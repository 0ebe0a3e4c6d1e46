// `vspbox wizard`, run as a program: a person's script takes an application link through every
// step against an emulated device server of the test, and the window tree after each action
// shows what the person would see.

#include "tests/exchange/exchange_fixture.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace wizard_test {
namespace {

using exchange_test::CommandOutcome;
using exchange_test::NextTestIp;

// The exchanges' broadcasts leave from any free port: tests run side by side, and the usual
// port may be taken (the wizard would warn of it first).
constexpr const char* kTuning = "Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OMBREL\\Scoutel]\r\n"
                                "\"BroadcastPort\"=dword:00000000\r\n\r\n";

CommandOutcome RunWizard(const std::string& script, const std::string& broadcastTo) {
    vsp::test::TempFolder state;
    std::filesystem::path file = state.Path() / "steps.txt";
    std::ofstream(file) << script;
    std::ofstream(state.Path() / "tuning.reg", std::ios::binary) << kTuning;
    const std::string vspbox =
        std::string(VSPBOX_PROGRAM) + " --state " + (state.Path() / "machine").string();
    CommandOutcome imported =
        exchange_test::RunCommand(vspbox + " reg import " + (state.Path() / "tuning.reg").string());
    if (imported.exitCode != 0)
        return imported;
    return exchange_test::RunCommand(vspbox + " wizard --script " + file.string() +
                                     " --broadcast-to " + broadcastTo);
}

TEST(VspboxWizardTest, AScriptTakesAnApplicationLinkToTheFinalScreen) {
    dsemu::Config config;
    config.ip = NextTestIp();
    config.dataPort = 0;
    dsemu::Emulator server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    CommandOutcome outcome = RunWizard("click Next >\n"
                                       "check 1163 on\n"
                                       "click Next >\n"
                                       "check 1293 on\n"
                                       "fill 1075 " +
                                           config.ip +
                                           "\n"
                                           "click Next >\n"
                                           "check 1297 on\n"
                                           "click Next >\n"
                                           "click Next >\n"
                                           "fill 1345 4444\n"
                                           "click Next >\n"
                                           "click Next >\n"
                                           "click 1101\n"
                                           "click 1101\n",
                                       config.ip);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // The review's summary, then the final screen's link to the device server.
    EXPECT_NE(outcome.output.find("Destination:\t\t127.0.0.1:4444"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("\"Open ~DS (" + config.ip + ") Settings~\""), std::string::npos)
        << outcome.output;
    ASSERT_TRUE(
        server.WaitUntil([&] { return server.Snapshot().reboots == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(server.Setting("RM"), "2");
    EXPECT_EQ(server.Setting("DP"), "4444");
}

TEST(VspboxWizardTest, ARefusedArgumentIsAUsageError) {
    CommandOutcome outcome = RunWizard("", "not-an-address");
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.output.find("is not an IP address"), std::string::npos) << outcome.output;
}

} // namespace
} // namespace wizard_test
