// The scripted user: rules, answers and the transcript.

#include "platform/ui/scripted_user.h"

#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/user_session.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dump.h"

namespace vsp::ui {

namespace {

// The current user; any thread reads it, users register and leave on any thread.
std::mutex g_currentLock;
// The newest registered user. Older ones are linked through m_previous, so each user ending
// restores the one before it.
ScriptedUser* g_current = nullptr;

// The buttons of a message-box type, in order.
std::vector<int> ButtonsOf(UINT type) {
    // Each list follows button order, so a default-button index picks from it.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

bool Matches(const std::string& match, HWND window) {
    // "#" followed by a number matches a dialog by template id; a lone "#" is matched as text. Any
    // other match is a substring of the displayed text, so "" matches any window.
    if (match.size() > 1 && match[0] == '#')
        return std::to_string(DialogTemplateId(window)) == match.substr(1);
    return DisplayedText(window).find(match) != std::string::npos;
}

} // namespace

std::string VisibleTexts(HWND window) {
    std::string texts = DisplayedText(window);
    // Only direct children are walked (GW_CHILD then GW_HWNDNEXT), and hidden or empty ones are
    // skipped.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        std::string text = DisplayedText(child);
        if (!text.empty())
            texts += "\n" + text;
    }
    return texts;
}

ScriptedUser::ScriptedUser() : ScriptedUser(true) {}

ScriptedUser::ScriptedUser(bool keepsTranscript) : m_keepsTranscript(keepsTranscript) {
    // A user without a transcript never joins the current-user chain, and Record drops everything
    // it is given.
    if (!keepsTranscript)
        return;
    std::lock_guard lock(g_currentLock);
    m_previous = g_current;
    g_current = this;
}

ScriptedUser::~ScriptedUser() {
    if (!m_keepsTranscript)
        return;
    std::lock_guard lock(g_currentLock);
    if (g_current == this) {
        g_current = m_previous;
        return;
    }
    // Users normally end in the reverse order of their start; unlink one that does not.
    for (ScriptedUser* user = g_current; user != nullptr; user = user->m_previous) {
        if (user->m_previous == this) {
            user->m_previous = m_previous;
            return;
        }
    }
}

ScriptedUser& ScriptedUser::Current() {
    // The fallback user keeps no transcript, so it never enters the chain.
    static ScriptedUser defaultUser(false);
    std::lock_guard lock(g_currentLock);
    return g_current != nullptr ? *g_current : defaultUser;
}

ScriptedUser& ScriptedUser::AnswerMessageBox(std::string match, int answer) {
    std::lock_guard lock(m_lock);
    // Rules are kept in order. Each is used at most once, by the first shown window it matches.
    m_messageRules.push_back(MessageRule{std::move(match), answer});
    return *this;
}

ScriptedUser& ScriptedUser::OnDialog(std::string match, std::function<void(UserSession&)> act) {
    std::lock_guard lock(m_lock);
    m_dialogRules.push_back(DialogRule{std::move(match), std::move(act)});
    return *this;
}

ScriptedUser& ScriptedUser::AnswerFileDialog(std::string match, std::optional<std::string> path) {
    std::lock_guard lock(m_lock);
    m_fileRules.push_back(FileRule{std::move(match), std::move(path)});
    return *this;
}

ScriptedUser& ScriptedUser::SetPatience(std::chrono::milliseconds patience) {
    std::lock_guard lock(m_lock);
    m_patience = patience;
    return *this;
}

std::vector<ShownText> ScriptedUser::Transcript() const {
    std::lock_guard lock(m_lock);
    return m_transcript;
}

std::vector<std::string> ScriptedUser::Texts(ShownText::Kind kind) const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> texts;
    for (const ShownText& shown : m_transcript)
        if (shown.kind == kind)
            texts.push_back(shown.text);
    return texts;
}

std::vector<std::string> ScriptedUser::UnusedRules() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> unused;
    for (const MessageRule& rule : m_messageRules)
        if (!rule.used)
            unused.push_back("message box " + rule.match);
    for (const DialogRule& rule : m_dialogRules)
        if (!rule.used)
            unused.push_back("dialog " + rule.match);
    for (const FileRule& rule : m_fileRules)
        if (!rule.used)
            unused.push_back("file dialog " + rule.match);
    return unused;
}

void ScriptedUser::Record(ShownText shown) {
    if (!m_keepsTranscript)
        return;
    std::lock_guard lock(m_lock);
    m_transcript.push_back(std::move(shown));
}

int ScriptedUser::ShowMessageBox(HWND, const std::string& text, const std::string& caption,
                                 UINT type) {
    std::vector<int> buttons = ButtonsOf(type);
    // The default-button bits count from zero once shifted: MB_YESNO | MB_DEFBUTTON2 gives index
    // 1, IDNO.
    size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    // An index past the buttons, such as MB_DEFBUTTON3 on MB_OK, falls back to the first button.
    int answer = buttons[defaultIndex < buttons.size() ? defaultIndex : 0];
    {
        std::lock_guard lock(m_lock);
        for (MessageRule& rule : m_messageRules) {
            if (!rule.used && text.find(rule.match) != std::string::npos) {
                rule.used = true;
                answer = rule.answer;
                break;
            }
        }
    }
    // Record takes m_lock itself, so the rule search is scoped to release it first.
    Record(ShownText{ShownText::Kind::MessageBox, caption, text, type, answer});
    return answer;
}

std::optional<std::string> ScriptedUser::ChooseFile(const std::string& title, bool save) {
    std::optional<std::string> path;
    {
        std::lock_guard lock(m_lock);
        for (FileRule& rule : m_fileRules) {
            if (!rule.used && title.find(rule.match) != std::string::npos) {
                rule.used = true;
                path = rule.path;
                break;
            }
        }
    }
    // No matching rule, or a rule without a path, cancels the dialog. The save flag is kept in the
    // type slot, and the result as IDOK or IDCANCEL.
    Record(ShownText{ShownText::Kind::FileDialog, title, path.value_or(std::string()),
                     save ? 1u : 0u, path ? IDOK : IDCANCEL});
    return path;
}

bool ScriptedUser::ActOnModalIdle(HWND window) {
    std::function<void(UserSession&)> act;
    {
        std::lock_guard lock(m_lock);
        for (DialogRule& rule : m_dialogRules) {
            if (!rule.used && Matches(rule.match, window)) {
                rule.used = true;
                act = rule.act;
                break;
            }
        }
    }
    // The dialog is recorded every time, whether or not a rule acts on it.
    Record(ShownText{ShownText::Kind::Dialog, DisplayedText(window), VisibleTexts(window), 0, 0});
    if (!act)
        return false;
    // The act runs after m_lock is released, so it may add rules to this user.
    UserSession session(window);
    act(session);
    return true;
}

void ScriptedUser::GiveUp(HWND window) {
    // A dialog no rule answered is recorded as cancelled.
    Record(ShownText{ShownText::Kind::Unanswered, DisplayedText(window), VisibleTexts(window), 0,
                     IDCANCEL});
}

std::chrono::milliseconds ScriptedUser::Patience() const {
    std::lock_guard lock(m_lock);
    return m_patience;
}

} // namespace vsp::ui
