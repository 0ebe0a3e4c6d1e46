// The README's examples, copied into a shell in the order the README gives them, as a newcomer
// runs them after `make demo` and the PATH line: each must succeed as written. The build's own
// commands (`make ...`, which CI runs) and the reference table of the scripted actions are
// no examples to run.

#include "tests/programs/example_shell.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace programs_test {
namespace {

// The README's code blocks (lines indented by four blanks), without their indent.
std::vector<std::string> CodeBlocks(const std::string& text) {
    std::vector<std::string> blocks;
    std::istringstream in(text);
    std::string block;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("    ")) {
            block += line.substr(4) + "\n";
        } else if (!block.empty()) {
            blocks.push_back(block);
            block.clear();
        }
    }
    if (!block.empty())
        blocks.push_back(block);
    return blocks;
}

// A block is a shell example when it starts with a program of the build or a shell command.
bool IsExample(const std::string& block) {
    for (const char* first : {"vspbox ", "dsemu ", "pellport ", "printf ", "export "})
        if (block.starts_with(first))
            return true;
    return false;
}

TEST(Readme, ItsExamplesRunInOrderAsWritten) {
    std::ifstream file(std::string(VSP_SOURCE_DIR) + "/README.md");
    std::ostringstream text;
    text << file.rdbuf();
    std::string script;
    int examples = 0;
    for (const std::string& block : CodeBlocks(text.str())) {
        if (!IsExample(block))
            continue;
        script += block;
        ++examples;
    }
    // The port, the terminal, the settings, the device servers, the configurator.
    ASSERT_GE(examples, 5) << text.str();
    vsp::test::TempFolder folder;
    std::optional<vsp::test::CommandOutcome> outcome = RunExample(script, folder.Path(), 600);
    if (!outcome)
        GTEST_SKIP() << "no user and network namespace can be made here (or no ip of iproute2)";
    EXPECT_EQ(outcome->exitCode, 0) << script << "\n---\n" << outcome->output;
}

} // namespace
} // namespace programs_test
