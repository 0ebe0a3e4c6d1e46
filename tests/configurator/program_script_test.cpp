// The pellport program as a person runs it from a terminal: a state folder of its own, an
// emulated converter on a loopback address with the machine's COM1 cabled to its serial side,
// and the person's actions in a script file. The loopback test runs from its window's timer, so
// the script must wait for its end as a person watches the window.

#include "tests/dsemu/peer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/shell_command.h"
#include "tools/dsemu/dsemu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace configurator_test {
namespace {

using vsp::test::RunCommand;
using Outcome = vsp::test::CommandOutcome;

// A bound on a whole run: the program's own patience is shorter.
Outcome RunShell(const std::string& command) {
    return RunCommand("timeout 180 " + command);
}

TEST(PellportProgramTest, AScriptRunsTheLoopbackTestToSuccess) {
    dsemu::Config config;
    config.ip = dsemu::test::NextTestIp();
    config.converter = true;
    config.settings = {{"ML", "4"}}; // a packet length the test must reset
    dsemu::Emulator converter(config);
    std::string error;
    ASSERT_TRUE(converter.Start(&error)) << error;
    // The address the test gives the converter, which the program's broadcasts must reach too.
    const std::string defaultIp = dsemu::test::NextTestIp();

    vsp::test::TempFolder folder;
    const std::string state = (folder.Path() / "machine").string();
    std::ofstream(folder.Path() / "values.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pellax\\Corvex]\r\n"
           "\"IPPadrao\"=\""
        << defaultIp
        << "\"\r\n"
           "\"PortaSerial\"=\"COM1\"\r\n\r\n";
    Outcome imported = RunShell(std::string(VSPBOX_PROGRAM) + " --state " + state + " reg import " +
                                (folder.Path() / "values.reg").string());
    ASSERT_EQ(imported.exitCode, 0) << imported.output;

    std::ofstream(folder.Path() / "actions.txt") << "row lvEquips 0\n"
                                                    "answer \"O teste altera\" yes\n"
                                                    "click xbtnTestar\n"
                                                    "wait Sucesso\n"
                                                    "click btnFechar\n"
                                                    "answer \"Deseja realmente\" yes\n"
                                                    "key Esc\n";
    Outcome outcome =
        RunShell(std::string(PELLPORT_PROGRAM) + " --state " + state + " --converter " + config.ip +
                 " --converter " + defaultIp + " --serial COM1=" + converter.SerialDevicePath() +
                 " --script " + (folder.Path() / "actions.txt").string());
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // The test window's tree once the result had come, before the next line ran.
    size_t waited = outcome.output.find("> wait Sucesso\n");
    ASSERT_NE(waited, std::string::npos) << outcome.output;
    size_t result = outcome.output.find("\"Sucesso\"", waited);
    EXPECT_NE(result, std::string::npos) << outcome.output;
    EXPECT_LT(result, outcome.output.find("> click btnFechar", waited)) << outcome.output;
    EXPECT_EQ(converter.Snapshot().ip, defaultIp);
    EXPECT_EQ(converter.Setting("ML"), "255");
}

} // namespace
} // namespace configurator_test
