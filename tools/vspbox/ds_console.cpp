#include "tools/vspbox/ds_console.h"

#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_framing.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_templates.h"
#include "applet/ds/ds_upgrade.h"
#include "platform/base/host_file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tools/vspbox/printable.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string_view>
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
// Seconds a text without a bar stands before the console counts them.
constexpr DWORD kWaitShownAfter = 2;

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

// On a terminal, `question` with a "[y/N]" prompt: whether the person typed y or yes.
bool AskedYes(const std::string& question) {
    if (::isatty(STDIN_FILENO) == 0)
        return false;
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// A text of several lines as one line, printable.
std::string OneLine(const std::string& text) {
    std::string line = Printable(text, LineBreaks::Keep);
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

bool Offers(const UINT* buttons, UINT button) {
    for (int index = 0; index < 4 && buttons[index] != 0; ++index)
        if (buttons[index] == button)
            return true;
    return false;
}

// The one progress bar of the command (the timer procedure finds it here).
ProgressBar* g_progress = nullptr;
// The page texts followed, likewise.
ProgressTexts* g_texts = nullptr;

const char* AccessName(int access) {
    switch (access) {
    case kAccessInband:
        return "in-band TCP";
    case kAccessTelnet:
        return "Telnet";
    default:
        return "UDP";
    }
}

// What a device-server reply letter means, for a console message.
const char* ReplyLetterMeaning(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'C':
        return "an invalid value, or a setting it does not have";
    case 'D':
        return "access denied: it needs a login";
    case 'F':
        return "the command failed";
    case 'R':
        return "refused while a serial programming session is in progress";
    default:
        return "an unknown reply";
    }
}

// The request of a detail `request: "...", response: ...`, or empty.
std::string RequestOf(const std::string& detail) {
    static constexpr std::string_view kRequest = "request: \"";
    if (detail.rfind(kRequest, 0) != 0)
        return "";
    std::size_t end = detail.find("\", response: ", kRequest.size());
    return end == std::string::npos ? "" : detail.substr(kRequest.size(), end - kRequest.size());
}

// "N bytes" of a detail `..., response: reply too long (N bytes)`, or empty.
std::string TooLongReply(const std::string& detail) {
    static constexpr std::string_view kTooLong = "response: reply too long (";
    std::size_t at = detail.find(kTooLong);
    if (at == std::string::npos || detail.back() != ')')
        return "";
    std::size_t start = at + kTooLong.size();
    return detail.substr(start, detail.size() - 1 - start);
}

// ": C is ..." for a detail `request: "...", response: "C..."`.
std::string LetterOf(const std::string& detail) {
    static constexpr std::string_view kResponse = "response: \"";
    std::size_t at = detail.find(kResponse);
    if (at == std::string::npos || at + kResponse.size() >= detail.size())
        return "";
    char letter = detail[at + kResponse.size()];
    return std::string(": ") + letter + " is " + ReplyLetterMeaning(letter);
}

// Why the firmware file at `path` (a host path) cannot be read, in the system's words.
std::string WhyUnreadable(const std::string& path) {
    vsp::HostFile file = vsp::ReadHostFile(path, kMaxFirmwareSize);
    if (!file.Read())
        return file.error;
    return "the upgrade could not open it";
}

// A firmware image the device server refused when it was to take it: "F" to the command that
// commits an image ("T", or "N" after image 1), said as what it means. Empty for anything else.
std::string RefusedImage(const std::string& detail) {
    std::string request = RequestOf(detail);
    std::string command = request.substr(0, request.find('|'));
    if ((command != "T" && command != "N") || detail.find("response: \"F") == std::string::npos)
        return "";
    return "the device server refused the firmware image (its check of the image failed: the "
           "file is damaged, or is no firmware for this device server; request: \"" +
           request + "\", response: F)";
}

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

ConsoleTarget TargetOf(const DSListEntry& entry) {
    return ConsoleTarget{entry.GetIpText().Str(), entry.port, entry.access};
}

std::string InConsoleWords(const std::string& text, const std::string& detail,
                           const std::optional<ConsoleTarget>& target) {
    auto is = [&text](UINT id) { return text == LoadDSString(id).Str(); };
    std::string where = target ? " " + target->address + ":" + std::to_string(target->port) : "";
    std::string over;
    if (target)
        over = target->access == kAccessUdp
                   ? " (over UDP)"
                   : std::string(" (over TCP, access method ") + AccessName(target->access) + ")";
    if (is(IDS_DS_ERROR_REPLY) && !TooLongReply(detail).empty())
        return "the device server sent a reply too long (" + TooLongReply(detail) + ") to \"" +
               RequestOf(detail) + "\": a reply holds at most " + std::to_string(kMaxReplyText) +
               " bytes";
    if (is(IDS_DS_ERROR_REPLY))
        return "the device server answered with an error (" + detail + ")" + LetterOf(detail);
    if (is(IDS_DS_CANNOT_CONNECT))
        return "could not connect to" + (where.empty() ? " the device server" : where) + over +
               ": nothing accepts connections there";
    if (is(IDS_DS_NO_REPLY_NETWORK) || is(IDS_DS_NO_RESPONSE))
        return "no reply from" + (where.empty() ? " the device server" : where) + over +
               ": is a device server there, and reached by this access method?";
    if (is(IDS_DS_WRONG_PASSWORD))
        return "the device server did not accept the password";
    if (is(IDS_DS_ENTER_PASSWORD))
        return "the device server needs a password: give --password PW, or type it when asked";
    if (is(IDS_DS_SERIAL_SESSION))
        return "the device server is in serial programming mode (or a serial programming "
               "session is in progress): try again when it has ended";
    if (is(IDS_DS_LOGIN_UNEXPECTED))
        return "the device server answered the login in a way it should not";
    if (is(IDS_DS_BAD_MAC))
        return "the device server's Ethernet address is invalid";
    if (is(IDS_DS_UNSENDABLE_VALUE))
        return "a value cannot be sent to a device server: it holds a carriage return, the byte "
               "0x02 or 0xFF, or \"|\" (" +
               detail + ")";
    std::string words = PlainText(text);
    return detail.empty() ? words : words + " (" + detail + ")";
}

ConsoleUser::ConsoleUser(ConsoleAnswers answers)
    : m_answers(std::move(answers)), m_passwordOffered(m_answers.passwordGiven) {
    m_user.SetPatience(std::chrono::minutes(10));
    Arm();
}

void ConsoleUser::Arm() {
    // The next rule is set before this one acts: an answer may itself open the next question
    // (a file the browse page names that cannot be opened is said at once, inside the click on
    // OK), and that question must find someone to answer it.
    m_user.OnDialog("", [this](vsp::ui::UserSession& session) {
        Arm();
        Act(session);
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
        EndProgressLine();
        std::cerr << Printable(PlainText(session.Text(1096)), LineBreaks::Keep) << "\n";
        session.Key(VK_RETURN);
        return;
    }
    if (dynamic_cast<CDSExchangeDlg*>(CWnd::FromHandlePermanent(session.Window())) != nullptr) {
        // The exchange dialog while its worker is busy: nothing is asked yet.
        m_progress.Watch(session.Window());
        return;
    }
    HWND parent = GetParent(session.Window());
    if (dynamic_cast<CDSExchangeDlg*>(CWnd::FromHandlePermanent(parent)) != nullptr)
        AnswerQuestion(session, templateId);
    // Anything else (the refresh dialog) runs by itself.
}

void ConsoleUser::AnswerQuestion(vsp::ui::UserSession& page, int templateId) {
    EndProgressLine();
    HWND dialogWindow = GetParent(page.Window());
    auto* dialog = static_cast<CDSExchangeDlg*>(CWnd::FromHandlePermanent(dialogWindow));
    vsp::ui::UserSession buttons(dialogWindow);
    const UINT* offered = dialog->GetButtons();
    std::string shown = page.Text(1096);
    std::string text = Printable(PlainText(shown), LineBreaks::Keep);
    if (templateId == kPasswordPage && m_answers.readPassword) {
        std::cerr << text << "\npassword: " << std::flush;
        std::string password;
        if (ReadSecretLine(&password)) {
            m_passwordOffered = true;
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
    std::string detail;
    if (auto* error = dynamic_cast<CDSErrorDlg*>(CWnd::FromHandlePermanent(page.Window())))
        detail = error->GetDetail().Str();
    if (!detail.empty())
        text += "\n" + Printable(detail);
    if (!m_answers.firmwarePath.empty() &&
        PlainText(shown) == PlainText(LoadDSString(IDS_DS_FILE_NOT_OPENED).Str())) {
        // The console would name the same file again, and its answer "yes, choose again" would
        // never end: the run ends here with the file and the reason.
        m_lastQuestion = "the firmware file " + Printable(m_answers.firmwarePath) +
                         " cannot be read: " + WhyUnreadable(m_answers.firmwarePath);
        page.Key(VK_ESCAPE);
        return;
    }
    if (!m_answers.firmwarePath.empty() && !RefusedImage(detail).empty()) {
        m_lastQuestion = Printable(RefusedImage(detail));
        page.Key(VK_ESCAPE);
        return;
    }
    bool onlyOk = offered[0] == IDOK && offered[1] == 0;
    if (onlyOk || (m_answers.yes && (Offers(offered, IDOK) || Offers(offered, IDYES)))) {
        // A note that only asks to be read, or a confirmation the person gave beforehand.
        std::cerr << text << "\n";
        buttons.Click(Offers(offered, IDOK) ? IDOK : IDYES);
        return;
    }
    std::string words = InConsoleWords(shown, detail, m_answers.target);
    bool asksConsent = Offers(offered, IDOK) || Offers(offered, IDYES);
    if (asksConsent && detail.empty() && words == PlainText(shown)) {
        // A question for the person: asked on a terminal; off one, the run ends saying how to
        // answer it beforehand.
        if (AskedYes(text)) {
            buttons.Click(Offers(offered, IDOK) ? IDOK : IDYES);
            return;
        }
        m_lastQuestion = ::isatty(STDIN_FILENO) != 0
                             ? "not confirmed: " + OneLine(words)
                             : "this needs a confirmation (--yes gives it; there is no terminal "
                               "to ask on): " +
                                   OneLine(words);
        page.Key(VK_ESCAPE);
        return;
    }
    m_lastQuestion = Printable(words, LineBreaks::Keep);
    // The page that asks for a password comes back when the one offered was refused: that is
    // what happened, not that none was given.
    if (templateId == kPasswordPage && m_passwordOffered)
        m_lastQuestion = "the device server refused the password given: give the right one with "
                         "--password PW, or type it when asked";
    page.Key(VK_ESCAPE); // answers Cancel, which ends the run
}

ProgressTexts::ProgressTexts() : m_terminal(::isatty(STDERR_FILENO) != 0) {}

ProgressTexts::~ProgressTexts() {
    if (m_timer != 0)
        KillTimer(nullptr, m_timer);
    if (g_texts == this)
        g_texts = nullptr;
}

void ProgressTexts::Watch(HWND dialog) {
    if (!m_terminal || dialog == m_dialog)
        return;
    m_dialog = dialog;
    m_shown.clear();
    g_texts = this;
    if (m_timer == 0)
        m_timer = SetTimer(nullptr, 0, kProgressPeriod, Tick);
    Show();
}

void ProgressTexts::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_texts != nullptr)
        g_texts->Show();
}

void ProgressTexts::Show() {
    // A progress bar says it better, and a text between its redraws would break it.
    if (g_progress != nullptr || !::IsWindow(m_dialog))
        return;
    auto* dialog = dynamic_cast<CDSExchangeDlg*>(CWnd::FromHandlePermanent(m_dialog));
    CDSExchangePageDlg* page = dialog != nullptr ? dialog->GetCurrentPage() : nullptr;
    if (page == nullptr || page->GetSafeHwnd() == nullptr)
        return;
    std::string text = PlainText(vsp::ui::UserSession(page->GetSafeHwnd()).Text(1096));
    if (text.empty() || text == m_shown)
        return;
    m_shown = text;
    std::cerr << "... " << Printable(text) << "\n";
}

ProgressBar::ProgressBar(CDSExchange* exchange)
    : m_exchange(exchange), m_terminal(::isatty(STDERR_FILENO) != 0) {
    g_progress = this;
    DSDialogWatch watch;
    watch.text = [this](UINT id, const CString& text) { ShowText(id, text); };
    watch.progress = [this](int percent) { ShowPercent(percent); };
    m_exchange->GetDialog().SetWatch(std::move(watch));
    if (m_terminal)
        m_timer = SetTimer(nullptr, 0, kProgressPeriod, Tick);
}

ProgressBar::~ProgressBar() {
    if (m_timer != 0)
        KillTimer(nullptr, m_timer);
    m_exchange->GetDialog().SetWatch({});
    EndLine();
    g_progress = nullptr;
}

void ProgressBar::EndLine() {
    if (m_lineOpen)
        std::cerr << "\n";
    m_lineOpen = false;
}

void ProgressBar::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_progress != nullptr)
        g_progress->ShowWaiting();
}

void ProgressBar::ShowText(UINT id, const CString& text) {
    std::string shown = Printable(PlainText(text.Str()));
    if (id == m_textId && shown == m_text)
        return;
    m_textId = id;
    m_text = shown;
    m_textSince = GetTickCount();
    m_secondsShown = 0;
    m_shown = -1;
    EndLine();
    // The two images of a two-step upload go under texts that read alike.
    const char* image = id == IDS_DS_UPLOADING_IMAGE1   ? " (image 1 of 2)"
                        : id == IDS_DS_UPLOADING_IMAGE2 ? " (image 2 of 2)"
                                                        : "";
    std::cerr << "... " << shown << image << "\n" << std::flush;
}

void ProgressBar::ShowPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == m_shown)
        return;
    if (m_terminal) {
        int filled = percent * kBarWidth / 100;
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] "
                  << percent << "%" << std::flush;
        m_lineOpen = true;
    } else if (m_shown < 0 || percent / 10 != m_shown / 10) {
        std::cerr << "progress: " << percent << "%\n";
    }
    m_shown = percent;
}

void ProgressBar::ShowWaiting() {
    // Under a bar the bar says it; a text is counted once it has stood a while.
    if (m_shown >= 0 || m_textId == 0)
        return;
    DWORD seconds = (GetTickCount() - m_textSince) / 1000;
    if (seconds < kWaitShownAfter || seconds == m_secondsShown)
        return;
    m_secondsShown = seconds;
    std::cerr << "\r    " << seconds << " s" << std::flush;
    m_lineOpen = true;
}

void EndProgressLine() {
    if (g_progress != nullptr)
        g_progress->EndLine();
}

} // namespace vspbox
