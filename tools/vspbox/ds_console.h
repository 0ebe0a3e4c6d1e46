#pragma once
// The person at the console of `vspbox ds`: how they answer the device-server manager's
// dialogs and the exchange dialog's questions, and how the console shows a transfer's progress.
//
// Everything here runs on the command's thread, which is the user-interface thread of the
// dialogs.

#include "applet/ds/ds_exchange.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"

#include <functional>
#include <optional>
#include <string>

namespace vspbox {

// A message as the console shows it: a command link keeps its text; a help link ("~More
// info...|Htopic~"), which opens nothing here, is left out.
std::string PlainText(const std::string& text);

struct ConsoleAnswers {
    // The password page (also when the stored password is refused): read from standard input.
    bool readPassword = true;
    // The firmware browse page gets this path.
    std::string firmwarePath;
    // The new IP of the change-IP page (host order).
    std::optional<DWORD> newIp;
    // Questions that offer OK or Yes are answered so; otherwise they end the run.
    bool yes = false;
    // Called when the manager's dialog (template 1051) first waits for the person; the
    // session then closes it.
    std::function<void(vsp::ui::UserSession&)> onManager;
};

class ConsoleUser {
public:
    explicit ConsoleUser(ConsoleAnswers answers);
    // The last question the person turned down (its text, and an error page's detail).
    const std::string& LastQuestion() const { return m_lastQuestion; }

private:
    void Arm();
    void Act(vsp::ui::UserSession& session);
    // A question of the exchange dialog (a page of it waits for its answer).
    void AnswerQuestion(vsp::ui::UserSession& page, int templateId);

    vsp::ui::ScriptedUser m_user;
    ConsoleAnswers m_answers;
    std::string m_lastQuestion;
};

// A progress bar on standard error while an exchange runs, from its progress page.
class ProgressBar {
public:
    explicit ProgressBar(CDSExchange* exchange);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

private:
    static void Tick(HWND window, UINT message, UINT_PTR id, DWORD time);
    void Show();

    CDSExchange* m_exchange;
    UINT_PTR m_timer = 0;
    int m_shown = -1;
    bool m_terminal = false;
};

} // namespace vspbox
