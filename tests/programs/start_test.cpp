// The programs started as a person starts them from a shell: by name through PATH, from a folder
// that holds only a link to them. A failure ends with one line on standard error and a non-zero
// exit, never an abort; results go to standard output, problems to standard error.

#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace programs_test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using vsp::test::Launch;
using vsp::test::ProgramResult;
using vsp::test::RunProgram;

std::filesystem::path BuildFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// Whether `text` is one line.
bool OneLine(const std::string& text) {
    return text.ends_with('\n') && text.find('\n') == text.size() - 1;
}

// pellport finds its discovery component beside its own file, wherever it was started from:
// here through PATH, from a folder that holds only a link to it.
TEST(Start, PellportStartedThroughPathFindsItsComponentBesideItself) {
    vsp::test::TempFolder folder;
    std::filesystem::create_directories(folder.Path() / "bin");
    std::filesystem::create_symlink(BuildFolder() / "pellport", folder.Path() / "bin" / "pellport");
    std::ofstream(folder.Path() / "actions.txt") << "dump\n";
    ProgramResult run = RunProgram(Launch{.program = "pellport", .onPath = folder.Path() / "bin"},
                                   {"--state", (folder.Path() / "state").string(), "--script",
                                    (folder.Path() / "actions.txt").string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_THAT(run.output, HasSubstr("Configurador de Conversor Pellax"));
}

// A copy of pellport in a folder of its own has no discovery component beside it: it says so
// in one line and ends with 1, and its machine still shuts down and keeps its state.
TEST(Start, AFailureInsidePellportEndsWithOneLine) {
    vsp::test::TempFolder folder;
    std::filesystem::copy_file(BuildFolder() / "pellport", folder.Path() / "pellport");
    ProgramResult run = RunProgram(Launch{.program = "pellport", .onPath = folder.Path()},
                                   {"--no-toolkit", "--state", (folder.Path() / "state").string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.errors, MatchesRegex("pellport: .*Sct.*\n")) << run.errors;
    EXPECT_TRUE(OneLine(run.errors)) << run.errors;
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "state" / "registry.reg"));
}

// A temporary folder that is no folder fails the demo where it makes its machine's folder: one
// line, exit 1.
TEST(Start, AFailureInsideVspboxEndsWithOneLine) {
    vsp::test::TempFolder folder;
    std::ofstream(folder.Path() / "file") << "not a folder";
    ProgramResult run =
        RunProgram(Launch{.environment = {"TMPDIR=" + (folder.Path() / "file").string()}},
                   {"--state", (folder.Path() / "state").string(), "demo"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.errors, MatchesRegex("vspbox: .*\n")) << run.errors;
    EXPECT_TRUE(OneLine(run.errors)) << run.errors;
}

TEST(Start, ProblemsGoToStandardErrorAndResultsToStandardOutput) {
    vsp::test::TempFolder folder;
    std::string state = (folder.Path() / "state").string();
    ProgramResult term = RunProgram(Launch{}, {"--state", state, "term", "COM9", "--send", "hi"});
    EXPECT_EQ(term.exitCode, 1);
    EXPECT_EQ(term.output, "");
    EXPECT_THAT(term.errors, HasSubstr("vspbox: there is no port COM9 "));

    std::filesystem::path script = folder.Path() / "actions.txt";
    std::ofstream(script) << "frobnicate\n";
    ProgramResult pellport =
        RunProgram(Launch{.program = "pellport"},
                   {"--state", (folder.Path() / "pellport").string(), "--script", script.string()});
    EXPECT_EQ(pellport.exitCode, 1);
    EXPECT_THAT(pellport.errors, HasSubstr("line 1: unknown action \"frobnicate\""));
    EXPECT_THAT(pellport.output, Not(HasSubstr("frobnicate\"")));
    EXPECT_THAT(pellport.output, HasSubstr("Configurador de Conversor Pellax"));
}

} // namespace
} // namespace programs_test
