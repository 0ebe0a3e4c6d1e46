// What vspbox says when a request cannot be done: what was asked, what is wrong, in words, a
// code only after them; and the words a person gave (arguments, script lines) come back escaped.

#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace vspbox_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vsp::test::ProgramResult;

class WordsTest : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) {
        return vsp::test::RunVspbox(m_state.Path(), arguments, std::chrono::seconds(60));
    }

    vsp::test::TempFolder m_state;
    vsp::test::TempFolder m_files;
};

// A code in place of the words, as "Add failed (error 0x80004005)", or a line that is a code,
// tells a person nothing.
bool HasWordsBeforeEachCode(const std::string& text) {
    static const std::regex kBareCode(R"(failed \((error )?0x|(^|\n)(vspbox: )?\(?0x)");
    return !std::regex_search(text, kBareCode);
}

struct CallCase {
    std::vector<std::string> arguments;
    const char* words;
};

void PrintTo(const CallCase& c, std::ostream* out) {
    for (const std::string& argument : c.arguments)
        *out << argument << " ";
}

class CallWords : public WordsTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallWords, AFailedCallSaysWhatIsWrongInWords) {
    const CallCase& c = GetParam();
    ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, 1) << result.errors;
    EXPECT_THAT(result.errors, HasSubstr(c.words));
    EXPECT_THAT(result.errors, Not(HasSubstr("(error 0x")));
    EXPECT_TRUE(HasWordsBeforeEachCode(result.errors)) << result.errors;
    EXPECT_EQ(result.output.find("(no object)"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallWords,
    ::testing::Values(
        CallCase{{"call", "Ombrel.PortManager", "Remove", "COM9"},
                 "Remove failed: an argument names nothing it has, or is out of its range "
                 "(0x80070057)"},
        CallCase{{"call", "Ombrel.PortManager", "Count", "1"},
                 "Count failed: it does not take 1 argument (0x8002000E)"},
        CallCase{{"call", "Ombrel.PortManager", "Item"}, "Item failed: "},
        // Nothing gives a port made without a configuration its settings here: it is refused,
        // and no nameless port is left.
        CallCase{{"call", "Ombrel.PortManager", "Add"},
                 "New VSP could not be added: its installation gave it no settings"}));

TEST_F(WordsTest, AnAddWithoutConfigurationLeavesNoPort) {
    ProgramResult added = Run({"call", "Ombrel.PortManager", "Add"});
    EXPECT_EQ(added.exitCode, 1) << added.errors;
    ProgramResult count = Run({"call", "Ombrel.PortManager", "Count"});
    EXPECT_EQ(count.exitCode, 0) << count.errors;
    EXPECT_EQ(count.output, "0\n");
}

TEST_F(WordsTest, APortNameThatExistsIsSaidToExist) {
    ASSERT_EQ(Run({"port", "add", "COM3"}).exitCode, 0);
    for (const char* name : {"COM3", "com3"}) {
        ProgramResult again = Run({"port", "add", name});
        EXPECT_EQ(again.exitCode, 1) << again.errors;
        EXPECT_THAT(again.errors,
                    HasSubstr(std::string("a port named ") + name + " exists already"));
        EXPECT_TRUE(HasWordsBeforeEachCode(again.errors)) << again.errors;
    }
}

// Words the person gave that carry control characters are shown escaped wherever they come back.
TEST_F(WordsTest, ArgumentsAndScriptLinesComeBackEscaped) {
    std::string script = (m_files.Path() / "panel.txt").string();
    std::ofstream(script) << "open \x1B[2J\n";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* words;
    };
    for (const Case& c : {
             Case{{"call", "Ombrel\x1B[2J", "Count"}, 1, "registered as Ombrel\\x1B[2J"},
             Case{{"call", "Ombrel.PortManager", "Co\x1B]0;t\x07unt"},
                  1,
                  "no member Co\\x1B]0;t\\x07unt"},
             Case{{"call", "Ombrel.PortManager", "Count..\x1B[2J"}, 2, "Count..\\x1B[2J"},
             Case{{"ui", "message", "--type", "\x1B[2J", "hello"}, 2, "\\x1B[2J"},
             Case{{"ui", "message", "--type", "0x1FFFFFFFF", "hello"}, 2, "not a message type"},
             Case{{"panel", "--script", script}, 1, "line 1: no applet \"\\x1B[2J\""},
         }) {
        ProgramResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[1] << "\n" << result.errors;
        EXPECT_THAT(result.errors, HasSubstr(c.words)) << c.arguments[1];
        EXPECT_EQ(result.errors.find('\x1B'), std::string::npos) << result.errors;
        EXPECT_EQ(result.output.find('\x1B'), std::string::npos) << result.output;
    }
}

} // namespace
} // namespace vspbox_test
