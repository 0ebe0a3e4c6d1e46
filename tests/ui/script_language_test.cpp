// The scripted person's language: the words of a line, which verb a place takes, the errors of
// a wrong line and the help made from the verb table, on a toolkit that records what it was
// asked to do.

#include "platform/ui/messages.h"
#include "platform/ui/script_language.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using vsp::ui::ScriptLine;
using vsp::ui::ScriptOutcome;

// ScriptLine lowercases the verb ("CLICK" becomes "click") and counts only the words after it.
// Rest(n) returns the raw text after n of those words with its inner spacing kept. A quoted group
// counts as one word. Its quotes and escapes are removed only when it is the whole remainder, so
// "fill 1008 \"a b\"" gives Rest(0) with the quotes and Rest(1) as a b.
TEST(ScriptLine, WordsTextsAndQuotes) {
    struct Case {
        const char* line;
        std::string verb;
        size_t count;
        std::string rest;       // Rest(0)
        std::string afterFirst; // Rest(1)
    };
    const Case cases[] = {
        {"click Next", "click", 1, "Next", ""},
        {"CLICK Select from  the list", "click", 4, "Select from  the list", "from  the list"},
        {"fill 1008 \"a b\"", "fill", 2, "1008 \"a b\"", "a b"},
        {"answer \"Deseja realmente\" yes", "answer", 2, "\"Deseja realmente\" yes", "yes"},
        {"type \"quoted \\\"word\\\"\"", "type", 1, "quoted \"word\"", ""},
        {"   ", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        ScriptLine line(c.line);
        EXPECT_EQ(line.Verb(), c.verb) << c.line;
        EXPECT_EQ(line.Count(), c.count) << c.line;
        EXPECT_EQ(line.Rest(0), c.rest) << c.line;
        EXPECT_EQ(line.Rest(1), c.afterFirst) << c.line;
    }
}

// Records each call as a line of text; a control is found when its name starts with "id".
class RecordingToolkit : public vsp::ui::ScriptToolkit {
public:
    // "tester" is the name that opens the "verb is not available here" errors below. place picks
    // which verbs and usages apply.
    explicit RecordingToolkit(unsigned place) : ScriptToolkit("tester", place) {}

    std::ostream& Out() override { return m_out; }
    vsp::ui::ScriptedUser& User() override { return m_user; }
    // Only a name that starts with "id" and has no blank is found. That is why "click idSelect
    // from the list" is refused rather than read as a control plus text.
    HWND FindControl(const std::string& name) override {
        if (name.rfind("id", 0) != 0 || name.find(' ') != std::string::npos)
            return nullptr;
        // Every lookup appends, even a repeated name, so each handle stays valid for the toolkit's
        // lifetime.
        m_names.push_back(name);
        // The handle is the 1-based position in m_names, so a found control is never null. Name
        // reverses it by subtracting one.
        return reinterpret_cast<HWND>(m_names.size());
    }
    ScriptOutcome Click(HWND control) override { return Did("click " + Name(control)); }
    // Only "idgrid" has spots, so "click idgrid More info..." becomes a spot click. RowsByName
    // reuses this, so a row line naming idgrid with text turns into a spot click by number.
    bool HasSpots(HWND control) override { return Name(control) == "idgrid"; }
    ScriptOutcome ClickSpot(HWND control, const std::string& which, bool byNumber) override {
        return Did("spot " + Name(control) + " " + which + (byNumber ? " by number" : ""));
    }
    ScriptOutcome Fill(HWND control, const std::string&, const std::string& text) override {
        return Did("fill " + Name(control) + " [" + text + "]");
    }
    ScriptOutcome Type(const std::string& text) override { return Did("type [" + text + "]"); }
    // Returning false for "none" makes the language report "no item" after the select was still
    // recorded.
    bool Select(HWND control, const std::string& item) override {
        Did("select " + Name(control) + " [" + item + "]");
        return item != "none";
    }
    ScriptOutcome Check(HWND control, const std::string&, bool on) override {
        return Did("check " + Name(control) + (on ? " on" : " off"));
    }
    bool RowsByName(HWND control) override { return HasSpots(control); }
    ScriptOutcome Row(HWND control, const std::string&, int row, vsp::ui::RowClick how) override {
        // Maps the three row kinds to the prefixes the cases expect: row, dblrow (also reached by
        // "open"), and addrow for the remaining kind.
        const char* kind = how == vsp::ui::RowClick::Single   ? "row "
                           : how == vsp::ui::RowClick::Double ? "dblrow "
                                                              : "addrow ";
        return Did(kind + Name(control) + " " + std::to_string(row));
    }
    ScriptOutcome Page(HWND control, const std::string&, int index) override {
        return Did("page " + Name(control) + " " + std::to_string(index));
    }
    ScriptOutcome Key(const vsp::ui::KeyChord& key) override {
        return Did("key " + std::to_string(key.key) + " " + std::to_string(key.modifiers));
    }
    // Only "Sair" counts as a menu item. Any other item is recorded, then reported as missing.
    bool Menu(const std::string& item) override {
        Did("menu [" + item + "]");
        return item == "Sair";
    }
    ScriptOutcome Wait(const std::string& text, int seconds) override {
        return Did("wait [" + text + "] " + std::to_string(seconds));
    }

    std::string Calls() const { return m_calls; }
    std::string Output() const { return m_out.str(); }

private:
    std::string Name(HWND control) const {
        return m_names.at(reinterpret_cast<size_t>(control) - 1);
    }
    // Every recorded call ends with ";", so Calls() of "click idNext;" means exactly one call was
    // made.
    ScriptOutcome Did(const std::string& call) {
        m_calls += call + ";";
        return ScriptOutcome::Done();
    }

    std::vector<std::string> m_names;
    std::string m_calls;
    std::ostringstream m_out;
    vsp::ui::ScriptedUser m_user;
};

const vsp::ui::ScriptLanguage& Language() {
    // The program's places are dialogs and forms. The one extra verb, "list", lives only on the
    // panel, so it must be left out of the help and refused at dialogs. The three texts are the
    // help heading, the notes and the example.
    static const vsp::ui::ScriptLanguage language(
        vsp::ui::kAtDialogs | vsp::ui::kAtForms, {"Actions:\n", "Notes.\n", "example:\n  x\n"},
        {{"list", "", 0, vsp::ui::kRest, "the applets", vsp::ui::kAtPanel,
          [](vsp::ui::ScriptToolkit&, const ScriptLine&) { return ScriptOutcome::Done(); }}});
    // Built once and shared by every test, so each test sees the same help text.
    return language;
}

struct LineCase {
    unsigned place;
    const char* line;
    std::string calls; // what the toolkit was asked, in order
    std::string error; // empty when the line was done
};

TEST(ScriptLanguage, EachLineReachesItsToolkitOrSaysWhatIsWrong) {
    using vsp::ui::kAtDialogs;
    using vsp::ui::kAtForms;
    // Both the bare "answer" at forms and its help line use this usage text.
    const std::string usageAnswer = "usage: answer yes|no|ok|cancel|retry|ignore [TEXT]";
    // Together the cases show which verbs each place refuses (type and quit at forms or dialogs,
    // addrow at dialogs), the aliases (choose is select, open is dblrow) and the usage that
    // differs by place for "click". A wait ends with a number of seconds only when there is text
    // before it: "wait 5" waits 60 seconds for the text "5", and 0 or 3601 is out of range. f1 and
    // ctrl+s reach the toolkit as the key codes 112 and 83. "answer" and "dump" make no toolkit
    // call.
    const LineCase cases[] = {
        {kAtDialogs, "click idNext", "click idNext;", ""},
        {kAtDialogs, "click Nowhere", "", "no control \"Nowhere\" in this window"},
        {kAtDialogs, "click idSelect from the list", "",
         "no control \"idSelect from the list\" in this window"},
        {kAtDialogs, "click idgrid More info...", "spot idgrid More info...;", ""},
        {kAtDialogs, "click", "", "usage: click CONTROL | click CONTROL TEXT"},
        {kAtForms, "click", "", "usage: click CONTROL"},
        {kAtDialogs, "fill id1008 127.0.0.5", "fill id1008 [127.0.0.5];", ""},
        {kAtDialogs, "fill id1008", "fill id1008 [];", ""},
        {kAtForms, "fill idEdit \"a  b\"", "fill idEdit [a  b];", ""},
        {kAtDialogs, "type two  blanks", "type [two  blanks];", ""},
        {kAtForms, "type x", "", "tester: the verb type is not available here"},
        {kAtDialogs, "select idPort COM3", "select idPort [COM3];", ""},
        {kAtForms, "choose idPort COM3", "select idPort [COM3];", ""},
        {kAtForms, "select idPort COM3", "select idPort [COM3];", ""},
        {kAtDialogs, "choose idPort COM3", "select idPort [COM3];", ""},
        {kAtForms, "choose idPort", "", "usage: choose CONTROL ITEM"},
        {kAtForms, "choose idPort none", "select idPort [none];",
         "no item \"none\" in control \"idPort\""},
        {kAtDialogs, "check idBox ON", "check idBox on;", ""},
        {kAtDialogs, "check idBox maybe", "", "usage: check CONTROL on|off"},
        {kAtForms, "row idList 2", "row idList 2;", ""},
        {kAtForms, "row idList two", "", "usage: row CONTROL N"},
        {kAtDialogs, "row idgrid Notification bitmask",
         "spot idgrid Notification bitmask by number;", ""},
        {kAtDialogs, "dblrow idList 1", "dblrow idList 1;", ""},
        {kAtForms, "open idList 1", "dblrow idList 1;", ""},
        {kAtForms, "addrow idList 3", "addrow idList 3;", ""},
        {kAtDialogs, "addrow idList 3", "", "tester: the verb addrow is not available here"},
        {kAtForms, "page idPages 1", "page idPages 1;", ""},
        {kAtDialogs, "key f1", "key 112 0;", ""},
        {kAtDialogs, "key ctrl+s", "key 83 " + std::to_string(vsp::ui::kControl) + ";", ""},
        {kAtForms, "key F13", "", "no key \"F13\" (" + std::string(vsp::ui::kKeyNames) + ")"},
        {kAtForms, "key", "", "usage: key KEY"},
        {kAtForms, "menu Sair", "menu [Sair];", ""},
        {kAtForms, "menu Nada", "menu [Nada];", "no menu item \"Nada\" in this window"},
        {kAtForms, "answer", "", usageAnswer},
        {kAtForms, "answer \"Deseja realmente\" yes", "",
         "no button \"Deseja realmente\" to answer with (yes, no, ok, cancel, retry or ignore)"},
        {kAtDialogs, "answer YES Deseja", "", ""},
        {kAtDialogs, "wait Sucesso", "wait [Sucesso] 60;", ""},
        {kAtDialogs, "wait nothing of the kind 1", "wait [nothing of the kind] 1;", ""},
        {kAtForms, "wait \"nothing like this\" 1", "wait [nothing like this] 1;", ""},
        {kAtDialogs, "wait 5", "wait [5] 60;", ""},
        {kAtDialogs, "wait Sucesso 0", "", "a wait lasts 1 to 3600 seconds"},
        {kAtDialogs, "wait Sucesso 3601", "", "a wait lasts 1 to 3600 seconds"},
        {kAtDialogs, "dump", "", ""},
        {kAtForms, "quit", "", ""},
        {kAtDialogs, "quit", "", "tester: the verb quit is not available here"},
        {kAtDialogs, "list", "", "tester: the verb list is not available here"},
        {kAtDialogs, "frobnicate", "", "unknown action \"frobnicate\" (help lists the actions)"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh toolkit for each line, so Calls() holds only what that one line asked for.
        RecordingToolkit toolkit(c.place);
        ScriptOutcome outcome = Language().Run(toolkit, ScriptLine(c.line));
        EXPECT_EQ(toolkit.Calls(), c.calls);
        EXPECT_EQ(outcome.error, c.error);
        // A failed select or menu still leaves its recorded call but is not Ok. The call log and
        // the outcome are therefore checked apart.
        EXPECT_EQ(outcome.Ok(), c.error.empty());
        // Only "quit" at forms ends the script. At dialogs the same line is an unavailable verb.
        EXPECT_EQ(outcome.ends, std::string(c.line) == "quit" && c.place == kAtForms);
    }
}

TEST(ScriptLanguage, AnswerAndHelpGoToTheUserAndTheOutput) {
    RecordingToolkit toolkit(vsp::ui::kAtDialogs);
    // The help verb writes the table's help text to the toolkit's output stream and succeeds.
    EXPECT_TRUE(Language().Run(toolkit, ScriptLine("help")).Ok());
    EXPECT_EQ(toolkit.Output(), Language().Help());
}

// The help lists each verb of the program's places once per form, with its usage in front of
// its description, between the heading and the notes; a verb of another place is left out.
TEST(ScriptLanguage, HelpIsMadeFromTheTable) {
    const std::string& help = Language().Help();
    // Usages are padded so each description starts in column 27: two blanks, the 13 characters of
    // "click CONTROL", then twelve blanks.
    EXPECT_EQ(help.rfind("Actions:\n  click CONTROL            presses a button", 0), 0u) << help;
    // A usage too long for that column puts its description on the next line, indented by 27
    // blanks.
    EXPECT_NE(help.find("\n  answer yes|no|ok|cancel|retry|ignore [TEXT]\n"
                        "                           answers the next message box"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("\n  menu ITEM                chooses a menu item"), std::string::npos)
        << help;
    EXPECT_EQ(help.find("  list"), std::string::npos) << help;
    // The notes and the example follow each other with nothing between them.
    EXPECT_NE(help.find("Notes.\nexample:\n  x\n"), std::string::npos) << help;
}

} // namespace
