#include "tools/vspbox/ds_console.h"

#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_templates.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace vspbox {

namespace {

constexpr int kManagerTemplate = 1051;
constexpr int kMessageTemplate = 1112;
constexpr int kPasswordPage = 1075;
constexpr int kBrowsePage = 1077;
constexpr int kChangeIpPage = 1079;
constexpr int kProgressPeriod = 100; // ms
constexpr int kBarWidth = 40;

// A line of standard input that is not echoed when it is typed at a terminal.
bool ReadSecretLine(std::string* line) {
    termios saved{};
    bool terminal = ::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    bool read = static_cast<bool>(std::getline(std::cin, *line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    return read;
}

bool Offers(const UINT* buttons, UINT button) {
    for (int index = 0; index < 4 && buttons[index] != 0; ++index)
        if (buttons[index] == button)
            return true;
    return false;
}

// The one progress bar of the command (the timer procedure finds it here).
ProgressBar* g_progress = nullptr;

} // namespace

std::string PlainText(const std::string& text) {
    std::string plain;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t open = text.find('~', position);
        if (open == std::string::npos) {
            plain += text.substr(position);
            break;
        }
        plain += text.substr(position, open - position);
        std::size_t close = text.find('~', open + 1);
        std::string link = text.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                            : close - open - 1);
        if (link.find('|') == std::string::npos)
            plain += link;
        position = close == std::string::npos ? text.size() : close + 1;
    }
    while (!plain.empty() && plain.back() == ' ')
        plain.pop_back();
    return plain;
}

ConsoleUser::ConsoleUser(ConsoleAnswers answers) : m_answers(std::move(answers)) {
    m_user.SetPatience(std::chrono::minutes(10));
    Arm();
}

void ConsoleUser::Arm() {
    m_user.OnDialog("", [this](vsp::ui::UserSession& session) {
        Act(session);
        Arm();
    });
}

void ConsoleUser::Act(vsp::ui::UserSession& session) {
    int templateId = vsp::ui::DialogTemplateId(session.Window());
    if (templateId == kManagerTemplate) {
        if (m_answers.onManager)
            m_answers.onManager(session);
        session.Key(VK_ESCAPE);
        return;
    }
    if (templateId == kMessageTemplate) {
        // A message of the manager outside a run: shown, then closed with its default button.
        std::cerr << PlainText(session.Text(1096)) << "\n";
        session.Key(VK_RETURN);
        return;
    }
    HWND parent = GetParent(session.Window());
    if (dynamic_cast<CDSExchangeDlg*>(CWnd::FromHandlePermanent(parent)) != nullptr)
        AnswerQuestion(session, templateId);
    // Anything else (the refresh dialog, the exchange dialog while its worker is busy) runs
    // by itself.
}

void ConsoleUser::AnswerQuestion(vsp::ui::UserSession& page, int templateId) {
    HWND dialogWindow = GetParent(page.Window());
    auto* dialog = static_cast<CDSExchangeDlg*>(CWnd::FromHandlePermanent(dialogWindow));
    vsp::ui::UserSession buttons(dialogWindow);
    const UINT* offered = dialog->GetButtons();
    std::string text = PlainText(page.Text(1096));
    if (templateId == kPasswordPage && m_answers.readPassword) {
        std::cerr << text << "\npassword: " << std::flush;
        std::string password;
        if (ReadSecretLine(&password)) {
            page.Fill(1125, password);
            buttons.Click(IDRETRY);
            return;
        }
    }
    if (templateId == kBrowsePage && !m_answers.firmwarePath.empty()) {
        page.Fill(1109, m_answers.firmwarePath);
        buttons.Click(IDOK);
        return;
    }
    if (templateId == kChangeIpPage && m_answers.newIp) {
        ::SendMessageA(page.Item(1075), IPM_SETADDRESS, 0, static_cast<LPARAM>(*m_answers.newIp));
        buttons.Click(IDOK);
        return;
    }
    // The error page's link would tell what failed and what came back: said at once.
    if (auto* error = dynamic_cast<CDSErrorDlg*>(CWnd::FromHandlePermanent(page.Window())))
        if (!error->GetDetail().IsEmpty())
            text += "\n" + error->GetDetail().Str();
    bool onlyOk = offered[0] == IDOK && offered[1] == 0;
    if (onlyOk || (m_answers.yes && (Offers(offered, IDOK) || Offers(offered, IDYES)))) {
        // A note that only asks to be read, or a confirmation the person gave beforehand.
        std::cerr << text << "\n";
        buttons.Click(Offers(offered, IDOK) ? IDOK : IDYES);
        return;
    }
    m_lastQuestion = text;
    page.Key(VK_ESCAPE); // answers Cancel, which ends the run
}

ProgressBar::ProgressBar(CDSExchange* exchange)
    : m_exchange(exchange), m_terminal(::isatty(STDERR_FILENO) != 0) {
    g_progress = this;
    m_timer = SetTimer(nullptr, 0, kProgressPeriod, Tick);
}

ProgressBar::~ProgressBar() {
    KillTimer(nullptr, m_timer);
    g_progress = nullptr;
    if (m_shown >= 0 && m_terminal)
        std::cerr << "\n";
}

void ProgressBar::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_progress != nullptr)
        g_progress->Show();
}

void ProgressBar::Show() {
    CDSExchangeDlg& dialog = m_exchange->GetDialog();
    auto* page = dynamic_cast<CDSProgressPageDlg*>(dialog.GetCurrentPage());
    if (dialog.GetSafeHwnd() == nullptr || page == nullptr)
        return;
    int percent = std::clamp(page->GetPosition(), 0, 100);
    if (percent == m_shown)
        return;
    if (m_terminal) {
        int filled = percent * kBarWidth / 100;
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] "
                  << percent << "%" << std::flush;
    } else if (m_shown < 0 || percent / 10 != m_shown / 10) {
        std::cerr << "progress: " << percent << "%\n";
    }
    m_shown = percent;
}

} // namespace vspbox
