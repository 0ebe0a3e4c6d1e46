// The life of a person's session at the control panel: the lines read, the windows they go
// to, and how the session ends.

#include "tools/vspbox/panel_session.h"

#include "platform/ui/device_manager.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/win32/rundll.h"
#include "tools/vspbox/automation.h"
#include "tools/vspbox/caption_match.h"
#include "tools/vspbox/dialog_toolkit.h"
#include "tools/vspbox/printable.h"
#include "tools/vspbox/product_setup.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace vspbox {

namespace {

using vsp::ui::ScriptOutcome;

// The refresh of the device-server manager's lists, which runs by itself.
constexpr int kRefreshDialogTemplate = 1059;
// How often a wait looks again while nothing arrives.
constexpr std::chrono::milliseconds kWaitLook{100};
// Lines read at most, and the longest line: a script is a person's actions.
constexpr size_t kMaximumLines = 100000;
constexpr size_t kMaximumLineLength = 4096;
// How long a window of a failed session has to close on Cancel before it is ended.
constexpr std::chrono::milliseconds kLeaveGrace{2000};
// How long a window waits for the person's next line.
constexpr std::chrono::milliseconds kPersonPatience{60000};

// A window the person still has in front: its modal loop runs and has not been told to end.
// This holds for a question of an exchange as well, which waits on a page of the exchange's
// dialog and is no dialog of its own.
bool IsInFront(HWND dialog) {
    return vsp::ui::IsWaitingModal(dialog);
}

} // namespace

bool PanelSession::NextLine(std::string* line) {
    while (m_lineNumber < kMaximumLines && std::getline(m_input, *line)) {
        ++m_lineNumber;
        if (line->size() > kMaximumLineLength)
            return Fail("the line is longer than " + std::to_string(kMaximumLineLength) +
                        " characters");
        size_t start = line->find_first_not_of(" \t\r");
        if (start == std::string::npos || (*line)[start] == '#')
            continue;
        line->erase(0, start);
        while (!line->empty() && (line->back() == '\r' || line->back() == ' '))
            line->pop_back();
        if (m_typing == Typing::Script)
            std::cout << "> " << Printable(*line) << "\n";
        return true;
    }
    return false;
}

bool PanelSession::Fail(const std::string& what) {
    // The words of the script are in it, and a script is outside text like any file.
    std::cerr << "vspbox: line " << m_lineNumber << ": " << Printable(what) << "\n";
    m_failed = true;
    // The session is over: a window that comes up while the open ones close waits no longer
    // than this for a person.
    m_user.SetPatience(kLeaveGrace);
    return false;
}

bool PanelSession::GoOnAfterAWrongLine() {
    if (m_typing != Typing::Terminal)
        return false;
    m_failed = false;
    m_user.SetPatience(kPersonPatience);
    return true;
}

void PanelSession::PrintNewMessages() {
    m_messages.PrintNew(m_user, std::cout);
}

void PanelSession::WatchNextDialog() {
    if (m_watching)
        return;
    m_watching = true;
    m_user.OnDialog("", [this](vsp::ui::UserSession& session) {
        m_watching = false;
        AtDialog(session);
    });
}

std::ostream& PanelSession::Out() {
    return std::cout;
}

std::string PanelSession::NotHere(const std::string& verb, bool) {
    return "\"" + verb +
           "\" needs an open applet (list, open, rundll, properties, call, answer and help come "
           "before)";
}

ScriptOutcome PanelSession::Wait(const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    m_waitingFor = text;
    while (!m_failed) {
        // A dialog that opened meanwhile and showed the text has ended the wait (and taken
        // the lines after it).
        if (m_waitingFor.empty() || TextShows(text)) {
            m_waitingFor.clear();
            return ScriptOutcome::Done();
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            m_waitingFor.clear();
            return ScriptOutcome::Error("\"" + text + "\" did not show within " +
                                        std::to_string(seconds) + " seconds");
        }
        WatchNextDialog();
        if (vsp::ui::PumpMessages() == 0)
            vsp::ui::WaitForMessage(std::min(
                kWaitLook, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    }
    m_waitingFor.clear();
    return ScriptOutcome::Reported();
}

void PanelSession::AtDialog(vsp::ui::UserSession& session) {
    HWND dialog = session.Window();
    // A device-server exchange and a refresh of the device-server list run by themselves; only
    // an exchange's questions (pages of their own) wait for the person.
    const int templateId = vsp::ui::DialogTemplateId(dialog);
    if (templateId == kExchangeDialogTemplate || templateId == kRefreshDialogTemplate) {
        WatchNextDialog();
        return;
    }
    ++m_windowsShown;
    if (m_failed) {
        Leave(dialog); // came up while the session's windows close
        return;
    }
    if (!m_waitingFor.empty() && FrontTree(dialog).find(m_waitingFor) != std::string::npos)
        m_waitingFor.clear(); // what the person waited for has come
    PrintNewMessages();
    std::cout << FrontTree(dialog);
    DialogToolkit toolkit(
        m_openFirst.empty() ? "vspbox panel" : "vspbox wizard", session, m_user,
        [this](const std::string& text, int seconds) { return Wait(text, seconds); });
    std::string line;
    while (!m_failed && IsInFront(dialog)) {
        if (!NextLine(&line)) {
            Fail("the input ended while \"" + WindowCaption(dialog) + "\" was open");
            break;
        }
        const vsp::ui::ScriptLine words(line);
        WatchNextDialog(); // for a dialog the action may open
        // Keys and typing go to the dialog in front, as after a dialog over it has closed.
        HWND focus = GetFocus();
        if (focus == nullptr || (focus != dialog && !IsChild(dialog, focus)))
            SetFocus(dialog);
        ScriptOutcome outcome = m_language.Run(toolkit, words);
        if (!outcome.Ok()) {
            if (!outcome.error.empty())
                Fail(outcome.error);
            if (IsInFront(dialog) && GoOnAfterAWrongLine())
                continue;
            break;
        }
        PrintNewMessages();
        const std::string& verb = words.Verb();
        if (IsInFront(dialog) && verb != "answer" && verb != "file" && verb != "help")
            std::cout << FrontTree(dialog);
    }
    if (m_failed)
        Leave(dialog);
}

void PanelSession::Leave(HWND dialog) {
    // Cancel, as a person leaves a window; the windows it brings up are left the same way
    // (the rule below, and the short patience a failure sets for any other).
    if (!IsInFront(dialog))
        return;
    WatchNextDialog();
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    const auto deadline = std::chrono::steady_clock::now() + kLeaveGrace;
    while (IsInFront(dialog) && std::chrono::steady_clock::now() < deadline)
        if (vsp::ui::PumpMessages() == 0)
            vsp::ui::WaitForMessage(kWaitLook);
    if (!IsInFront(dialog))
        return;
    // A window that Cancel does not close (a message with OK alone, one busy with its timers)
    // ends all the same: the session is over.
    if (!EndDialog(dialog, IDCANCEL))
        if (HWND exchange = ExchangeDialogOf(dialog))
            EndDialog(exchange, IDCANCEL);
}

ScriptOutcome PanelSession::ListApplets() {
    for (size_t i = 0; i < m_panel.Applets().size(); ++i)
        std::cout << i << " " << m_panel.Applets()[i].name << ": "
                  << m_panel.Applets()[i].description << "\n";
    return ScriptOutcome::Done();
}

ScriptOutcome PanelSession::OpenApplet(const std::string& which) {
    int index = -1;
    for (size_t i = 0; i < m_panel.Applets().size(); ++i)
        if (BareCaption(m_panel.Applets()[i].name) == BareCaption(which) ||
            std::to_string(i) == which)
            index = static_cast<int>(i);
    if (index < 0)
        return ScriptOutcome::Error("no applet \"" + which + "\"");
    WatchNextDialog();
    const size_t windowsBefore = m_windowsShown;
    const size_t textsBefore = m_user.Transcript().size();
    m_panel.Open(index);
    PrintNewMessages();
    if (m_failed)
        return ScriptOutcome::Reported();
    if (m_windowsShown != windowsBefore)
        return ScriptOutcome::Done();
    // Nothing opened: what the applet said instead, if anything.
    std::string reason = "it brought up no window (is it open in another program of this "
                         "computer?)";
    std::vector<vsp::ui::ShownText> shown = m_user.Transcript();
    for (size_t i = textsBefore; i < shown.size(); ++i)
        if (shown[i].kind == vsp::ui::ShownText::Kind::MessageBox)
            reason = "it said \"" + shown[i].text + "\"";
    return ScriptOutcome::Error("\"" + m_panel.Applets()[static_cast<size_t>(index)].name +
                                "\" did not open: " + reason);
}

ScriptOutcome PanelSession::RunLibraryEntry(const std::string& commandLine) {
    WatchNextDialog();
    std::string why;
    if (!RunDllEntry(nullptr, commandLine, SW_SHOWNORMAL, &why))
        return ScriptOutcome::Error(why);
    PrintNewMessages();
    return ScriptOutcome::Done();
}

ScriptOutcome PanelSession::ShowProperties(const std::string& port) {
    WatchNextDialog();
    std::string why = "properties takes a port name (properties COM3)";
    if (port.empty() || vsp::ui::ShowPortProperties(nullptr, port, &why) < 0)
        return ScriptOutcome::Error(why);
    PrintNewMessages();
    return ScriptOutcome::Done();
}

ScriptOutcome PanelSession::CallMember(const std::string& line) {
    // A call that cannot be made ends the session, at a terminal as well.
    auto cannot = [](std::string why) {
        ScriptOutcome outcome = ScriptOutcome::Error(std::move(why));
        outcome.ends = true;
        return outcome;
    };
    std::istringstream words(line);
    std::string progId;
    std::string path;
    words >> progId >> path;
    if (path.empty())
        return cannot("call takes PROGID MEMBER[.MEMBER...] [ARGS...]");
    std::vector<vsp::com::Variant> arguments;
    for (std::string word; words >> word;) {
        vsp::com::Variant value;
        std::string error;
        if (!Automation::Argument(word, &value, &error))
            return cannot(error);
        arguments.push_back(std::move(value));
    }
    Automation automation;
    std::string error;
    vsp::com::ComPtr<IDispatch> object = automation.Create(progId, &error);
    if (!object)
        return cannot(automation.SetupError().empty() ? error : automation.SetupError());
    WatchNextDialog();
    // Each member on what the one before gave; what the last gave is printed, as is a member
    // that answers a success other than S_OK (a person cancelled what it asked) or fails.
    std::istringstream members(path);
    std::string member;
    for (bool first = true; std::getline(members, member, '.'); first = false) {
        Automation::Result call = Automation::Call(
            object.Get(), member, first ? arguments : std::vector<vsp::com::Variant>());
        PrintNewMessages();
        if (!call.Ok() || call.result != S_OK) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(call.result));
            std::cout << member << " answered "
                      << (call.result == S_FALSE ? "S_FALSE (" + std::string(code) + ")" : code)
                      << (call.Ok() ? "" : ": " + Printable(call.error)) << "\n";
            return ScriptOutcome::Done();
        }
        object = Automation::Object(call.value);
        if (members.peek() == std::char_traits<char>::eof()) {
            std::cout << member << ": " << Automation::Describe(call.value) << "\n";
        } else if (!object) {
            std::cout << member << " gave no object\n";
            return ScriptOutcome::Done();
        }
    }
    return ScriptOutcome::Done();
}

int PanelSession::Run() {
    m_user.SetPatience(kPersonPatience);
    std::string why;
    if (!m_panel.Load(kPanelLibrary, &why)) {
        std::cerr << "vspbox: " << why << "\n";
        return 1;
    }
    if (!m_openFirst.empty()) {
        ScriptOutcome opened = OpenApplet(m_openFirst);
        if (!opened.error.empty())
            Fail(opened.error);
        m_panel.Close();
        return m_failed ? 1 : 0;
    }
    std::string line;
    bool acted = false;
    while ((!m_failed || GoOnAfterAWrongLine()) && NextLine(&line)) {
        acted = true;
        ScriptOutcome outcome = m_language.Run(*this, vsp::ui::ScriptLine(line));
        if (!outcome.error.empty())
            Fail(outcome.error);
        if (outcome.ends)
            break; // the loop's test decides otherwise whether the session goes on
    }
    m_panel.Close();
    if (!acted && !m_failed) {
        std::cerr << "vspbox: no actions were given: the panel takes a person's actions, one per "
                     "line, from standard input (or --script FILE).\n"
                  << m_language.Help();
        return 2;
    }
    return m_failed ? 1 : 0;
}

} // namespace vspbox
