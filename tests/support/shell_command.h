#pragma once
// A shell command run from a test as a person runs it from a terminal: its exit code and all
// it printed.

#include <string>

namespace vsp::test {

// A shell command's exit code (-1 when it did not exit by itself) and everything it printed
// (standard error joined).
struct CommandOutcome {
    int exitCode = -1;
    std::string output;
};
CommandOutcome RunCommand(const std::string& command);

} // namespace vsp::test
