// What the scripted person's verbs do at the configurator's forms.

#include "configurator/form_toolkit.h"

#include "platform/ui/window.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"

using namespace vsp::vcl;
using vsp::ui::ScriptOutcome;

namespace pellport {

namespace {

// A control made by the form library answers with its own id; any other window falls back to the
// id Windows keeps for it, so the session addresses both by one number.
int IdOf(HWND control) {
    TControl* found = TControl::FromHandle(control);
    return found != nullptr ? found->Id() : GetDlgCtrlID(control);
}

} // namespace

// m_form is null when the window is not a form of the library; FindControl and Menu then find
// nothing instead of failing.
FormToolkit::FormToolkit(HWND window, std::ostream& out, vsp::ui::ScriptedUser& user, WaitFor wait)
    : ScriptToolkit("pellport", vsp::ui::kAtForms),
      m_form(dynamic_cast<TForm*>(TControl::FromHandle(window))), m_session(window), m_out(out),
      m_user(user), m_wait(std::move(wait)) {}

HWND FormToolkit::FindControl(const std::string& name) {
    TControl* found = m_form != nullptr ? m_form->FindControl(name) : nullptr;
    return found != nullptr ? found->Handle() : nullptr;
}

ScriptOutcome FormToolkit::Click(HWND control) {
    m_session.Click(control);
    return ScriptOutcome::Done();
}

// The name goes unused: the session fills the control by its id alone.
ScriptOutcome FormToolkit::Fill(HWND control, const std::string&, const std::string& text) {
    m_session.Fill(IdOf(control), text);
    return ScriptOutcome::Done();
}

bool FormToolkit::Select(HWND control, const std::string& item) {
    return m_session.Select(IdOf(control), item);
}

ScriptOutcome FormToolkit::Check(HWND control, const std::string& name, bool on) {
    // A person cannot click what is not in sight: a box of a page not shown is not ticked.
    if (!IsWindowVisible(control))
        return ScriptOutcome::Error(name + " is not shown (on a page that is not in front: page "
                                           "NAME N brings its page to the front first)");
    // Visibility is tested first, so a box that is both hidden and disabled is reported as not
    // shown.
    if (!IsWindowEnabled(control))
        return ScriptOutcome::Error(name + " is disabled: it cannot be ticked");
    m_session.Check(IdOf(control), on);
    return ScriptOutcome::Done();
}

// Only a list view has its row count compared; for any other control, such as a tab set, every
// index passes.
ScriptOutcome FormToolkit::CheckRow(HWND control, const std::string& name, int index) {
    if (auto* list = dynamic_cast<TListView*>(TControl::FromHandle(control));
        list != nullptr && index >= list->Count())
        return ScriptOutcome::Error(name + " has no row " + std::to_string(index));
    return ScriptOutcome::Done();
}

ScriptOutcome FormToolkit::Row(HWND control, const std::string& name, int row,
                               vsp::ui::RowClick how) {
    if (ScriptOutcome fits = CheckRow(control, name, row); !fits.Ok())
        return fits;
    // Single and double clicks go through the session as a person's would; any other kind only
    // marks the row selected on a list view, with no click, and does nothing on other controls.
    if (how == vsp::ui::RowClick::Single)
        m_session.ClickRow(IdOf(control), row);
    else if (how == vsp::ui::RowClick::Double)
        m_session.DoubleClickRow(IdOf(control), row);
    else if (auto* list = dynamic_cast<TListView*>(TControl::FromHandle(control)))
        list->Item(row)->SetSelected(true);
    return ScriptOutcome::Done();
}

ScriptOutcome FormToolkit::Page(HWND control, const std::string& name, int index) {
    // A page index gets the same check as a row, so it is only bounded when the control is a list
    // view.
    if (ScriptOutcome fits = CheckRow(control, name, index); !fits.Ok())
        return fits;
    m_session.SelectTab(IdOf(control), index);
    return ScriptOutcome::Done();
}

ScriptOutcome FormToolkit::Key(const vsp::ui::KeyChord& key) {
    if (key.modifiers != 0)
        return ScriptOutcome::Error(
            "pellport: keys with ctrl+ or shift+ are not available here (a key alone is)");
    m_session.Key(key.key);
    return ScriptOutcome::Done();
}

// Finds the item in the form's main menu and fires it as if chosen; false with no form, no menu or
// no such item, so the caller can report it.
bool FormToolkit::Menu(const std::string& item) {
    TMenuItem* found =
        m_form != nullptr && m_form->Menu != nullptr ? m_form->Menu->FindItem(item) : nullptr;
    if (found == nullptr)
        return false;
    m_form->ChooseMenuItem(found);
    return true;
}

ScriptOutcome FormToolkit::Wait(const std::string& text, int seconds) {
    return m_wait(text, seconds);
}

} // namespace pellport
