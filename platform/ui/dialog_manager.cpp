// The dialog manager: default dialog messages, the default button, keyboard navigation
// between controls (Tab, arrows within a group), Enter and Escape.

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/shell.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vsp::ui {

// Deletes the font only when ownsFont is set; a font the state does not own is left alone.
DialogState::~DialogState() {
    if (ownsFont && font != nullptr)
        DeleteObject(font);
}

// A zero return from GetClassNameA, as for a window that no longer exists, counts as no match.
bool CompareClassName(HWND window, const char* className) {
    char name[64];
    if (GetClassNameA(window, name, sizeof(name)) == 0)
        return false;
    return strcasecmp(name, className) == 0;
}

namespace {

DWORD StyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
}

// A control takes part in Tab and arrow navigation only while it is both visible and enabled.
bool IsNavigable(HWND window) {
    return IsWindowVisible(window) && IsWindowEnabled(window);
}

// The controls of a dialog in tab order: its children in z-order, with the controls of a
// child that is a control parent (a page, a step) in its place.
void CollectControls(HWND parent, std::vector<HWND>& controls) {
    // GW_CHILD followed by GW_HWNDNEXT walks the children from the top of the z-order down, and
    // that order is the tab order.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // A control parent is never a stop itself: its own controls take its place. It is skipped
        // with all its controls when hidden or disabled, so a page that is not shown adds nothing.
        if ((GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0) {
            if (IsNavigable(child))
                CollectControls(child, controls);
        } else {
            controls.push_back(child);
        }
    }
}

// The direct child of the dialog, or of a nested control parent, that holds a window.
HWND ControlOf(HWND dialog, HWND window) {
    // The list is rebuilt on each call, so the answer follows which nested pages are visible right
    // now.
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    // Walks up from the window through its parents and returns the first collected control it
    // meets. For example, a window inside a control maps to that control. The walk stops at the
    // dialog, so the dialog itself or an outside window gives null.
    for (HWND step = window; step != nullptr && step != dialog; step = GetParent(step))
        if (std::find(controls.begin(), controls.end(), step) != controls.end())
            return step;
    return nullptr;
}

// Asks the control which input it wants; wParam and lParam carry the key and the message, or zero
// and null when there is no message.
UINT DialogCode(HWND control, const MSG* message) {
    return static_cast<UINT>(SendMessageA(control, WM_GETDLGCODE,
                                          message != nullptr ? message->wParam : 0,
                                          reinterpret_cast<LPARAM>(message)));
}

void ClickDefault(HWND dialog, HWND focus) {
    // IDOK is used when neither the focus nor DM_GETDEFID names a button.
    int id = IDOK;
    HWND button = nullptr;
    // A focused push button, default or not, is clicked by Enter in place of the dialog's default
    // button.
    if (focus != nullptr &&
        (DialogCode(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0) {
        button = focus;
        id = GetDlgCtrlID(focus);
    } else {
        // DM_GETDEFID answers with DC_HASDEFID in the high word and the id in the low word; any
        // other answer keeps IDOK.
        LRESULT answer = SendMessageA(dialog, DM_GETDEFID, 0, 0);
        if (HIWORD(static_cast<DWORD_PTR>(answer)) == DC_HASDEFID)
            id = LOWORD(static_cast<DWORD_PTR>(answer));
        button = GetDlgItem(dialog, id);
        // GetDlgItem sees only direct children, so the search falls back to the full control list;
        // when several controls share the id, the last one wins.
        if (button == nullptr) {
            // The default button may stand in a nested page.
            std::vector<HWND> controls;
            CollectControls(dialog, controls);
            for (HWND control : controls)
                if (GetDlgCtrlID(control) == id)
                    button = control;
        }
    }
    // A disabled button only beeps. A missing button still sends WM_COMMAND, with a null lParam,
    // so the dialog procedure still sees the id.
    if (button != nullptr && !IsWindowEnabled(button)) {
        MessageBeep(0);
        return;
    }
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<DWORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

} // namespace

// Storing the control as savedFocus lets reactivation and WM_SETFOCUS return to it. EM_SETSEL 0,-1
// selects the whole text of any control that reports DLGC_HASSETSEL.
void SetDialogFocus(HWND dialog, HWND control) {
    SetFocus(control);
    if ((DialogCode(control, nullptr) & DLGC_HASSETSEL) != 0)
        SendMessageA(control, EM_SETSEL, 0, -1);
    if (DialogState* state = DialogStateOf(dialog))
        state->savedFocus = control;
}

LRESULT DefaultDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // State may be null; each case that needs it checks first, and messages without a case, or
    // that break out of the switch, go to DefWindowProcA.
    DialogState* state = DialogStateOf(dialog);
    switch (message) {
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(dialog, &client);
        // Paints the whole client area in the button-face colour; returning 1 tells the caller the
        // background is erased.
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_ACTIVATE:
        if (state == nullptr)
            break;
        // On deactivation the focus is remembered only if it lies inside the dialog, so a window
        // elsewhere never becomes savedFocus.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(dialog, focus))
                state->savedFocus = focus;
        } else {
            // On activation the saved control is restored if it still exists; otherwise focus goes
            // to the first tab stop.
            HWND focus = state->savedFocus != nullptr && IsWindow(state->savedFocus)
                             ? state->savedFocus
                             : GetNextDlgTabItem(dialog, nullptr, FALSE);
            if (focus != nullptr)
                SetFocus(focus);
        }
        return 0;
    case WM_SETFOCUS: {
        // Without state this always goes to the first tab stop.
        HWND focus = state != nullptr && state->savedFocus != nullptr && IsWindow(state->savedFocus)
                         ? state->savedFocus
                         : GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (focus != nullptr)
            SetFocus(focus);
        return 0;
    }
    case WM_CLOSE:
        // Closing acts like Cancel: the procedure gets the same IDCANCEL command that Escape
        // sends, with the Cancel button's handle, or null if there is none.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case DM_GETDEFID:
        // A defaultId of 0 answers 0, meaning no default. For example, defaultId 1 answers
        // MAKELRESULT(1, DC_HASDEFID).
        return state != nullptr && state->defaultId != 0
                   ? MAKELRESULT(static_cast<DWORD>(state->defaultId), DC_HASDEFID)
                   : 0;
    case DM_SETDEFID: {
        if (state == nullptr)
            return FALSE;
        // The old default button loses its default style before the new id is stored. The id is
        // stored even when no control has it.
        if (HWND previous = GetDlgItem(dialog, state->defaultId))
            if ((DialogCode(previous, nullptr) & DLGC_DEFPUSHBUTTON) != 0)
                SendMessageA(previous, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        state->defaultId = static_cast<int>(wParam);
        // Only a plain push button is given the default style; other controls with that id keep
        // their style.
        if (HWND next = GetDlgItem(dialog, state->defaultId))
            if ((DialogCode(next, nullptr) & DLGC_UNDEFPUSHBUTTON) != 0)
                SendMessageA(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        return TRUE;
    }
    case WM_NEXTDLGCTL: {
        HWND target = nullptr;
        // A nonzero low word of lParam means wParam is the target control. Otherwise a nonzero
        // wParam moves back and zero moves forward from the current focus.
        if (LOWORD(lParam) != 0)
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        if (target != nullptr)
            SetDialogFocus(dialog, target);
        return 0;
    }
    case WM_GETFONT:
        return state != nullptr ? reinterpret_cast<LRESULT>(state->font) : 0;
    case WM_SETFONT:
        // A zero wParam leaves the font unchanged.
        if (state != nullptr && wParam != 0)
            state->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETDLGCODE:
        // The dialog itself asks for no keys.
        return 0;
    default:
        break;
    }
    return DefWindowProcA(dialog, message, wParam, lParam);
}

} // namespace vsp::ui

using namespace vsp::ui;

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    std::vector<HWND> stops;
    // Stops are the collected controls that have WS_TABSTOP and are visible and enabled.
    for (HWND candidate : controls)
        if ((StyleOf(candidate) & WS_TABSTOP) != 0 && IsNavigable(candidate))
            stops.push_back(candidate);
    if (stops.empty())
        return nullptr;
    // Focus in a window nested inside a control counts from that control's place.
    HWND current = control != nullptr ? ControlOf(dialog, control) : nullptr;
    auto at = std::find(stops.begin(), stops.end(), current);
    if (at == stops.end()) {
        // A control that is no tab stop: continue from its place in the full order.
        auto place = std::find(controls.begin(), controls.end(), current);
        // A null window, or one outside the dialog, starts at the first stop going forward or at
        // the last stop going back.
        if (place == controls.end())
            return previous ? stops.back() : stops.front();
        if (previous) {
            // The reverse iterator of place starts one element before place, so the control itself
            // is never returned.
            for (auto it = std::make_reverse_iterator(place); it != controls.rend(); ++it)
                if (std::find(stops.begin(), stops.end(), *it) != stops.end())
                    return *it;
            return stops.back();
        }
        for (auto it = place + 1; it != controls.end(); ++it)
            if (std::find(stops.begin(), stops.end(), *it) != stops.end())
                return *it;
        return stops.front();
    }
    size_t index = static_cast<size_t>(at - stops.begin());
    size_t count = stops.size();
    // Navigation wraps around. With stops A, B, C: forward from C gives (2+1)%3 = 0, which is A;
    // back from A gives (0+3-1)%3 = 2, which is C.
    return stops[previous ? (index + count - 1) % count : (index + 1) % count];
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    HWND current = control != nullptr ? ControlOf(dialog, control) : nullptr;
    auto at = std::find(controls.begin(), controls.end(), current);
    // Returns null when the window is not inside any collected control.
    if (at == controls.end())
        return nullptr;
    // The group runs from a WS_GROUP control up to the next one.
    auto first = at;
    // Steps back until a control with WS_GROUP, which opens the group, or the first control. For
    // example, with R1 (WS_GROUP), R2, R3, E (WS_GROUP) and R2 current, the group is R1 to R3.
    while (first != controls.begin() && (StyleOf(*first) & WS_GROUP) == 0)
        --first;
    auto last = at + 1;
    // Starts after the current control and stops before the next WS_GROUP control, which opens the
    // next group.
    while (last != controls.end() && (StyleOf(*last) & WS_GROUP) == 0)
        ++last;
    std::vector<HWND> group(first, last);
    size_t index = static_cast<size_t>(std::find(group.begin(), group.end(), current) - group.begin());
    // Visits the other members with wrap and skips hidden or disabled ones. In a group of 3 at
    // index 0 going back, step 1 gives (0+3-1)%3 = 2. If none qualify, the current control is
    // returned.
    for (size_t step = 1; step < group.size(); ++step) {
        size_t next = previous ? (index + group.size() - step) % group.size()
                               : (index + step) % group.size();
        if (IsNavigable(group[next]))
            return group[next];
    }
    return current;
}

// Navigation and confirm keys are consumed; any other message for the dialog or its descendants is
// translated and dispatched here. So TRUE means the caller must not dispatch it again, and FALSE
// means the message is not for this dialog.
BOOL IsDialogMessageA(HWND dialog, LPMSG message) {
    // A dialog inside another (a page, a step) is navigated as part of the outer one.
    while (dialog != nullptr && (GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD) != 0 &&
           (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0 &&
           DialogStateOf(GetParent(dialog)) != nullptr)
        dialog = GetParent(dialog);
    // The message must be for the outermost dialog or a window inside it.
    if (dialog == nullptr || message == nullptr ||
        (message->hwnd != dialog && !IsChild(dialog, message->hwnd)))
        return FALSE;
    HWND focus = message->hwnd;
    switch (message->message) {
    case WM_KEYDOWN: {
        UINT code = DialogCode(focus, message);
        // A control that wants all keys gets every key through normal dispatch.
        if ((code & DLGC_WANTALLKEYS) != 0)
            break;
        // The high bit of GetKeyState means Shift is held.
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        switch (message->wParam) {
        case VK_TAB:
            if ((code & DLGC_WANTTAB) != 0)
                break;
            // Shift+Tab sends wParam 1, which WM_NEXTDLGCTL reads as "previous".
            SendMessageA(dialog, WM_NEXTDLGCTL, shift ? 1 : 0, 0);
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if ((code & DLGC_WANTARROWS) != 0)
                break;
            // Left and Up move back through the group; Right and Down move forward.
            bool back = message->wParam == VK_LEFT || message->wParam == VK_UP;
            HWND next = GetNextDlgGroupItem(dialog, focus, back);
            // Focus moves only when the group offers a different control. A radio button reached
            // this way is also clicked, so the selection follows the focus. The key is consumed
            // either way.
            if (next != nullptr && next != ControlOf(dialog, focus)) {
                SetDialogFocus(dialog, next);
                if ((DialogCode(next, nullptr) & DLGC_RADIOBUTTON) != 0)
                    SendMessageA(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN:
            ClickDefault(dialog, focus);
            return TRUE;
        case VK_ESCAPE:
            // Escape sends the same IDCANCEL command as WM_CLOSE, with the Cancel button's handle,
            // or null if there is none.
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return TRUE;
        default:
            break;
        }
        break;
    }
    case WM_CHAR: {
        UINT code = DialogCode(focus, message);
        // Controls that want characters receive them, except Tab, which is checked next.
        if ((code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) != 0 && message->wParam != '\t')
            break;
        // The characters that Tab (unless wanted), Enter and Escape produce are dropped, because
        // their key-down already navigated or confirmed.
        if (message->wParam == '\t' && (code & DLGC_WANTTAB) == 0)
            return TRUE;
        if (message->wParam == '\r' || message->wParam == 0x1B)
            return TRUE;
        break;
    }
    default:
        break;
    }
    // Every message that reaches this point is handled by the normal translate-and-dispatch path.
    TranslateMessage(message);
    DispatchMessageA(message);
    return TRUE;
}
