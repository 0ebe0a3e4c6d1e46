#pragma once
// The applets' and the wizard's dialogs as the scripted person's language acts on them: a
// control is named by its id or its caption, a grid's row or a link by what it reads.

#include "platform/ui/script_language.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"

#include <functional>
#include <string>

namespace vspbox {

class DialogToolkit : public vsp::ui::ScriptToolkit {
public:
    // `wait` lets the program run until the text shows (the session's).
    using WaitFor = std::function<vsp::ui::ScriptOutcome(const std::string& text, int seconds)>;
    DialogToolkit(std::string program, vsp::ui::UserSession& session, vsp::ui::ScriptedUser& user,
                  WaitFor wait)
        : ScriptToolkit(std::move(program), vsp::ui::kAtDialogs), m_session(session), m_user(user),
          m_wait(std::move(wait)) {}

    std::ostream& Out() override;
    vsp::ui::ScriptedUser& User() override { return m_user; }
    HWND FindControl(const std::string& name) override;
    std::string WindowName() override;
    vsp::ui::ScriptOutcome Click(HWND control) override;
    bool HasSpots(HWND control) override;
    vsp::ui::ScriptOutcome ClickSpot(HWND control, const std::string& which,
                                     bool byNumber) override;
    vsp::ui::ScriptOutcome Fill(HWND control, const std::string& name,
                                const std::string& text) override;
    vsp::ui::ScriptOutcome Type(const std::string& text) override;
    bool Select(HWND control, const std::string& item) override;
    vsp::ui::ScriptOutcome Check(HWND control, const std::string& name, bool on) override;
    bool RowsByName(HWND control) override;
    vsp::ui::ScriptOutcome Row(HWND control, const std::string& name, int row,
                               vsp::ui::RowClick how) override;
    vsp::ui::ScriptOutcome Key(const vsp::ui::KeyChord& key) override;
    vsp::ui::ScriptOutcome Wait(const std::string& text, int seconds) override;

private:
    vsp::ui::UserSession& m_session;
    vsp::ui::ScriptedUser& m_user;
    WaitFor m_wait;
};

} // namespace vspbox
