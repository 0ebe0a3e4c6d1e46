// The scripted person's language: the verbs, their words, their help and their errors.

#include "platform/ui/script_language.h"

#include "platform/ui/messages.h"
#include "platform/ui/scripted_user.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace vsp::ui {

// A neighbour in a unity batch may have helpers of the same names in its unnamed namespace.
namespace script_verbs {

// How long a wait lasts unless the line says, and at most.
constexpr int kDefaultWaitSeconds = 60;
// Wait rejects a line whose seconds fall outside 1 to this number; it does not clamp them.
constexpr int kMaximumWaitSeconds = 3600;
// The column of a verb's description in help, and the digits of a number a line may give.
constexpr size_t kDescriptionColumn = 27;
// Nine digits keep std::stoi in NumberOf from overflowing a 32-bit int: 999999999 fits, and a
// longer run of digits is refused before it is converted.
constexpr size_t kMaximumDigits = 9;

// Lowers byte by byte with std::tolower. The unsigned char cast keeps bytes above 127 from
// reaching tolower as negative values. The text is taken by value, so the caller's string stays as
// it was.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accepts only a non-empty run of decimal digits of at most nine: "012" gives 12, while "-1",
// "+5", "3s" and "" give nothing. A line therefore never passes a negative number to a toolkit.
std::optional<int> NumberOf(const std::string& text) {
    if (text.empty() || text.size() > kMaximumDigits ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    // The checks above leave std::stoi nothing it could reject or overflow on.
    return std::stoi(text);
}

using Handler = std::function<ScriptOutcome(ScriptToolkit&, const ScriptLine&)>;

// The control the first word names, or the error that it names none.
ScriptOutcome WithControl(ScriptToolkit& toolkit, const ScriptLine& line,
                          const std::function<ScriptOutcome(HWND)>& act) {
    // Run has already checked the word count, and every verb that comes here takes at least one
    // word. Without that check Word(0), which uses at(), would throw.
    HWND control = toolkit.FindControl(line.Word(0));
    if (control == nullptr)
        return ScriptOutcome::Error("no control \"" + line.Word(0) + "\" in " +
                                    toolkit.WindowName());
    return act(control);
}

ScriptOutcome Click(ScriptToolkit& toolkit, const ScriptLine& line) {
    // With a single word, that word names the control. With more words, "click Save as" first
    // tries the whole text as one caption and only then tries "Save" as a control holding the spot
    // "as".
    if (line.Count() == 1)
        return WithControl(toolkit, line, [&](HWND control) { return toolkit.Click(control); });
    // A caption of several words, else a control and what reads so inside it (a link, a
    // grid's row).
    const std::string whole = line.Rest(0);
    // This lookup comes first, so a caption of several words wins over a control named by its
    // first word.
    if (HWND control = toolkit.FindControl(whole))
        return toolkit.Click(control);
    HWND inside = toolkit.FindControl(line.Word(0));
    // The error quotes the whole text, because either reading could have been meant.
    if (inside == nullptr || !toolkit.HasSpots(inside))
        return ScriptOutcome::Error("no control \"" + whole + "\" in " + toolkit.WindowName());
    // false makes the toolkit match the rest of the line as text, not as a number.
    return toolkit.ClickSpot(inside, line.Rest(1), false);
}

ScriptOutcome Fill(ScriptToolkit& toolkit, const ScriptLine& line) {
    return WithControl(toolkit, line, [&](HWND control) {
        // The name is passed as written, for toolkits whose controls go by name. With no text
        // after the control, Rest(1) is empty and the toolkit gets "".
        return toolkit.Fill(control, line.Word(0), line.Rest(1));
    });
}

ScriptOutcome Type(ScriptToolkit& toolkit, const ScriptLine& line) {
    // Type takes zero words, so a bare "type" passes an empty string.
    return toolkit.Type(line.Rest(0));
}

ScriptOutcome Select(ScriptToolkit& toolkit, const ScriptLine& line) {
    return WithControl(toolkit, line, [&](HWND control) {
        const std::string item = line.Rest(1);
        // The toolkit only reports whether the item existed; the error is worded here. The default
        // Select returns false, so a toolkit without it reports "no item" rather than "not
        // available".
        if (!toolkit.Select(control, item))
            return ScriptOutcome::Error("no item \"" + item + "\" in control \"" + line.Word(0) +
                                        "\"");
        return ScriptOutcome::Done();
    });
}

Handler Check(const ScriptLanguage& language) {
    // The handler keeps a reference to the language so it can word its usage error. ScriptLanguage
    // cannot be copied, which keeps that reference pointing at the object that owns the handler.
    return [&language](ScriptToolkit& toolkit, const ScriptLine& line) {
        const std::string state = Lower(line.Word(1));
        // The state is matched in any case ("ON" works). It is checked before the control is
        // looked up, so a bad state gives the usage even when the control is also missing.
        if (state != "on" && state != "off")
            return ScriptOutcome::Error(language.Usage(line.Verb(), toolkit.Place()));
        return WithControl(toolkit, line, [&](HWND control) {
            return toolkit.Check(control, line.Word(0), state == "on");
        });
    };
}

// The rows of a list, clicked as `how` says; a grid's row may go by its name as well.
Handler Row(RowClick how, const ScriptLanguage& language) {
    // `how` is copied into the handler, because each table row makes its own handler with a
    // different value.
    return [how, &language](ScriptToolkit& toolkit, const ScriptLine& line) {
        return WithControl(toolkit, line, [&](HWND control) {
            const std::string row = line.Rest(1);
            // Only a single click on a grid whose rows go by name hands the raw text to ClickSpot,
            // which may read "3" or "Port". A double click or an add-to-selection always needs a
            // number.
            if (how == RowClick::Single && toolkit.RowsByName(control))
                return toolkit.ClickSpot(control, row, true);
            // The whole rest must be one number: "row list 1 2" gives "1 2", which is refused with
            // the usage line.
            std::optional<int> number = NumberOf(row);
            if (!number)
                return ScriptOutcome::Error(language.Usage(line.Verb(), toolkit.Place()));
            return toolkit.Row(control, line.Word(0), *number, how);
        });
    };
}

Handler Page(const ScriptLanguage& language) {
    return [&language](ScriptToolkit& toolkit, const ScriptLine& line) {
        return WithControl(toolkit, line, [&](HWND control) {
            // Page takes exactly two words, so the page number is always Word(1).
            std::optional<int> number = NumberOf(line.Word(1));
            if (!number)
                return ScriptOutcome::Error(language.Usage(line.Verb(), toolkit.Place()));
            return toolkit.Page(control, line.Word(0), *number);
        });
    };
}

ScriptOutcome Key(ScriptToolkit& toolkit, const ScriptLine& line) {
    // Key takes exactly one word, so a chord such as ctrl+s must be written without blanks.
    std::optional<KeyChord> key = ParseKeyName(line.Word(0));
    if (!key)
        return ScriptOutcome::Error("no key \"" + line.Word(0) + "\" (" + kKeyNames + ")");
    return toolkit.Key(*key);
}

ScriptOutcome Menu(ScriptToolkit& toolkit, const ScriptLine& line) {
    // The rest of the line is taken whole, so a menu item of several words needs no quotes.
    const std::string item = line.Rest(0);
    if (!toolkit.Menu(item))
        return ScriptOutcome::Error("no menu item \"" + item + "\" in " + toolkit.WindowName());
    return ScriptOutcome::Done();
}

ScriptOutcome Answer(ScriptToolkit& toolkit, const ScriptLine& line) {
    // The button word is matched in any case.
    std::optional<int> button = AnswerButton(line.Word(0));
    if (!button)
        return ScriptOutcome::Error("no button \"" + line.Word(0) +
                                    "\" to answer with (yes, no, ok, cancel, retry or ignore)");
    // This only registers a rule; the message box is answered when it later shows. With no TEXT
    // the match is "", which std::string::find finds in any text, so "answer yes" answers the next
    // box whatever it says.
    toolkit.User().AnswerMessageBox(line.Rest(1), *button);
    return ScriptOutcome::Done();
}

ScriptOutcome File(ScriptToolkit& toolkit, const ScriptLine& line) {
    const std::string path = line.Rest(0);
    // "cancel" in any case registers a rule with no path, so the file dialog is cancelled. The
    // empty match applies the rule to the next file dialog of any title.
    toolkit.User().AnswerFileDialog("", Lower(path) == "cancel" ? std::nullopt
                                                                : std::optional<std::string>(path));
    return ScriptOutcome::Done();
}

Handler Wait(const ScriptLanguage& language) {
    // "wait Ready 30" waits 30 seconds for "Ready". "wait 30" has no text before its number, so it
    // waits 60 seconds for "30". "wait Done 1234567890" has too many digits, so it waits 60
    // seconds for the whole text.
    return [&language](ScriptToolkit& toolkit, const ScriptLine& line) {
        // The last word is the seconds when it is a number and there is text before it.
        size_t end = line.Count();
        int seconds = kDefaultWaitSeconds;
        if (end >= 2) {
            if (std::optional<int> number = NumberOf(line.Word(end - 1))) {
                seconds = *number;
                --end;
            }
        }
        const std::string text = line.Text(0, end);
        // Run has ensured at least one word, but a quoted empty word (wait "") still leaves no
        // text.
        if (text.empty())
            return ScriptOutcome::Error(language.Usage(line.Verb(), toolkit.Place()));
        // The text is checked before the range, so "wait Saved 0" fails on its seconds only when
        // it has text to wait for.
        if (seconds < 1 || seconds > kMaximumWaitSeconds)
            return ScriptOutcome::Error("a wait lasts 1 to " + std::to_string(kMaximumWaitSeconds) +
                                        " seconds");
        return toolkit.Wait(text, seconds);
    };
}

// The verbs every program shares, in the order help lists them. A verb of several forms (click)
// has a row for each, each with the words of all its forms.
std::vector<ScriptVerb> SharedVerbs(const ScriptLanguage& language) {
    const unsigned windows = kAtDialogs | kAtForms;
    const unsigned everywhere = kAtPanel | kAtDialogs | kAtForms;
    // The dump verb's handler does nothing but succeed.
    auto done = [](ScriptToolkit&, const ScriptLine&) { return ScriptOutcome::Done(); };
    // Find takes the first row whose name or alias matches and whose places include the toolkit's.
    // Rows sharing a name either have disjoint places, or (click) share counts and handler. select
    // and choose name each other as alias, so either word finds the row of the place.
    return {
        {"click", "CONTROL", 1, kRest, "presses a button (or clicks any control)", windows, Click},
        {"click", "CONTROL TEXT", 1, kRest,
         "clicks what reads TEXT inside the control: a link of a\n"
         "link text, a row of a property grid (its value)",
         kAtDialogs, Click},
        {"fill", "CONTROL TEXT", 1, kRest,
         "replaces an edit's text (an IP address control takes\na.b.c.d)", windows, Fill},
        {"type", "TEXT", 0, kRest, "types into the focused control", kAtDialogs, Type},
        {"select", "CONTROL ITEM", 2, kRest,
         "picks the item ITEM of a combo box, list box or tab\ncontrol", kAtDialogs, Select,
         "choose"},
        {"choose", "CONTROL ITEM", 2, kRest, "picks the item ITEM of a drop-down or plain list",
         kAtForms, Select, "select"},
        {"check", "CONTROL on|off", 2, 2, "sets a check box or radio button", windows,
         Check(language)},
        {"row", "CONTROL N", 2, kRest,
         "clicks the row N (from 0) of a list view; of a\n"
         "property grid, the row N or the row named N (its\n"
         "value, where its editor opens with its ... button:\n"
         "click ...)",
         kAtDialogs, Row(RowClick::Single, language)},
        {"row", "CONTROL N", 2, kRest, "clicks the row N (from 0) of a list view", kAtForms,
         Row(RowClick::Single, language)},
        {"dblrow", "CONTROL N", 2, 2, "double-clicks the row N of a list view", windows,
         Row(RowClick::Double, language)},
        {"open", "CONTROL N", 2, 2, "double-clicks the row N of a list view (as dblrow)", kAtForms,
         Row(RowClick::Double, language)},
        {"addrow", "CONTROL N", 2, 2,
         "adds the row N to the list view's selection (a\ncontrol-click)", kAtForms,
         Row(RowClick::AddToSelection, language)},
        {"page", "CONTROL N", 2, 2, "shows the page N (from 0) of a page control", kAtForms,
         Page(language)},
        {"key", "KEY", 1, 1,
         "enter, escape, tab, space, insert, delete, up, down,\n"
         "f1..f12, a letter or digit, after ctrl+ or shift+ as\n"
         "held (key ctrl+s)",
         kAtDialogs, Key},
        {"key", "KEY", 1, 1,
         "enter, escape, tab, space, insert, delete, up, down,\n"
         "f1..f12, a letter or digit: a key alone, no ctrl+ or\n"
         "shift+",
         kAtForms, Key},
        {"menu", "ITEM", 1, kRest, "chooses a menu item by its name or caption", kAtForms, Menu},
        {"answer", "BUTTON [TEXT]", 1, kRest,
         "answers the next message box (the next one whose text\n"
         "holds TEXT) with ok, cancel, yes, no, retry or ignore",
         kAtPanel | kAtDialogs, Answer},
        {"answer", "yes|no|ok|cancel|retry|ignore [TEXT]", 1, kRest,
         "answers the next message box (the next one whose text\n"
         "holds TEXT) with that button",
         kAtForms, Answer},
        {"file", "PATH|cancel", 1, kRest, "answers the next file dialog", kAtDialogs, File},
        {"wait", "TEXT [SECONDS]", 1, kRest,
         "waits until TEXT shows in a window (as dump prints\n"
         "it), for 60 seconds unless told otherwise",
         kAtDialogs, Wait(language)},
        {"wait", "TEXT [SECONDS]", 1, kRest,
         "lets the program work until TEXT shows in the window\n"
         "in front (as dump prints it), for 60 seconds unless\n"
         "told otherwise; a wait whose window closes, or over\n"
         "which another window comes up without TEXT, fails",
         kAtForms, Wait(language)},
        {"dump", "", 0, kRest, "prints the window tree of the window in front again", windows,
         done},
        {"help", "", 0, kRest, "prints this list", everywhere,
         [&language](ScriptToolkit& toolkit, const ScriptLine&) {
             // The help is the text the language built once, at construction.
             toolkit.Out() << language.Help();
             return ScriptOutcome::Done();
         }},
        {"quit", "", 0, kRest, "ends the program", kAtForms,
         [](ScriptToolkit&, const ScriptLine&) { return ScriptOutcome::End(); }},
    };
}

std::string Listing(const ScriptVerb& verb) {
    // Example: the key row gives "  key KEY", 9 characters. Since 9 is less than 26, the first
    // description line is padded to start at column 27, and each later line starts on a new line
    // indented 27 blanks.
    std::string usage = verb.name + (verb.arguments.empty() ? "" : " " + verb.arguments);
    std::string text = "  " + usage;
    std::istringstream lines(verb.description);
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false) {
        // Padding is used only below 26 characters, so at least two blanks separate usage and
        // description. A longer usage, such as the forms' answer row, puts its first line on the
        // next line. An empty description adds no lines.
        if (first && text.size() < kDescriptionColumn - 1)
            text += std::string(kDescriptionColumn - text.size(), ' ');
        else
            text += "\n" + std::string(kDescriptionColumn, ' ');
        text += line;
    }
    return text + "\n";
}

} // namespace script_verbs

ScriptLine::ScriptLine(std::string_view line) : m_line(line) {
    size_t at = 0;
    // Blanks and tabs separate words. A word that starts with a double quote runs to the next
    // unescaped quote, or to the end of the line when no quote closes it.
    while (at < m_line.size()) {
        if (m_line[at] == ' ' || m_line[at] == '\t') {
            ++at;
            continue;
        }
        const size_t start = at;
        std::string word;
        // A quote only opens a quoted word at its start: ab"c d" gives the two words ab"c and d".
        const bool quoted = m_line[at] == '"';
        if (quoted) {
            for (++at; at < m_line.size() && m_line[at] != '"'; ++at) {
                // A backslash keeps whichever character follows it, so "a \"b\"" gives a "b". A
                // backslash ending the line is kept as itself.
                if (m_line[at] == '\\' && at + 1 < m_line.size())
                    ++at;
                word += m_line[at];
            }
            // The std::min keeps `at` at the line's end when the quote was never closed.
            at = std::min(at + 1, m_line.size()); // the closing quote
        } else {
            for (; at < m_line.size() && m_line[at] != ' ' && m_line[at] != '\t'; ++at)
                word += m_line[at];
        }
        m_words.push_back(std::move(word));
        // A span runs from the word's first character, its opening quote included, to one past its
        // last character or closing quote. Text relies on this to cut the raw line.
        m_spans.emplace_back(start, at);
        m_quoted.push_back(quoted);
    }
    if (!m_words.empty())
        m_verb = script_verbs::Lower(m_words[0]);
}

// The indexes count words after the verb, hence the +1 into the vectors. m_spans[to] is the last
// word taken. For "wait  Ready   now 30", Text(0, 2) gives "Ready   now" with its blanks intact.
std::string ScriptLine::Text(size_t from, size_t to) const {
    to = std::min(to, Count());
    if (from >= to)
        return {};
    // Quotes are dropped only when exactly one word is taken. For click "Save as" now, Rest(0)
    // keeps the quotes: "Save as" now.
    if (to - from == 1 && m_quoted[from + 1])
        return m_words[from + 1];
    const size_t start = m_spans[from + 1].first;
    return m_line.substr(start, m_spans[to].second - start);
}

std::vector<std::string> SplitScriptWords(std::string_view line) {
    return ScriptLine(line).Words();
}

std::optional<int> AnswerButton(const std::string& name) {
    // Each name maps to its Win32 dialog-result id. The name is matched in any case.
    static const std::pair<const char*, int> kButtons[] = {
        {"yes", IDYES},       {"no", IDNO},       {"ok", IDOK},
        {"cancel", IDCANCEL}, {"retry", IDRETRY}, {"ignore", IDIGNORE}};
    for (const auto& [word, button] : kButtons)
        if (script_verbs::Lower(name) == word)
            return button;
    return std::nullopt;
}

HWND ScriptToolkit::FindControl(const std::string&) {
    // Each default below makes its verb fail. A null control makes every control verb report "no
    // control ... in this window".
    return nullptr;
}

std::string ScriptToolkit::WindowName() {
    return "this window";
}

// `known` is false only for a verb that no row of the language has. Unavailable passes true,
// naming the program instead.
std::string ScriptToolkit::NotHere(const std::string& verb, bool known) {
    if (!known)
        return "unknown action \"" + verb + "\" (help lists the actions)";
    return m_program + ": the verb " + verb + " is not available here";
}

ScriptOutcome ScriptToolkit::Click(HWND) {
    return Unavailable("click");
}

bool ScriptToolkit::HasSpots(HWND) {
    // With no spots, a click of several words succeeds only when the whole text is a caption.
    return false;
}

ScriptOutcome ScriptToolkit::ClickSpot(HWND, const std::string&, bool) {
    return Unavailable("click");
}

ScriptOutcome ScriptToolkit::Fill(HWND, const std::string&, const std::string&) {
    return Unavailable("fill");
}

ScriptOutcome ScriptToolkit::Type(const std::string&) {
    return Unavailable("type");
}

bool ScriptToolkit::Select(HWND, const std::string&) {
    return false;
}

ScriptOutcome ScriptToolkit::Check(HWND, const std::string&, bool) {
    return Unavailable("check");
}

bool ScriptToolkit::RowsByName(HWND) {
    // With false, every row is clicked by its number through Row.
    return false;
}

ScriptOutcome ScriptToolkit::Row(HWND, const std::string&, int, RowClick) {
    return Unavailable("row");
}

ScriptOutcome ScriptToolkit::Page(HWND, const std::string&, int) {
    return Unavailable("page");
}

ScriptOutcome ScriptToolkit::Key(const KeyChord&) {
    return Unavailable("key");
}

bool ScriptToolkit::Menu(const std::string&) {
    return false;
}

ScriptOutcome ScriptToolkit::Wait(const std::string&, int) {
    return Unavailable("wait");
}

ScriptLanguage::ScriptLanguage(unsigned places, ScriptHelpText help, std::vector<ScriptVerb> own)
    : m_verbs(std::move(own)), m_places(places) {
    // The shared handlers capture *this by reference, which is why the class deletes its copy
    // operations.
    std::vector<ScriptVerb> shared = script_verbs::SharedVerbs(*this);
    m_verbs.insert(m_verbs.end(), std::make_move_iterator(shared.begin()),
                   std::make_move_iterator(shared.end()));
    m_help = help.heading;
    // m_places only chooses what help lists; Run filters by the toolkit's place. A program at
    // dialogs lists both click rows, "click CONTROL" and "click CONTROL TEXT".
    for (const ScriptVerb& verb : m_verbs)
        if ((verb.places & m_places) != 0)
            m_help += script_verbs::Listing(verb);
    m_help += help.notes + help.example;
}

const ScriptVerb* ScriptLanguage::Find(const std::string& verb, unsigned place) const {
    for (const ScriptVerb& entry : m_verbs)
        if ((entry.name == verb || (!entry.alias.empty() && entry.alias == verb)) &&
            (entry.places & place) != 0)
            return &entry;
    return nullptr;
}

std::string ScriptLanguage::Usage(const std::string& verb, unsigned place) const {
    // The usage of the verb as the place has it; its forms joined by "|" when it has several
    // ("click CONTROL | click CONTROL TEXT").
    std::string usage;
    // Example at dialogs: "click" first gives "usage: click CONTROL". Then " CONTROL TEXT" is not
    // found in it, so " | click CONTROL TEXT" is added. An argument text already contained in the
    // usage is skipped, so repeated forms appear once.
    for (const ScriptVerb& entry : m_verbs) {
        if ((entry.name != verb && entry.alias != verb) || (entry.places & place) == 0)
            continue;
        if (usage.empty())
            usage = "usage: " + verb + (entry.arguments.empty() ? "" : " " + entry.arguments);
        else if (usage.find(" " + entry.arguments) == std::string::npos)
            usage += " | " + verb + " " + entry.arguments;
    }
    // A verb with no row at this place still gets a bare "usage: verb".
    return usage.empty() ? "usage: " + verb : usage;
}

ScriptOutcome ScriptLanguage::Run(ScriptToolkit& toolkit, const ScriptLine& line) const {
    const std::string& verb = line.Verb();
    const ScriptVerb* entry = Find(verb, toolkit.Place());
    // A verb found at another place gets the program's "not available here"; a verb of no row at
    // all gets "unknown action".
    if (entry == nullptr) {
        bool known = std::any_of(m_verbs.begin(), m_verbs.end(), [&](const ScriptVerb& other) {
            return other.name == verb || (!other.alias.empty() && other.alias == verb);
        });
        return ScriptOutcome::Error(toolkit.NotHere(verb, known));
    }
    // kRest is SIZE_MAX, so such rows have no upper bound. "check box" (1 word, least 2) and "key
    // ctrl s" (2 words, most 1) both get the usage line.
    if (line.Count() < entry->least || line.Count() > entry->most)
        return ScriptOutcome::Error(Usage(verb, toolkit.Place()));
    return entry->run(toolkit, line);
}

} // namespace vsp::ui
