#pragma once
// A person at the control panel, headless: their lines come from standard input or a script,
// in the language of panel_language.h, and go to whatever window a person would see next: a
// dialog that opens takes the following lines until it closes, and so does a question of a
// device-server exchange (a page of the exchange's dialog). After each action the window tree
// of the window in front is printed, with the message boxes the action showed. An error names
// the line and what was wrong, cancels the open dialogs and ends the session with status 1 (at
// a terminal the person may type the line again).

#include "platform/ui/control_panel.h"
#include "platform/ui/script_language.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "tools/vspbox/panel_language.h"
#include "tools/vspbox/panel_tree.h"

#include <istream>
#include <string>

namespace vspbox {

// Where the person's lines come from: a script or a pipe, read like a transcript (each line
// shown before what it brought, and the first wrong line ends the session), or a person at a
// terminal, who sees what they type and may type a line again.
enum class Typing { Script, Terminal };

class PanelSession : public PanelPlace {
public:
    // `openFirst`: the applet opened before the first line (the wizard's session), whose
    // closing ends the session.
    PanelSession(std::istream& input, const vsp::ui::ScriptLanguage& language,
                 std::string openFirst = {}, Typing typing = Typing::Script)
        : m_input(input), m_language(language), m_openFirst(std::move(openFirst)),
          m_typing(typing) {}

    // The session's status: 0, 1 when a line failed or a window was left open, 2 when no
    // action was given.
    int Run();

private:
    // PanelPlace: the panel before an applet is open.
    std::ostream& Out() override;
    vsp::ui::ScriptedUser& User() override { return m_user; }
    std::string NotHere(const std::string& verb, bool known) override;
    vsp::ui::ScriptOutcome ListApplets() override;
    vsp::ui::ScriptOutcome OpenApplet(const std::string& which) override;
    vsp::ui::ScriptOutcome RunLibraryEntry(const std::string& commandLine) override;
    vsp::ui::ScriptOutcome ShowProperties(const std::string& port) override;
    vsp::ui::ScriptOutcome CallMember(const std::string& line) override;

    bool NextLine(std::string* line);
    bool Fail(const std::string& what);
    // After a wrong line: at a terminal the session goes on (true), the error said; a script
    // ends.
    bool GoOnAfterAWrongLine();
    // The person at a modal dialog: the lines until it closes.
    void AtDialog(vsp::ui::UserSession& session);
    void WatchNextDialog();
    // Leaves a window of a failed session (the input ended, a line was wrong), whatever it is.
    void Leave(HWND dialog);
    // Lets the program run until the text shows in a window.
    vsp::ui::ScriptOutcome Wait(const std::string& text, int seconds);
    void PrintNewMessages();

    std::istream& m_input;
    const vsp::ui::ScriptLanguage& m_language;
    std::string m_openFirst;
    Typing m_typing;
    size_t m_lineNumber = 0;
    bool m_failed = false;
    bool m_watching = false;  // a rule waits for the next dialog
    std::string m_waitingFor; // the text a wait looks for; cleared when a dialog shows it
    ShownTextPrinter m_messages;
    size_t m_windowsShown = 0; // windows that took the person's lines
    vsp::ui::ScriptedUser m_user;
    vsp::ui::ControlPanel m_panel;
};

} // namespace vspbox
