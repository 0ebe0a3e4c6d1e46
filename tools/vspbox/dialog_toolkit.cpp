// What the scripted person's verbs do at a dialog.

#include "tools/vspbox/dialog_toolkit.h"

#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tools/vspbox/caption_match.h"
#include "tools/vspbox/panel_tree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

namespace vspbox {

namespace {

using vsp::ui::ScriptOutcome;

// The tabs of a tab control looked at, at most.
constexpr int kMaximumTabs = 64;
// Wheel turns at most to bring a spot into sight.
constexpr int kMaximumWheelTurns = 256;
// The digits of a control's id.
constexpr size_t kMaximumIdDigits = 9;

bool SameClass(HWND control, const char* className) {
    char name[64] = {};
    GetClassNameA(control, name, sizeof name);
    return BareCaption(name) == BareCaption(className);
}

// A combo box whose list is all it offers (no edit field to type into).
bool IsDropDownList(HWND control) {
    bool combo = SameClass(control, WC_COMBOBOX) || SameClass(control, WC_COMBOBOXEX);
    return combo && (GetWindowLongA(control, GWL_STYLE) & 3) == CBS_DROPDOWNLIST;
}

} // namespace

std::ostream& DialogToolkit::Out() {
    return std::cout;
}

HWND DialogToolkit::FindControl(const std::string& name) {
    HWND control = nullptr;
    if (!name.empty() && name.size() <= kMaximumIdDigits &&
        std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
        control = m_session.Item(std::stoi(name));
    if (control == nullptr)
        control = FindByCaption(m_session.Window(), name);
    // A question of an exchange is a page: its buttons belong to the exchange dialog.
    HWND exchange = ExchangeDialogOf(m_session.Window());
    if (control == nullptr && exchange != nullptr)
        control = FindByCaption(exchange, name);
    return control;
}

std::string DialogToolkit::WindowName() {
    return "\"" + WindowCaption(m_session.Window()) + "\"";
}

ScriptOutcome DialogToolkit::Click(HWND control) {
    m_session.Click(control);
    return ScriptOutcome::Done();
}

bool DialogToolkit::HasSpots(HWND control) {
    return !SpotsOf(control).empty();
}

ScriptOutcome DialogToolkit::ClickSpot(HWND control, const std::string& which, bool byNumber) {
    RECT client{};
    GetClientRect(control, &client);
    for (int turn = 0; turn <= kMaximumWheelTurns; ++turn) {
        std::vector<vsp::ui::WindowSpot> spots = SpotsOf(control);
        std::optional<size_t> found = FindSpot(spots, which, byNumber);
        if (!found)
            return ScriptOutcome::Error("no \"" + which + "\" in control \"" +
                                        WindowCaption(control) + "\" (" +
                                        std::to_string(GetDlgCtrlID(control)) + ")");
        const RECT& rect = spots[*found].rect;
        if (rect.top >= client.top && rect.bottom <= client.bottom) {
            m_session.ClickAt(control,
                              POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
            return ScriptOutcome::Done();
        }
        // Out of sight: a turn of the wheel towards it, as a person scrolls.
        m_session.Wheel(control, rect.top < client.top ? 120 : -120);
        std::vector<vsp::ui::WindowSpot> after = SpotsOf(control);
        if (*found < after.size() && after[*found].rect.top == rect.top)
            break; // the control does not scroll
    }
    return ScriptOutcome::Error("\"" + which + "\" cannot be brought into sight in control \"" +
                                WindowCaption(control) + "\"");
}

ScriptOutcome DialogToolkit::Fill(HWND control, const std::string& name, const std::string& text) {
    if (SameClass(control, WC_IPADDRESS)) {
        // An address control takes its four numbers at once, as a paste would give them.
        unsigned parts[4] = {};
        char tail = 0;
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                        &tail) != 4 ||
            std::any_of(std::begin(parts), std::end(parts),
                        [](unsigned part) { return part > 255; }))
            return ScriptOutcome::Error("\"" + text + "\" is not an IP address");
        m_session.Focus(control);
        SendMessageA(
            control, IPM_SETADDRESS, 0,
            static_cast<LPARAM>(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]));
        return ScriptOutcome::Done();
    }
    if (IsDropDownList(control)) {
        // Nothing can be typed into it: a fill would leave it as it was, and OK would take
        // what it showed.
        return ScriptOutcome::Error(
            "control \"" + name + "\" is a drop-down list: nothing can be typed into it (select " +
            name + " ITEM picks one of its items)");
    }
    m_session.Focus(control);
    m_session.Fill(GetDlgCtrlID(control), text);
    return ScriptOutcome::Done();
}

ScriptOutcome DialogToolkit::Type(const std::string& text) {
    m_session.Type(text);
    return ScriptOutcome::Done();
}

bool DialogToolkit::Select(HWND control, const std::string& item) {
    if (!SameClass(control, WC_TABCONTROL))
        return m_session.Select(GetDlgCtrlID(control), item);
    // A tab is picked by its text, as a person clicks it.
    int count = static_cast<int>(SendMessageA(control, TCM_GETITEMCOUNT, 0, 0));
    for (int index = 0; index < count && index < kMaximumTabs; ++index) {
        char text[256] = {};
        TCITEMA tab{TCIF_TEXT, 0, 0, text, sizeof text, 0, 0};
        SendMessageA(control, TCM_GETITEMA, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&tab));
        if (BareCaption(text) == BareCaption(item)) {
            m_session.SelectTab(GetDlgCtrlID(control), index);
            return true;
        }
    }
    return false;
}

ScriptOutcome DialogToolkit::Check(HWND control, const std::string&, bool on) {
    m_session.Check(GetDlgCtrlID(control), on);
    return ScriptOutcome::Done();
}

bool DialogToolkit::RowsByName(HWND control) {
    // A property grid's row is clicked where it reads; a list view's by its number.
    return !SameClass(control, WC_LISTVIEW) && HasSpots(control);
}

ScriptOutcome DialogToolkit::Row(HWND control, const std::string&, int row, vsp::ui::RowClick how) {
    if (how == vsp::ui::RowClick::Double)
        m_session.DoubleClickRow(GetDlgCtrlID(control), row);
    else if (how == vsp::ui::RowClick::Single)
        m_session.ClickRow(GetDlgCtrlID(control), row);
    else
        return Unavailable("addrow");
    return ScriptOutcome::Done();
}

ScriptOutcome DialogToolkit::Key(const vsp::ui::KeyChord& key) {
    m_session.Key(key.key, key.modifiers);
    return ScriptOutcome::Done();
}

ScriptOutcome DialogToolkit::Wait(const std::string& text, int seconds) {
    return m_wait(text, seconds);
}

} // namespace vspbox
