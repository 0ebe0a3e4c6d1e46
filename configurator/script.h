#pragma once
// A person at the configurator's screen, read from a script: one action per line, run whenever
// the program waits for input (in its message loop or in a dialog's), on the window it waits
// in; ScriptActions lists them. After each action, once the program waits again, the window
// tree of that window is printed with what message boxes it showed meanwhile. A wait holds the
// lines back until its text shows in the window in front, as a person watches a window that
// works by itself (the loopback test runs from a timer); when the program waits for the person
// in another window first (one that came up, or the one under a window that closed), the wait
// has failed on its own line and the script ends there: the lines after it were written for
// what it waited for. Blank lines and lines starting with "#" are skipped. When the script
// ends, the program's windows are closed as Escape and the close box would; a window other
// than the main one still open then is an error (the script ended in the middle of it). The
// language is the scripted person's of platform/ui/script_language.h, on the forms as
// form_toolkit.h has them.

#include "platform/ui/scripted_user.h"

#include <chrono>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace pellport {

// The actions, as `--help` and `help` in a script list them.
const std::string& ScriptActions();

class ScriptRunner {
public:
    ScriptRunner(std::istream& script, std::ostream& out, vsp::ui::ScriptedUser& user);
    // The same with the lines that could not be run written to `problems` (standard error,
    // say) instead of among the window trees.
    ScriptRunner(std::istream& script, std::ostream& out, std::ostream& problems,
                 vsp::ui::ScriptedUser& user);

    // The application's idle hook: runs the next action on `window`; true when it did something.
    bool OnIdle(HWND window);
    // Prints what the program showed after the last tree (when it ended, say).
    void Finish();
    // Lines that could not be run, with their numbers.
    const std::vector<std::string>& Errors() const { return m_errors; }

private:
    // False when the line ends the script (quit).
    bool RunLine(HWND window, const std::string& line);
    // The wait of the line before, on the window it was given in: true while it holds the
    // lines back (it waited for a message meanwhile).
    bool Waiting(HWND window);
    void PrintState(HWND window);
    void PrintShownTexts();
    void Fail(const std::string& text);

    std::istream& m_script;
    std::ostream& m_out;
    std::ostream& m_problems;
    vsp::ui::ScriptedUser& m_user;
    int m_lineNumber = 0;
    bool m_ended = false;
    bool m_pendingDump = false;
    size_t m_shownTexts = 0; // transcript entries already printed
    int m_closeAttempts = 0;
    std::string m_waitText; // what a wait looks for; empty when none
    HWND m_waitWindow = nullptr;
    int m_waitSeconds = 0;
    std::chrono::steady_clock::time_point m_waitDeadline;
    std::vector<std::string> m_errors;
};

} // namespace pellport
