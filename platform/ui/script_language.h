#pragma once
// The language of a person read from a script, one action a line ("click Next", "key f1",
// "fill 1008 127.0.0.5", "answer yes"), as the programs that run their windows headless take
// it: vspbox's control panel and wizard, and the configurator. Its verbs, their arguments,
// their usage lines and the errors of a wrong line are here once, in one table from which the
// help is made as well; what a verb does to a window belongs to the window's toolkit
// (ScriptToolkit), since the applets' dialogs name a control by its id or caption and the
// configurator's forms by its name.

#include "platform/ui/key_names.h"
#include "platform/ui/user_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vsp::ui {

class ScriptedUser;

// The places a verb is taken at, as bits of ScriptVerb::places.
enum ScriptPlace : unsigned {
    kAtPanel = 1u,   // the control panel before an applet is open
    kAtDialogs = 2u, // the dialogs of the applets and the wizard
    kAtForms = 4u,   // the configurator's forms
};

// What a line came to: done, wrong (the error says why, unless a window the line opened has
// said it already), or the end of the session.
struct ScriptOutcome {
    bool ok = true;
    std::string error;
    bool ends = false;

    bool Ok() const { return ok; }
    static ScriptOutcome Done() { return {}; }
    static ScriptOutcome Error(std::string text) { return {false, std::move(text), false}; }
    static ScriptOutcome Reported() { return {false, {}, false}; }
    static ScriptOutcome End() { return {true, {}, true}; }
};

// A line cut into words: a word in double quotes may hold blanks (\" is a quote).
class ScriptLine {
public:
    explicit ScriptLine(std::string_view line);

    // The verb in lower case; empty for a blank line.
    const std::string& Verb() const { return m_verb; }
    // The words after the verb (Word(0) is the first), and how many there are.
    size_t Count() const { return m_words.size() - (m_words.empty() ? 0 : 1); }
    const std::string& Word(size_t index) const { return m_words.at(index + 1); }
    // The text from the word `from` to the word before `to` as the line has it, blanks and
    // all; a single word in quotes is that word without them. Empty when there is none.
    std::string Text(size_t from, size_t to) const;
    std::string Rest(size_t from) const { return Text(from, Count()); }
    // The words of the line, the verb included as written.
    const std::vector<std::string>& Words() const { return m_words; }

private:
    std::string m_line;
    std::string m_verb;
    std::vector<std::string> m_words;
    std::vector<std::pair<size_t, size_t>> m_spans; // of each word in the line, quotes included
    std::vector<bool> m_quoted;
};

// How a row is clicked.
enum class RowClick { Single, Double, AddToSelection };

// The window in front as a toolkit shows it to a script: how its controls are named and what
// each verb does to them. The interpreter has parsed the line and found the control; each
// call answers done or why not. What a toolkit does not have says so (the defaults).
class ScriptToolkit {
public:
    // `program` names the program in what a toolkit cannot do; `place` is one ScriptPlace.
    ScriptToolkit(std::string program, unsigned place)
        : m_program(std::move(program)), m_place(place) {}
    virtual ~ScriptToolkit() = default;

    const std::string& Program() const { return m_program; }
    unsigned Place() const { return m_place; }

    // Where the output of a line goes (help, say), and who answers message boxes.
    virtual std::ostream& Out() = 0;
    virtual ScriptedUser& User() = 0;
    // The control the script names in the window in front, or null.
    virtual HWND FindControl(const std::string& name);
    // The window in front as an error names it: this window, "Scoutel".
    virtual std::string WindowName();
    // What a line with a verb not taken here says: one of another place (`known`), or none.
    virtual std::string NotHere(const std::string& verb, bool known);

    virtual ScriptOutcome Click(HWND control);
    // True when the control has places a person clicks by what they read (a grid's rows, a
    // link text's links).
    virtual bool HasSpots(HWND control);
    // Clicks the spot `which` of the control: its number when `byNumber`, else its text.
    virtual ScriptOutcome ClickSpot(HWND control, const std::string& which, bool byNumber);
    virtual ScriptOutcome Fill(HWND control, const std::string& name, const std::string& text);
    virtual ScriptOutcome Type(const std::string& text);
    // False when the control has no such item.
    virtual bool Select(HWND control, const std::string& item);
    virtual ScriptOutcome Check(HWND control, const std::string& name, bool on);
    // True when a row of the control is clicked where it reads (ClickSpot), by its number or
    // its name, rather than by its number alone (Row).
    virtual bool RowsByName(HWND control);
    virtual ScriptOutcome Row(HWND control, const std::string& name, int row, RowClick how);
    virtual ScriptOutcome Page(HWND control, const std::string& name, int index);
    virtual ScriptOutcome Key(const KeyChord& key);
    // False when the window has no such menu item.
    virtual bool Menu(const std::string& item);
    // Lets the program run until `text` shows; how a wait ends is the session's.
    virtual ScriptOutcome Wait(const std::string& text, int seconds);

protected:
    ScriptOutcome Unavailable(const std::string& verb) {
        return ScriptOutcome::Error(NotHere(verb, true));
    }

private:
    std::string m_program;
    unsigned m_place;
};

inline constexpr size_t kRest = SIZE_MAX;

// A verb: its name, its arguments and what it does, as help shows it, where it is taken, and
// what runs it on a parsed line.
struct ScriptVerb {
    std::string name;
    std::string arguments;
    // The words after the verb a line gives, at least and at most (kRest: the rest of the
    // line, whatever it holds).
    size_t least = 0;
    size_t most = 0;
    // For help: lines of at most 50 characters, the first beside the usage.
    std::string description;
    unsigned places = 0;
    std::function<ScriptOutcome(ScriptToolkit&, const ScriptLine&)> run;
    std::string alias = {}; // another name for the same verb
};

// What a program's help says around the list of its actions.
struct ScriptHelpText {
    std::string heading; // before the list
    std::string notes;   // after it: how controls are named, how the input ends
    std::string example; // last
};

// The language of one program: the verbs shared by all (the table of script_language.cpp) with
// those of the program's own in front, the places the program has, and its help.
class ScriptLanguage {
public:
    ScriptLanguage(unsigned places, ScriptHelpText help, std::vector<ScriptVerb> own = {});
    // Its verbs' handlers hold on to it.
    ScriptLanguage(const ScriptLanguage&) = delete;
    ScriptLanguage& operator=(const ScriptLanguage&) = delete;

    // Runs one line (not blank, no comment) on the window in front.
    ScriptOutcome Run(ScriptToolkit& toolkit, const ScriptLine& line) const;
    // Every action of the program's places with its usage, then the notes and the example.
    const std::string& Help() const { return m_help; }
    // "usage: VERB ARGUMENTS" as the place has the verb, for a line that gives it the wrong
    // words.
    std::string Usage(const std::string& verb, unsigned place) const;

private:
    const ScriptVerb* Find(const std::string& verb, unsigned place) const;

    std::vector<ScriptVerb> m_verbs;
    unsigned m_places;
    std::string m_help;
};

// The buttons an answer names (yes, no, ok, cancel, retry, ignore): the button's id.
std::optional<int> AnswerButton(const std::string& name);

// The words of a line; the first is the verb as written.
std::vector<std::string> SplitScriptWords(std::string_view line);

} // namespace vsp::ui
