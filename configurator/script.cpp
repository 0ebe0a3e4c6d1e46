// The scripted person of the headless program.

#include "configurator/script.h"

#include "platform/base/printable.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/user_session.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dump.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"

#include <charconv>
#include <strings.h>

using namespace vsp::vcl;

namespace pellport {

namespace {

// A line longer than this is no action of a person.
constexpr size_t kMaxLine = 4096;
// How long a wait lasts unless the line says, and at most.
constexpr int kDefaultWaitSeconds = 60;
constexpr int kMaximumWaitSeconds = 3600;
// How long a waiting script lets the program wait for a message before it looks again.
constexpr std::chrono::milliseconds kWaitLook{100};
// How often the end of the script tries to close what is still open before it gives up.
constexpr int kMaxCloseAttempts = 32;

struct KeyName {
    const char* name;
    UINT key;
};

constexpr KeyName kKeys[] = {
    {"enter", VK_RETURN}, {"return", VK_RETURN}, {"esc", VK_ESCAPE}, {"escape", VK_ESCAPE},
    {"tab", VK_TAB},      {"up", VK_UP},         {"down", VK_DOWN},  {"space", VK_SPACE},
};

std::optional<UINT> KeyOf(const std::string& name) {
    for (const KeyName& key : kKeys)
        if (strcasecmp(name.c_str(), key.name) == 0)
            return key.key;
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        int number = 0;
        auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
        if (error == std::errc() && end == name.data() + name.size() && number >= 1 && number <= 12)
            return static_cast<UINT>(VK_F1 + number - 1);
    }
    return std::nullopt;
}

std::optional<int> AnswerOf(const std::string& name) {
    const std::pair<const char*, int> answers[] = {{"yes", IDYES},     {"no", IDNO},
                                                   {"ok", IDOK},       {"cancel", IDCANCEL},
                                                   {"retry", IDRETRY}, {"ignore", IDIGNORE}};
    for (const auto& [word, answer] : answers)
        if (strcasecmp(name.c_str(), word) == 0)
            return answer;
    return std::nullopt;
}

std::optional<int> NumberOf(const std::string& text) {
    int number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 0)
        return std::nullopt;
    return number;
}

std::string Joined(const std::vector<std::string>& words, size_t from) {
    std::string text;
    for (size_t i = from; i < words.size(); ++i)
        text += (i == from ? "" : " ") + words[i];
    return text;
}

const char* KindName(vsp::ui::ShownText::Kind kind) {
    switch (kind) {
    case vsp::ui::ShownText::Kind::MessageBox:
        return "message";
    case vsp::ui::ShownText::Kind::Dialog:
        return "dialog";
    case vsp::ui::ShownText::Kind::Help:
        return "help";
    case vsp::ui::ShownText::Kind::Shell:
        return "shell";
    case vsp::ui::ShownText::Kind::FileDialog:
        return "file dialog";
    case vsp::ui::ShownText::Kind::Beep:
        return "beep";
    case vsp::ui::ShownText::Kind::Unanswered:
        return "unanswered";
    }
    return "shown";
}

std::string CaptionOf(HWND window) {
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    return caption;
}

std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text)
        escaped +=
            c == '\r' ? std::string("\\r") : (c == '\n' ? std::string("\\n") : std::string(1, c));
    return escaped;
}

} // namespace

const char kScriptActions[] =
    "Actions, one per line (a line starting with # is a comment; a word with blanks is written\n"
    "in double quotes):\n"
    "  click NAME              press a button (or check box) of the window\n"
    "  fill NAME TEXT          type over an edit's text\n"
    "  check NAME on|off       set a check box or radio button\n"
    "  choose NAME ITEM        pick an item of a drop-down or plain list\n"
    "  row NAME N              click the row N (from 0) of a list view\n"
    "  addrow NAME N           add the row N to the list view's selection (control-click)\n"
    "  open NAME N             double-click the row N of a list view\n"
    "  page NAME N             show the page N of a page control\n"
    "  key KEY                 Enter, Esc, Tab, Space, F1 ... F12, Up, Down\n"
    "  menu ITEM               choose a menu item by name or caption\n"
    "  answer BUTTON [TEXT]    answer the next message box (the next one whose text holds\n"
    "                          TEXT) with yes, no, ok, cancel, retry or ignore\n"
    "  wait TEXT [SECONDS]     let the program work until TEXT shows in the window in front\n"
    "                          (as dump prints it), for 60 seconds unless told otherwise; a\n"
    "                          wait whose window closes, or over which another window comes\n"
    "                          up without TEXT, fails\n"
    "  dump                    print the window tree now\n"
    "  help                    print this list\n"
    "  quit                    end the program\n"
    "A NAME is a control's name as the window tree shows it (xbtnTestar, lvEquips). When the\n"
    "input ends, the program's windows close as Esc and the close box would; a window other\n"
    "than the main one still open then is an error.\n"
    "The example runs the loopback test against an emulated converter at 127.0.0.9, whose\n"
    "serial side is the machine's COM1 (the test's serial port); the default IP is first set\n"
    "to the converter's own, so that the test keeps its address.\n"
    "example:\n"
    "  printf '%s\\n' 'menu IPPadro1' 'fill Edit 127.0.0.9' 'click OKButton' 'row lvEquips 0' \\\n"
    "    'click xbtnTestar' 'wait Sucesso' 'click btnFechar' | pellport --dsemu 127.0.0.9\n";

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        std::string word;
        if (line[at] == '"') {
            for (++at; at < line.size() && line[at] != '"'; ++at) {
                if (line[at] == '\\' && at + 1 < line.size())
                    ++at;
                word += line[at];
            }
            ++at; // the closing quote
        } else {
            for (; at < line.size() && line[at] != ' ' && line[at] != '\t'; ++at)
                word += line[at];
        }
        words.push_back(std::move(word));
    }
    return words;
}

ScriptRunner::ScriptRunner(std::istream& script, std::ostream& out, vsp::ui::ScriptedUser& user)
    : ScriptRunner(script, out, out, user) {}

ScriptRunner::ScriptRunner(std::istream& script, std::ostream& out, std::ostream& problems,
                           vsp::ui::ScriptedUser& user)
    : m_script(script), m_out(out), m_problems(problems), m_user(user) {}

void ScriptRunner::Fail(const std::string& text) {
    // The script's own words are in it: escaped like any outside text on its way to a terminal.
    std::string error = "line " + std::to_string(m_lineNumber) + ": " + vsp::Printable(text);
    m_problems << "error: " << error << "\n";
    m_errors.push_back(std::move(error));
}

void ScriptRunner::Finish() {
    PrintShownTexts();
    m_out << std::flush;
}

void ScriptRunner::PrintState(HWND window) {
    PrintShownTexts();
    m_out << vsp::ui::DumpWindowTree(window) << std::flush;
}

void ScriptRunner::PrintShownTexts() {
    std::vector<vsp::ui::ShownText> shown = m_user.Transcript();
    for (; m_shownTexts < shown.size(); ++m_shownTexts) {
        const vsp::ui::ShownText& text = shown[m_shownTexts];
        m_out << KindName(text.kind) << " \"" << Escaped(text.caption) << "\": \""
              << Escaped(text.text) << "\" -> " << text.answer << "\n";
    }
}

bool ScriptRunner::OnIdle(HWND window) {
    if (window == nullptr || !IsWindow(window))
        return false;
    if (m_pendingDump) {
        m_pendingDump = false;
        PrintState(window);
    }
    if (m_ended) {
        // What is still open closes as a person would close it, innermost first.
        if (++m_closeAttempts > kMaxCloseAttempts) {
            Application->Terminate();
            return false;
        }
        if (auto* form = dynamic_cast<TForm*>(TControl::FromHandle(window))) {
            if (form == Application->MainForm())
                Application->Terminate();
            form->Close();
        } else {
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return true;
    }
    if (Waiting(window))
        return true;
    std::string line;
    while (std::getline(m_script, line)) {
        ++m_lineNumber;
        if (line.size() > kMaxLine) {
            Fail("the line is too long");
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words = SplitWords(line);
        if (words.empty() || words[0].rfind('#', 0) == 0)
            continue;
        m_out << "> " << vsp::Printable(line, vsp::LineBreaks::Keep) << "\n" << std::flush;
        m_pendingDump = true;
        if (!RunLine(window, line))
            m_ended = true;
        return true;
    }
    m_ended = true;
    // The main window closes as its close box would; anything over it was left half done.
    if (Application == nullptr || Application->MainForm() == nullptr ||
        window != Application->MainForm()->Handle())
        Fail("the input ended while \"" + CaptionOf(window) + "\" was open");
    return true;
}

bool ScriptRunner::Waiting(HWND window) {
    if (m_waitText.empty())
        return false;
    if (vsp::ui::DumpWindowTree(window).find(m_waitText) != std::string::npos) {
        m_waitText.clear();
        PrintState(window);
        return false;
    }
    auto now = std::chrono::steady_clock::now();
    std::string failure;
    if (window != m_waitWindow) {
        // The program waits for the person in another window: what the wait looked for has
        // not come, and the lines after it were written for what would follow it.
        failure = IsWindow(m_waitWindow) && IsWindowVisible(m_waitWindow)
                      ? " before \"" + CaptionOf(window) + "\" came up"
                      : " before its window closed";
    } else if (now >= m_waitDeadline) {
        failure = " within " + std::to_string(m_waitSeconds) + " seconds";
    }
    if (!failure.empty()) {
        Fail("\"" + m_waitText + "\" did not show" + failure);
        m_waitText.clear();
        m_ended = true;
        m_pendingDump = true; // what came instead
        return true;
    }
    vsp::ui::WaitForMessage(std::min(
        kWaitLook, std::chrono::duration_cast<std::chrono::milliseconds>(m_waitDeadline - now)));
    return true;
}

bool ScriptRunner::RunLine(HWND window, const std::string& line) {
    std::vector<std::string> words = SplitWords(line);
    const std::string& verb = words[0];
    auto* form = dynamic_cast<TForm*>(TControl::FromHandle(window));
    vsp::ui::UserSession session(window);
    auto control = [&](size_t index) -> TControl* {
        if (index >= words.size() || form == nullptr)
            return nullptr;
        TControl* found = form->FindControl(words[index]);
        if (found == nullptr || found->Handle() == nullptr)
            Fail("no control \"" + words[index] + "\" in this window");
        return found != nullptr && found->Handle() != nullptr ? found : nullptr;
    };
    auto usage = [&](const char* text) {
        Fail(std::string("usage: ") + text);
        return true;
    };

    if (verb == "quit")
        return false;
    if (verb == "dump") {
        m_pendingDump = true;
        return true;
    }
    if (verb == "help") {
        m_out << kScriptActions;
        m_pendingDump = false;
        return true;
    }
    if (verb == "wait") {
        std::optional<int> seconds = words.size() == 3 ? NumberOf(words[2]) : kDefaultWaitSeconds;
        if (words.size() < 2 || words.size() > 3 || words[1].empty() || !seconds)
            return usage("wait TEXT [SECONDS]");
        if (*seconds < 1 || *seconds > kMaximumWaitSeconds) {
            Fail("a wait lasts 1 to " + std::to_string(kMaximumWaitSeconds) + " seconds");
            return true;
        }
        m_waitText = words[1];
        m_waitWindow = window;
        m_waitSeconds = *seconds;
        m_waitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
        m_pendingDump = false; // the tree is printed when the text has come
        return true;
    }
    if (verb == "answer") {
        if (words.size() < 2)
            return usage("answer yes|no|ok|cancel|retry|ignore [TEXT]");
        std::optional<int> answer = AnswerOf(words[1]);
        if (!answer) {
            Fail("no button \"" + words[1] +
                 "\" to answer with (yes, no, ok, cancel, retry or ignore)");
            return true;
        }
        m_user.AnswerMessageBox(Joined(words, 2), *answer);
        return true;
    }
    if (verb == "key") {
        std::optional<UINT> key = words.size() == 2 ? KeyOf(words[1]) : std::nullopt;
        if (!key)
            return usage("key Enter|Esc|Tab|Up|Down|Space|F1..F12");
        session.Key(*key);
        return true;
    }
    if (verb == "menu") {
        TMenuItem* item = form != nullptr && form->Menu != nullptr && words.size() >= 2
                              ? form->Menu->FindItem(Joined(words, 1))
                              : nullptr;
        if (item == nullptr) {
            Fail("no menu item \"" + Joined(words, 1) + "\" in this window");
            return true;
        }
        form->ChooseMenuItem(item);
        return true;
    }
    if (verb == "click") {
        if (words.size() != 2)
            return usage("click NAME");
        if (TControl* target = control(1))
            session.Click(target->Handle());
        return true;
    }
    if (verb == "fill") {
        if (words.size() < 2)
            return usage("fill NAME TEXT");
        if (TControl* target = control(1))
            session.Fill(target->Id(), Joined(words, 2));
        return true;
    }
    if (verb == "check") {
        if (words.size() != 3 || (words[2] != "on" && words[2] != "off"))
            return usage("check NAME on|off");
        TControl* target = control(1);
        if (target == nullptr)
            return true;
        // A person cannot click what is not in sight: a box of a page not shown is not ticked.
        if (!IsWindowVisible(target->Handle())) {
            Fail(words[1] + " is not shown (on a page that is not in front: page NAME N brings "
                            "its page to the front first)");
            return true;
        }
        if (!IsWindowEnabled(target->Handle())) {
            Fail(words[1] + " is disabled: it cannot be ticked");
            return true;
        }
        session.Check(target->Id(), words[2] == "on");
        return true;
    }
    if (verb == "choose") {
        if (words.size() < 3)
            return usage("choose NAME ITEM");
        if (TControl* target = control(1);
            target != nullptr && !session.Select(target->Id(), Joined(words, 2)))
            Fail("no item \"" + Joined(words, 2) + "\" in " + words[1]);
        return true;
    }
    if (verb == "row" || verb == "addrow" || verb == "open" || verb == "page") {
        std::optional<int> index = words.size() == 3 ? NumberOf(words[2]) : std::nullopt;
        if (!index)
            return usage("row|addrow|open|page NAME N");
        TControl* target = control(1);
        if (target == nullptr)
            return true;
        if (auto* list = dynamic_cast<TListView*>(target);
            list != nullptr && *index >= list->Count()) {
            Fail(words[1] + " has no row " + words[2]);
            return true;
        }
        if (verb == "row")
            session.ClickRow(target->Id(), *index);
        else if (verb == "open")
            session.DoubleClickRow(target->Id(), *index);
        else if (verb == "page")
            session.SelectTab(target->Id(), *index);
        else if (auto* list = dynamic_cast<TListView*>(target))
            list->Item(*index)->SetSelected(true);
        return true;
    }
    Fail("unknown action \"" + verb + "\"");
    return true;
}

} // namespace pellport
