#pragma once
// The person at the console of `vspbox ds`: how they answer the device-server manager's
// dialogs and the exchange dialog's questions, and how the console shows a transfer's progress.
//
// Everything here runs on the command's thread, which is the user-interface thread of the
// dialogs.

#include "applet/ds/ds_exchange.h"
#include "applet/ds/ds_list_entry.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"

#include <functional>
#include <optional>
#include <string>

namespace vspbox {

// A message as the console shows it: a command link keeps its text; a help link ("~More
// info...|Htopic~"), which opens nothing here, is left out.
std::string PlainText(const std::string& text);

// The device server a run talks to, so that its errors can name it and the way it was reached.
struct ConsoleTarget {
    std::string address; // dotted
    int port = 0;
    int access = kAccessUdp;
};

ConsoleTarget TargetOf(const DSListEntry& entry);

// What the exchange dialog's page `text` (as the page shows it, links included) says, in the
// console's own words; `detail` is what its error link would have opened.
std::string InConsoleWords(const std::string& text, const std::string& detail,
                           const std::optional<ConsoleTarget>& target);

struct ConsoleAnswers {
    // The password page (also when the stored password is refused): read from standard input.
    bool readPassword = true;
    // A password was given (--password): the password page then means it was refused.
    bool passwordGiven = false;
    // The firmware browse page gets this path.
    std::string firmwarePath;
    // The new IP of the change-IP page (host order).
    std::optional<DWORD> newIp;
    // Questions that offer OK or Yes are answered so; otherwise they end the run.
    bool yes = false;
    // Called when the manager's dialog (template 1051) first waits for the person; the
    // session then closes it.
    std::function<void(vsp::ui::UserSession&)> onManager;
    // The device server of the run, when it has one.
    std::optional<ConsoleTarget> target;
};

// On a terminal, the exchange dialog's page texts on standard error as they change: a run
// against a slow or absent device server can take a while, and the dialog says what it waits
// for. Without a terminal nothing is shown.
class ProgressTexts {
public:
    ProgressTexts();
    ~ProgressTexts();
    ProgressTexts(const ProgressTexts&) = delete;
    ProgressTexts& operator=(const ProgressTexts&) = delete;

    // Follows the exchange dialog `dialog` until it is gone or another one is followed.
    void Watch(HWND dialog);

private:
    static void Tick(HWND window, UINT message, UINT_PTR id, DWORD time);
    void Show();

    HWND m_dialog = nullptr;
    UINT_PTR m_timer = 0;
    std::string m_shown;
    bool m_terminal = false;
};

class ConsoleUser {
public:
    explicit ConsoleUser(ConsoleAnswers answers);
    // The last question the person turned down, in the console's words (InConsoleWords).
    const std::string& LastQuestion() const { return m_lastQuestion; }

private:
    void Arm();
    void Act(vsp::ui::UserSession& session);
    // A question of the exchange dialog (a page of it waits for its answer).
    void AnswerQuestion(vsp::ui::UserSession& page, int templateId);

    vsp::ui::ScriptedUser m_user;
    ConsoleAnswers m_answers;
    ProgressTexts m_progress;
    std::string m_lastQuestion;
    // A password was offered in this run (given, or typed at the password page).
    bool m_passwordOffered = false;
};

// An upload's progress on standard error while its exchange runs: each text its page takes, on
// a line of its own as it comes ("... Rebooting Device Server..."; the two images of a two-step
// upload, whose texts read alike, named after them), and the progress of each transfer, as a bar
// on a terminal and as "progress: N%" lines at every tenth otherwise. On a terminal a text that
// stands for a while (the reboot wait, the wait for the serial loader) gets the seconds it has
// stood, so that a run that waits is seen to wait, not to hang.
class ProgressBar {
public:
    explicit ProgressBar(CDSExchange* exchange);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Ends the line the bar or the seconds stand on, so that other text starts on a line of
    // its own.
    void EndLine();

private:
    static void Tick(HWND window, UINT message, UINT_PTR id, DWORD time);
    void ShowText(UINT id, const CString& text);
    void ShowPercent(int percent);
    void ShowWaiting();

    CDSExchange* m_exchange;
    UINT_PTR m_timer = 0;
    UINT m_textId = 0;
    std::string m_text;
    DWORD m_textSince = 0;
    DWORD m_secondsShown = 0;
    int m_shown = -1;
    bool m_lineOpen = false;
    bool m_terminal = false;
};

// Ends the open line of the running upload's progress, if any.
void EndProgressLine();

} // namespace vspbox
