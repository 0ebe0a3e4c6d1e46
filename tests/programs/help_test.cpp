// Help that teaches: every command of vspbox, and every verb of a command, answers --help with
// its usage, what it does, its options and an example, on standard output and with exit 0; so
// do pellport and dsemu. Every example runs as written.

#include "tests/programs/example_shell.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace programs_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vsp::test::Launch;
using vsp::test::ProgramResult;
using vsp::test::RunProgram;
using vsp::test::RunVspboxWithWords;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The commands `vspbox help` lists: each one's usage on a line of its own, indented by two.
std::vector<std::string> Commands(const std::string& listing) {
    std::vector<std::string> names;
    bool inList = false;
    for (const std::string& line : Lines(listing)) {
        if (line == "commands:")
            inList = true;
        else if (inList && line.starts_with("  ") && line.size() > 2 && line[2] != ' ')
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

// The verbs a command's help lists between "verbs:" and the line that tells how to learn more.
std::vector<std::string> Verbs(const std::string& help) {
    std::vector<std::string> verbs;
    bool inList = false;
    for (const std::string& line : Lines(help)) {
        if (line == "verbs:")
            inList = true;
        else if (inList && line.starts_with("  "))
            verbs.push_back(line.substr(2, line.find(' ', 2) - 2));
        else
            inList = false;
    }
    return verbs;
}

// The help a person reads: usage first, an example at the end, on standard output, exit 0.
void ExpectTeaches(const ProgramResult& result, const std::string& usage) {
    SCOPED_TRACE(usage);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_THAT(result.output, StartsWith("usage: " + usage));
    EXPECT_THAT(result.output, HasSubstr("\nexample:\n  "));
    EXPECT_EQ(result.errors, "");
}

// The commands of vspbox, as `vspbox help` lists them.
const std::vector<std::string> kCommands = {"call",  "demo",   "ds",   "eventlog", "monitor",
                                            "panel", "wizard", "port", "term",     "reg",
                                            "serial", "sign",  "verify", "ui"};

TEST(Help, ListsEveryCommand) {
    ProgramResult listing = RunVspboxWithWords({"help"});
    ASSERT_EQ(listing.exitCode, 0) << listing.errors;
    EXPECT_EQ(Commands(listing.output), kCommands) << listing.output;
}

class CommandHelp : public ::testing::TestWithParam<std::string> {};

TEST_P(CommandHelp, TeachesTheCommandAndEachOfItsVerbs) {
    const std::string& command = GetParam();
    ProgramResult help = RunVspboxWithWords({command, "--help"});
    ExpectTeaches(help, "vspbox " + command);
    for (const std::string& verb : Verbs(help.output))
        ExpectTeaches(RunVspboxWithWords({command, verb, "--help"}),
                      "vspbox " + command + " " + verb);
    // Those with verbs list them.
    if (command == "ds" || command == "port" || command == "reg" || command == "serial" ||
        command == "ui") {
        EXPECT_GE(Verbs(help.output).size(), 2u) << help.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandHelp, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// Every page of help: each command's, and each verb's of those that have verbs. One test a
// page, so that a slow example holds up its page alone.
const std::vector<std::string> kHelpPages = {
    "call", "demo", "eventlog", "monitor", "panel", "wizard", "term", "sign", "verify",
    "ds", "ds status", "ds get", "ds set", "ds discover", "ds settings", "ds ip", "ds init",
    "ds reboot", "ds upgrade", "ds upgrade-serial", "ds pins",
    "port", "port add", "port set", "port settings", "port list", "port remove", "port lock",
    "port unlock",
    "reg", "reg export", "reg import",
    "serial", "serial add", "serial list", "serial remove",
    "ui", "ui settings", "ui message"};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

TEST(Help, EveryVerbHasItsPageOfExamples) {
    for (const std::string& command : kCommands) {
        for (const std::string& verb :
             Verbs(RunVspboxWithWords({command, "--help"}).output))
            EXPECT_NE(std::find(kHelpPages.begin(), kHelpPages.end(), command + " " + verb),
                      kHelpPages.end())
                << command << " " << verb;
    }
}

class HelpExamples : public ::testing::TestWithParam<std::string> {};

// The example of a page of help, copied into a shell from the clone's folder (the files it
// names there are those of the clone). One that uses the port COM3 without making it runs
// where it exists, as after the README's `vspbox port add COM3`.
TEST_P(HelpExamples, RunAsWritten) {
    std::vector<std::string> words = Words(GetParam());
    words.push_back("--help");
    ProgramResult help = RunVspboxWithWords(words);
    std::string example = IndentedBlockAfter(help.output, "example:", 2);
    SCOPED_TRACE(example);
    ASSERT_FALSE(example.empty()) << help.output;
    vsp::test::TempFolder folder;
    std::filesystem::create_directory_symlink(std::string(VSP_SOURCE_DIR) + "/applet",
                                              folder.Path() / "applet");
    bool needsPort = example.find("COM3") != std::string::npos &&
                     example.find("port add COM3") == std::string::npos;
    std::optional<vsp::test::CommandOutcome> outcome =
        RunExample((needsPort ? "vspbox port add COM3\n" : "") + example, folder.Path(), 100);
    if (!outcome)
        GTEST_SKIP() << "no user and network namespace can be made here (or no ip of iproute2)";
    EXPECT_EQ(outcome->exitCode, 0) << outcome->output;
}

INSTANTIATE_TEST_SUITE_P(Pages, HelpExamples, ::testing::ValuesIn(kHelpPages),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == ' ' || c == '-')
                                     c = '_';
                             return name;
                         });

TEST(Help, TheExampleOfDsemuRunsAsWritten) {
    ProgramResult help = RunProgram(Launch{.program = "dsemu"}, {"--help"});
    std::string example = IndentedBlockAfter(help.output, "example:", 2);
    ASSERT_FALSE(example.empty()) << help.output;
    vsp::test::TempFolder folder;
    std::optional<vsp::test::CommandOutcome> outcome =
        RunExample(example + "vspbox ds discover\n", folder.Path(), 120);
    if (!outcome)
        GTEST_SKIP() << "no user and network namespace can be made here (or no ip of iproute2)";
    EXPECT_EQ(outcome->exitCode, 0) << outcome->output;
}

TEST(Help, HelpAnswersForItselfForACommandAndForAVerb) {
    ExpectTeaches(RunVspboxWithWords({"help", "--help"}), "vspbox help");
    ProgramResult verb = RunVspboxWithWords({"help", "ds", "discover"});
    ExpectTeaches(verb, "vspbox ds discover");
    EXPECT_EQ(RunVspboxWithWords({"ds", "discover", "--help"}).output, verb.output);
    // The monitor's help is that of the command it would run.
    ExpectTeaches(RunVspboxWithWords({"monitor", "term", "--help"}), "vspbox term");
    ProgramResult eventLog = RunVspboxWithWords({"eventlog", "--help"});
    ExpectTeaches(eventLog, "vspbox eventlog");
    EXPECT_THAT(eventLog.output, Not(HasSubstr("vspbox vspbox")));

    ProgramResult unknown = RunVspboxWithWords({"help", "port", "paint"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.output, "");
    EXPECT_THAT(unknown.errors, HasSubstr("vspbox port has no verb paint"));
}

// The example of `ui settings` names a description file the tools install: it runs from a
// folder that holds no such file.
TEST(Help, TheSettingsExampleRunsFromAnyFolder) {
    ProgramResult help = RunVspboxWithWords({"ui", "settings", "--help"});
    std::string example = IndentedBlockAfter(help.output, "example:", 2);
    ASSERT_NE(example.find("vspbox ui settings "), std::string::npos) << help.output;
    vsp::test::TempFolder folder;
    std::optional<vsp::test::CommandOutcome> outcome = RunExample(example, folder.Path(), 100);
    if (!outcome)
        GTEST_SKIP() << "no user and network namespace can be made here (or no ip of iproute2)";
    EXPECT_EQ(outcome->exitCode, 0) << outcome->output;
    EXPECT_THAT(outcome->output, HasSubstr("row 1 \"IP-address\""));
}

// Each program says its version and ends.
TEST(Help, EveryProgramSaysItsVersion) {
    for (const char* program : {"vspbox", "pellport", "dsemu"}) {
        SCOPED_TRACE(program);
        ProgramResult version = RunProgram(Launch{.program = program}, {"--version"});
        EXPECT_EQ(version.exitCode, 0) << version.errors;
        EXPECT_THAT(version.output, StartsWith(std::string(program) + " 1.0"));
        EXPECT_EQ(version.output.find('\n'), version.output.size() - 1) << version.output;
        EXPECT_EQ(version.errors, "");
    }
}

TEST(Help, PellportAndDsemuTeachTheirUse) {
    for (const char* option : {"-h", "--help"}) {
        ExpectTeaches(RunProgram(Launch{.program = "pellport"}, {option}), "pellport");
        ExpectTeaches(RunProgram(Launch{.program = "dsemu"}, {option}), "dsemu");
    }
}

} // namespace
} // namespace programs_test
