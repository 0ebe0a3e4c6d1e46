#include "tests/support/shell_command.h"

#include <array>
#include <cstdio>

#include <sys/wait.h>

namespace vsp::test {

// Runs a command through popen with standard error joined to the pipe, collects everything it
// printed in 512-byte reads, and decodes the exit status from pclose; a failed popen leaves exit
// code -1 and empty output.
CommandOutcome RunCommand(const std::string& command) {
    CommandOutcome outcome;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return outcome;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        outcome.output += buffer.data();
    int status = ::pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace vsp::test
