/*
 * Runs documentation examples as bash scripts inside a user and network namespace of their own,
 * and cuts the indented block after a header out of help text. RunExample probes that unshare and
 * ip work, makes the state and session folders, and writes a script that brings loopback up and
 * ends background jobs on exit. It then runs that script under timeout, with the test executable's
 * folder first on PATH.
 */
#include "tests/programs/example_shell.h"

#include <fstream>

namespace programs_test {

namespace {

// Wraps text in single quotes for the shell; each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::optional<vsp::test::CommandOutcome>
RunExample(const std::string& script, const std::filesystem::path& folder, int limitSeconds) {
    // Both probes must pass; otherwise the caller gets nullopt and can skip rather than fail.
    if (vsp::test::RunCommand("unshare -rn true").exitCode != 0 ||
        vsp::test::RunCommand("command -v ip").exitCode != 0)
        return std::nullopt;
    std::filesystem::create_directories(folder / "state");
    std::filesystem::create_directories(folder / "session");
    // The running test's own folder goes first on PATH, so the example finds the build's programs
    // there by name.
    std::filesystem::path programs = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::ofstream(folder / "example.sh")
        << "ip link set lo up || exit 90\n"
           // What the example started in the background ends with it.
           "trap 'status=$?; set +e; kill $(jobs -p) 2>/dev/null; wait; exit $status' EXIT\n"
           "set -x\n"
        << script;
    std::string command =
        "cd " + Quoted(folder.string()) + " && env PATH=" + Quoted(programs.string()) +
        ":\"$PATH\" VSPBOX_STATE=" + Quoted((folder / "state").string()) +
        " VSPBOX_SESSION_DIR=" + Quoted((folder / "session").string()) + " timeout " +
        std::to_string(limitSeconds) + " unshare -rn bash -e example.sh";
    return vsp::test::RunCommand(command);
}

std::string IndentedBlockAfter(const std::string& text, const std::string& header,
                               std::size_t indent) {
    std::size_t at = text.find("\n" + header + "\n");
    if (at == std::string::npos)
        return std::string();
    // Steps past the newline, the header and its newline: with "example:" found at 10, at becomes
    // 20, the first line of the block.
    at += header.size() + 2;
    std::string block;
    const std::string blanks(indent, ' ');
    for (std::size_t end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // A line without the full indent ends the block, and so does an empty line, so a blank
        // line inside an example stops it there.
        if (!line.starts_with(blanks))
            break;
        block += line.substr(indent) + "\n";
    }
    return block;
}

} // namespace programs_test
