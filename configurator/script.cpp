// The scripted person of the headless program.

#include "configurator/script.h"

#include "configurator/form_toolkit.h"
#include "platform/base/printable.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/script_language.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dump.h"
#include "platform/vcl/forms.h"

using namespace vsp::vcl;

namespace pellport {

namespace {

// A line longer than this is no action of a person.
constexpr size_t kMaxLine = 4096;
// How long a waiting script lets the program wait for a message before it looks again.
constexpr std::chrono::milliseconds kWaitLook{100};
// How often the end of the script tries to close what is still open before it gives up.
constexpr int kMaxCloseAttempts = 32;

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

const vsp::ui::ScriptLanguage& Language() {
    static const vsp::ui::ScriptLanguage language(
        vsp::ui::kAtForms,
        {"Actions, one per line (a line starting with # is a comment; a word with blanks is\n"
         "written in double quotes):\n",
         "A CONTROL is a control's name as the window tree shows it (xbtnTestar, lvEquips).\n"
         "When the input ends, the program's windows close as Esc and the close box would; a\n"
         "window other than the main one still open then is an error.\n",
         "The example runs the loopback test against an emulated converter at 127.0.0.9, whose\n"
         "serial side is the machine's COM1 (the test's serial port); the default IP is first\n"
         "set to the converter's own, so that the test keeps its address.\n"
         "example:\n"
         "  printf '%s\\n' 'menu IPPadro1' 'fill Edit 127.0.0.9' 'click OKButton' 'row lvEquips 0' "
         "\\\n"
         "    'click xbtnTestar' 'wait Sucesso' 'click btnFechar' | pellport --dsemu 127.0.0.9\n"});
    return language;
}

} // namespace

const std::string& ScriptActions() {
    return Language().Help();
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
        std::vector<std::string> words = vsp::ui::SplitScriptWords(line);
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
    const vsp::ui::ScriptLine words(line);
    FormToolkit toolkit(window, m_out, m_user, [&](const std::string& text, int seconds) {
        m_waitText = text;
        m_waitWindow = window;
        m_waitSeconds = seconds;
        m_waitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        m_pendingDump = false; // the tree is printed when the text has come
        return vsp::ui::ScriptOutcome::Done();
    });
    vsp::ui::ScriptOutcome outcome = Language().Run(toolkit, words);
    if (words.Verb() == "help")
        m_pendingDump = false; // the list stands alone
    if (!outcome.Ok())
        Fail(outcome.error);
    return !outcome.ends;
}

} // namespace pellport
