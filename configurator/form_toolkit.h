#pragma once
// The configurator's forms as the scripted person's language acts on them
// (platform/ui/script_language.h): a control is named by its name in the window tree
// (xbtnTestar, lvEquips), a menu item by its name or caption; keys go alone, without ctrl+ or
// shift+.

#include "platform/ui/script_language.h"
#include "platform/ui/user_session.h"

#include <functional>
#include <ostream>
#include <string>

namespace vsp::vcl {
class TControl;
class TForm;
} // namespace vsp::vcl

namespace pellport {

class FormToolkit : public vsp::ui::ScriptToolkit {
public:
    // `wait` holds the script back until the text shows (the script runner's).
    using WaitFor = std::function<vsp::ui::ScriptOutcome(const std::string& text, int seconds)>;
    FormToolkit(HWND window, std::ostream& out, vsp::ui::ScriptedUser& user, WaitFor wait);

    std::ostream& Out() override { return m_out; }
    vsp::ui::ScriptedUser& User() override { return m_user; }
    HWND FindControl(const std::string& name) override;
    vsp::ui::ScriptOutcome Click(HWND control) override;
    vsp::ui::ScriptOutcome Fill(HWND control, const std::string& name,
                                const std::string& text) override;
    bool Select(HWND control, const std::string& item) override;
    vsp::ui::ScriptOutcome Check(HWND control, const std::string& name, bool on) override;
    vsp::ui::ScriptOutcome Row(HWND control, const std::string& name, int row,
                               vsp::ui::RowClick how) override;
    vsp::ui::ScriptOutcome Page(HWND control, const std::string& name, int index) override;
    vsp::ui::ScriptOutcome Key(const vsp::ui::KeyChord& key) override;
    bool Menu(const std::string& item) override;
    vsp::ui::ScriptOutcome Wait(const std::string& text, int seconds) override;

private:
    // The row or page `index` of the control: an error when it is a list without that row.
    vsp::ui::ScriptOutcome CheckRow(HWND control, const std::string& name, int index);

    vsp::vcl::TForm* m_form;
    vsp::ui::UserSession m_session;
    std::ostream& m_out;
    vsp::ui::ScriptedUser& m_user;
    WaitFor m_wait;
};

} // namespace pellport
