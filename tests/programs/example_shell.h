#pragma once
// An example of the documentation run as a person runs it from the clone's folder: copied into
// a shell script, with the build's programs first on PATH, in a state folder and a session
// folder of its own, and in a network namespace of its own, so that the loopback addresses the
// example names are nobody else's.

#include "tests/support/shell_command.h"

#include <filesystem>
#include <optional>
#include <string>

namespace programs_test {

// Runs `script` with bash -e from `folder` (which holds "state" and "session" folders made
// for it), ending after `limitSeconds`; what it printed, each command echoed before it runs.
// Programs the script leaves running in the background are ended with it. None when no
// network namespace can be made here.
std::optional<vsp::test::CommandOutcome>
RunExample(const std::string& script, const std::filesystem::path& folder, int limitSeconds);

// The lines of `text` after the first line that is `header`, up to the first line not indented
// by `indent` blanks, without their indent.
std::string IndentedBlockAfter(const std::string& text, const std::string& header,
                               std::size_t indent);

} // namespace programs_test
