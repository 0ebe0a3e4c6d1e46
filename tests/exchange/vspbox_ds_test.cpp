// `vspbox ds`, run as a program against its own emulated device server.

#include "tests/exchange/exchange_fixture.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace exchange_test {
namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs vspbox in a state folder of its own, with standard error joined to the output.
Outcome RunVspbox(const std::string& arguments, const std::string& input = "") {
    vsp::test::TempFolder state;
    std::string command = "printf '%s' '" + input + "' | " + std::string(VSPBOX_PROGRAM) +
                          " --state " + state.Path().string() + " " + arguments + " 2>&1";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return outcome;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        outcome.output += buffer.data();
    int status = ::pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(VspboxDsTest, PrintsTheParsedStatus) {
    Outcome outcome = RunVspbox("ds status " + NextTestIp() + " --dsemu");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("MAC: 0.1.2.3.4.5\n"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("status: Device Server is operating normally\n"),
              std::string::npos)
        << outcome.output;
}

TEST(VspboxDsTest, WritesAndReadsSettingsWithAPasswordAskedFor) {
    Outcome outcome = RunVspbox("ds set " + NextTestIp() +
                                    " ON=owner --dsemu --dsemu-password pw9 --access telnet",
                                "pw9\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("password: "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("ON=owner\n"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("pw9"), std::string::npos) << outcome.output;
}

TEST(VspboxDsTest, EndsWithTheExchangesErrorText) {
    Outcome refused = RunVspbox("ds get " + NextTestIp() + " ZZ --dsemu");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("Device Server has responded with an error code"),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("response: \"C"), std::string::npos) << refused.output;

    Outcome usage = RunVspbox("ds get");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("usage: vspbox ds"), std::string::npos);
}

} // namespace
} // namespace exchange_test
