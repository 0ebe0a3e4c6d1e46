// `vspbox wizard`, run as a program: a person's script takes an application link through every
// step against an emulated device server of the test, and the window tree after each action
// shows what the person would see.

#include "tests/exchange/exchange_fixture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace wizard_test {
namespace {

using exchange_test::CommandOutcome;
using exchange_test::NextTestIp;

CommandOutcome RunWizard(const std::string& script, const std::string& broadcastTo,
                         const std::string& moreTuning = "") {
    vsp::test::TempFolder state;
    std::filesystem::path file = state.Path() / "steps.txt";
    std::ofstream(file) << script;
    std::ofstream(state.Path() / "tuning.reg", std::ios::binary)
        << vsp::test::kAnyBroadcastPortTuning
        << (moreTuning.empty()
                ? ""
                : "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OMBREL\\Scoutel]\r\n" + moreTuning + "\r\n");
    const std::string vspbox =
        std::string(VSPBOX_PROGRAM) + " --state " + (state.Path() / "machine").string();
    CommandOutcome imported =
        exchange_test::RunCommand(vspbox + " reg import " + (state.Path() / "tuning.reg").string());
    if (imported.exitCode != 0)
        return imported;
    return exchange_test::RunCommand(vspbox + " wizard --script " + file.string() +
                                     " --broadcast-to " + broadcastTo);
}

// An emulated device server of the test on an address of its own.
std::unique_ptr<dsemu::Emulator> StartServer(dsemu::Config config = {}) {
    config.ip = NextTestIp();
    config.dataPort = 0;
    auto server = std::make_unique<dsemu::Emulator>(config);
    std::string error;
    EXPECT_TRUE(server->Start(&error)) << error;
    return server;
}

// An application link from the first step to the final screen: `specify` fills the device
// server's step and leaves it, `finish` answers what Finish brings.
std::string ApplicationLink(const std::string& specify, const std::string& finish = "") {
    return "click Next >\n"
           "check 1163 on\n"
           "click Next >\n"
           "check 1293 on\n" +
           specify +
           "check 1297 on\n"
           "click Next >\n"
           "click Next >\n"
           "fill 1345 4444\n"
           "click Next >\n"
           "click Next >\n"
           "click 1101\n" +
           finish + "click 1101\n";
}

TEST(VspboxWizardTest, AScriptTakesAnApplicationLinkToTheFinalScreen) {
    auto server = StartServer();
    const std::string ip = server->Configuration().ip;
    CommandOutcome outcome = RunWizard(ApplicationLink("fill 1075 " + ip + "\nclick Next >\n"), ip);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // The review's summary, then the final screen's link to the device server.
    EXPECT_NE(outcome.output.find("Destination:\t\t127.0.0.1:4444"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("\"Open ~DS (" + ip + ") Settings~\""), std::string::npos)
        << outcome.output;
    ASSERT_TRUE(server->WaitUntil([&] { return server->Snapshot().reboots == 1; },
                                  std::chrono::seconds(10)));
    EXPECT_EQ(server->Setting("RM"), "2");
    EXPECT_EQ(server->Setting("DP"), "4444");
}

TEST(VspboxWizardTest, AScriptAnswersTheQuestionsOfTheExchanges) {
    // A host at the first address that never answers, then the device server, which has a
    // data connection in progress when the wizard programs it.
    auto silent = StartServer(dsemu::Config{.silent = true});
    auto server = StartServer();
    server->SetStatusFlag(4, 'U');
    const std::string ip = server->Configuration().ip;
    CommandOutcome outcome =
        RunWizard(ApplicationLink("fill 1075 " + silent->Configuration().ip +
                                      "\n"
                                      "click Next >\n"
                                      "# nothing answers: the exchange asks, and is cancelled\n"
                                      "click Cancel\n"
                                      "fill 1075 " +
                                      ip + "\nclick Next >\n",
                                  "# a data connection in progress: go on\n"
                                  "click OK\n"
                                  "wait Open ~DS\n"),
                  ip,
                  "\"ExchangeTimeout\"=dword:000000c8\r\n"
                  "\"ExchangeRetryCount\"=dword:00000001\r\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(outcome.output.find("nobody answered"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("There was no response from this Device Server."),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("This Device Server has a data connection in progress."),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("\"Open ~DS (" + ip + ") Settings~\""), std::string::npos)
        << outcome.output;
    ASSERT_TRUE(server->WaitUntil([&] { return server->Snapshot().reboots == 1; },
                                  std::chrono::seconds(10)));
    EXPECT_EQ(server->Setting("DP"), "4444");
    EXPECT_GE(silent->FrameCount(dsemu::Channel::Command, dsemu::Direction::Received), 1u);
}

TEST(VspboxWizardTest, ARefusedArgumentIsAUsageError) {
    CommandOutcome outcome = RunWizard("", "not-an-address");
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.output.find("is not an IP address"), std::string::npos) << outcome.output;
}

} // namespace
} // namespace wizard_test
