#pragma once
// A person at the configurator's screen, read from a script: one action per line, run whenever
// the program waits for input (in its message loop or in a dialog's), on the window it waits
// in. After each action, once the program waits again, the window tree of that window is
// printed with what message boxes it showed meanwhile.
//
//   click NAME              press a button (or check box) of the window
//   fill NAME TEXT          type over an edit's text
//   check NAME on|off       set a check box or radio button
//   choose NAME ITEM        pick an item of a drop-down or plain list
//   row NAME N              click the row N (from 0) of a list view
//   addrow NAME N           add the row N to the list view's selection (control-click)
//   open NAME N             double-click the row N of a list view
//   page NAME N             show the page N of a page control
//   key KEY                 Enter, Esc, Tab, F1 ... F12, Up, Down
//   menu ITEM               choose a menu item by name or caption
//   answer MATCH BUTTON     the next message box whose text holds MATCH is answered with
//                           yes, no, ok or cancel (MATCH in double quotes when it has blanks)
//   dump                    print the window tree now
//   quit                    end the program
// Blank lines and lines starting with "#" are skipped. When the script ends, the program's
// windows are closed as Escape and the close box would.

#include "platform/ui/scripted_user.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace pellport {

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
    bool RunLine(HWND window, const std::string& line);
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
    std::vector<std::string> m_errors;
};

// Splits a line into words; a word in double quotes may hold blanks (\" is a quote).
std::vector<std::string> SplitWords(const std::string& line);

} // namespace pellport
