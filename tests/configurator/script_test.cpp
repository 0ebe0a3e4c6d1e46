// The headless program's person: actions read from a script, run whenever the program waits
// (in its main window or a dialog), and the window tree printed after each.

#include "configurator/about_form.h"
#include "configurator/script.h"
#include "platform/ui/script_language.h"
#include "tests/configurator/configurator_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace configurator_test {
namespace {

TEST(ScriptWords, QuotedWordsKeepTheirBlanks) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"click xbtnProcurar", {"click", "xbtnProcurar"}},
        {"  answer \"Deseja realmente\"  yes ", {"answer", "Deseja realmente", "yes"}},
        {"fill eIp 127.0.0.9", {"fill", "eIp", "127.0.0.9"}},
        {"answer \"a \\\"b\\\"\" no", {"answer", "a \"b\"", "no"}},
        {"answer \"unclosed", {"answer", "unclosed"}},
        {"", {}},
    };
    for (const auto& [line, words] : cases)
        EXPECT_EQ(vsp::ui::SplitScriptWords(line), words) << line;
}

class ScriptTest : public ConfiguratorTest {
protected:
    // Runs the program on the script; what it printed.
    std::string Run(const std::string& script) { return RunScript(script, &m_errors); }

    std::vector<std::string> m_errors;
};

TEST_F(ScriptTest, ActionsRunInTheWindowThatWaitsAndEachIsFollowedByItsTree) {
    std::string ip = Converter().Configuration().ip;
    std::string out = Run("# blink the first converter, read About, make its virtual port\n"
                          "row lvEquips 0\n"
                          "click xbtnPiscaLED\n"
                          "click xbtnAbout\n"
                          "key Esc\n"
                          "click xbtnVsp\n"
                          "click sbtnAdd\n"
                          "answer yes Deseja realmente\n"
                          "key Esc\n");
    EXPECT_TRUE(m_errors.empty()) << out;
    EXPECT_EQ(Converter().Snapshot().ledBlinks, 1u);
    EXPECT_TRUE(m_application->Terminated());
    // The list after the selection, the About window while it waits, and the question.
    EXPECT_NE(out.find("> row lvEquips 0\nTfrmVspMain \"Configurador de Conversor Pellax  v2.05\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("row 0: \"0.1.2.3.4.5\" \"" + ip + "\" \"\" \"\" \"\" image 0 selected"),
              std::string::npos)
        << out;
    // The virtual-port window, and the converter's new port in the list after it.
    EXPECT_NE(out.find("> click xbtnVsp\nTfrmVsp \"Operação com Virtual Serial Port\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("row 0: \"0.1.2.3.4.5\" \"" + ip + "\" \"\" \"\" \"COM3\" image 0"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("> click xbtnAbout\nTfrmAbout \"Sobre o aplicativo\""), std::string::npos)
        << out;
    EXPECT_NE(out.find("lblName \"Pellax Scoutel v2.05\""), std::string::npos) << out;
    EXPECT_NE(out.find("message \"Configurador de Conversor Tcp Ip\": \"Deseja realmente finaliza "
                       "o aplicativo?\" -> 6"),
              std::string::npos)
        << out;
    EXPECT_EQ(frmAbout, nullptr);
}

TEST_F(ScriptTest, BadLinesAreReportedAndTheEndOfTheScriptClosesTheProgram) {
    std::string out = Run("click nothingHere\n"
                          "row lvEquips 7\n"
                          "key F13\n"
                          "frobnicate\n"
                          "click xbtnAbout\n");
    ASSERT_EQ(m_errors.size(), 5u) << out;
    EXPECT_NE(out.find("error: line 1: no control \"nothingHere\" in this window"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("error: line 2: lvEquips has no row 7"), std::string::npos) << out;
    EXPECT_NE(out.find("error: line 4: unknown action \"frobnicate\""), std::string::npos) << out;
    // The script ended in the About window the last line opened: it is closed first, then the
    // main window.
    EXPECT_EQ(m_errors[4], "line 5: the input ended while \"Sobre o aplicativo\" was open");
    EXPECT_TRUE(m_application->Terminated());
    EXPECT_EQ(frmAbout, nullptr);
}

TEST_F(ScriptTest, AWaitForWhatNeverComesEndsTheScriptWithItsLine) {
    std::string out = Run("wait \"nothing like this\" 1\n"
                          "click xbtnAbout\n");
    ASSERT_EQ(m_errors.size(), 1u) << out;
    EXPECT_EQ(m_errors[0], "line 1: \"nothing like this\" did not show within 1 seconds");
    // The line after it never ran.
    EXPECT_EQ(out.find("> click xbtnAbout"), std::string::npos) << out;
    EXPECT_TRUE(m_application->Terminated());
}

// A script is outside text: its lines are echoed, and its words put into errors, with their
// control characters escaped, so that a line cannot drive the terminal that shows the run.
TEST_F(ScriptTest, ScriptTextReachesTheOutputEscaped) {
    std::string out = Run("click \x1B[2JnoSuchControl\n"
                          "\x1B]0;title\x07\n");
    EXPECT_EQ(m_errors.size(), 2u) << out;
    EXPECT_NE(out.find("> click \\x1B[2JnoSuchControl\n"), std::string::npos) << out;
    EXPECT_NE(out.find("error: line 1: no control \"\\x1B[2JnoSuchControl\" in this window"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("error: line 2: unknown action \"\\x1B]0;title\\x07\""), std::string::npos)
        << out;
    EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    for (const std::string& error : m_errors)
        EXPECT_EQ(error.find('\x1B'), std::string::npos) << error;
}

} // namespace
} // namespace configurator_test
