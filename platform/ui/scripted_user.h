#pragma once
// The person at the screen, as a test (or vspbox) scripts them: what they answer when a message
// box, a file dialog or a modal dialog appears, and a transcript of everything the system
// showed them (message boxes, dialogs with their texts, help topics, shell requests, beeps,
// dialogs nobody answered).
//
// The newest ScriptedUser alive is the current one for the whole process. Without any, a
// default user answers message boxes with their default button, cancels file dialogs and
// cancels a modal dialog that waits longer than the patience (5 seconds of real time) with
// nothing to do; the default user keeps no transcript.
//
// Rules are tried in the order they were given and each is used once. The scripted user may be
// called from any thread; its rules and transcript are guarded by its mutex. The actions of a
// dialog rule run on the dialog's own thread, inside its modal loop.

#include "platform/ui/user_types.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vsp::ui {

class UserSession;

struct ShownText {
    enum class Kind { MessageBox, Dialog, Help, Shell, FileDialog, Beep, Unanswered };
    Kind kind = Kind::MessageBox;
    std::string caption;
    std::string text;
    UINT type = 0;      // message-box type, help command, beep sound
    INT_PTR answer = 0; // the button, or 1 when a help window opened
};

class ScriptedUser {
public:
    ScriptedUser();
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    static ScriptedUser& Current();

    // Answers the next message box whose text contains `match` (empty: any).
    ScriptedUser& AnswerMessageBox(std::string match, int answer);
    // Acts on the next modal dialog whose caption contains `match`, or whose template id is
    // "#<id>", when it first waits for the user.
    ScriptedUser& OnDialog(std::string match, std::function<void(UserSession&)> act);
    // Answers the next file dialog whose title contains `match`: a path, or Cancel (nullopt).
    ScriptedUser& AnswerFileDialog(std::string match, std::optional<std::string> path);
    ScriptedUser& SetPatience(std::chrono::milliseconds patience);

    std::vector<ShownText> Transcript() const;
    std::vector<std::string> Texts(ShownText::Kind kind) const;
    // Rules that were never used, as "<kind> <match>".
    std::vector<std::string> UnusedRules() const;

    // The platform's side.
    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       UINT type);
    std::optional<std::string> ChooseFile(const std::string& title, bool save);
    void Record(ShownText shown);
    // Called by a modal loop the first time it has nothing to run; true when a rule acted.
    bool ActOnModalIdle(HWND window);
    // Called by a modal loop that waited its patience for nothing; records the dialog.
    void GiveUp(HWND window);
    std::chrono::milliseconds Patience() const;

private:
    struct MessageRule {
        std::string match;
        int answer;
        bool used = false;
    };
    struct DialogRule {
        std::string match;
        std::function<void(UserSession&)> act;
        bool used = false;
    };
    struct FileRule {
        std::string match;
        std::optional<std::string> path;
        bool used = false;
    };

    explicit ScriptedUser(bool keepsTranscript);

    const bool m_keepsTranscript;
    ScriptedUser* m_previous = nullptr;
    mutable std::mutex m_lock;
    std::vector<MessageRule> m_messageRules;        // guarded by m_lock
    std::vector<DialogRule> m_dialogRules;          // guarded by m_lock
    std::vector<FileRule> m_fileRules;              // guarded by m_lock
    std::vector<ShownText> m_transcript;            // guarded by m_lock
    std::chrono::milliseconds m_patience{5000};     // guarded by m_lock
};

// A dialog's caption and the texts of its visible controls, one per line, as the transcript
// records a dialog; a password edit shows asterisks (DisplayedText).
std::string VisibleTexts(HWND window);

} // namespace vsp::ui
