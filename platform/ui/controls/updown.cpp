// The up-down control: a position in a range, stepped by its arrows (or, with UDS_ARROWKEYS,
// the Up and Down keys in its buddy) by the first acceleration step's increment, written into
// the buddy as a number with UDS_SETBUDDYINT, and announced with UDN_DELTAPOS and WM_VSCROLL.

#include "platform/ui/controls/control_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vsp::ui {

namespace {

// Keeps an integer position inside a range in a per-window UpDownState and moves it one step per
// arrow click, or per Up or Down key in a buddy subclassed through BuddyProcedure. Every step goes
// through Step, which reads the buddy's number back, asks the parent with UDN_DELTAPOS, applies
// the delta towards the maximum with clamping or wrapping, writes the buddy and sends a scroll
// message. The buddy link is held in the state and also in two properties on the buddy, which
// BuddyProcedure and ReleaseBuddy use to find the owner and the replaced procedure.
constexpr char kBuddyProcedure[] = "vsp.updown.procedure";
constexpr char kBuddyOwner[] = "vsp.updown.owner";

// Defaults are the range 0 to 100, position 0, and one acceleration entry with increment 1; Step
// reads only the first entry's nInc.
struct UpDownState : ControlState {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    HWND buddy = nullptr;
    std::vector<UDACCEL> acceleration{UDACCEL{0, 1}};
};

// Reads the position back from the buddy's text; false when the text is no number.
bool ReadBuddy(HWND window, UpDownState& state) {
    // Having nothing to read counts as success.
    if (state.buddy == nullptr || (StyleOf(window) & UDS_SETBUDDYINT) == 0)
        return true;
    std::string text = TextOf(state.buddy);
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // Only text that is a whole decimal number passes: "42" is read, while "42abc" leaves end on
    // 'a' and fails, and a failure leaves the position unchanged.
    if (text.empty() || end == text.c_str() || *end != '\0')
        return false;
    // The value is clamped whichever way round the range was given, so 150 with minimum 100 and
    // maximum 0 becomes 100.
    state.position = static_cast<int>(std::clamp<long>(
        value, std::min(state.minimum, state.maximum), std::max(state.minimum, state.maximum)));
    return true;
}

void WriteBuddy(HWND window, const UpDownState& state) {
    if (state.buddy == nullptr || (StyleOf(window) & UDS_SETBUDDYINT) == 0)
        return;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", state.position);
    SetWindowTextA(state.buddy, text);
}

// One step up (+1) or down (-1).
void Step(HWND window, UpDownState& state, int direction) {
    // The result is ignored, so text that is no number keeps the stored position.
    ReadBuddy(window, state);
    // An emptied acceleration table steps by 1.
    int increment = state.acceleration.empty() ? 1 : static_cast<int>(state.acceleration[0].nInc);
    // The range may be given upside down: "up" always moves towards the maximum.
    NMUPDOWN change{};
    change.iPos = state.position;
    change.iDelta = direction * increment;
    // A nonzero answer from the parent cancels the step. The delta is read back from change
    // afterwards, so a parent that edits iDelta changes the step. The handler may destroy the
    // window, and then the state is left alone.
    if (NotifyParent(window, UDN_DELTAPOS, &change.hdr) != 0 || !IsWindow(window))
        return;
    int low = std::min(state.minimum, state.maximum);
    int high = std::max(state.minimum, state.maximum);
    // With minimum 10, maximum 0 and position 5, an up step of 1 gives target 4, which moves
    // towards the maximum.
    int target = state.position + (state.maximum >= state.minimum ? change.iDelta : -change.iDelta);
    // Overshooting wraps to the other end under UDS_WRAP and sticks otherwise: in 0..100 at 100,
    // up gives 0 with the style and 100 without it.
    if (target > high)
        target = (StyleOf(window) & UDS_WRAP) != 0 ? low : high;
    else if (target < low)
        target = (StyleOf(window) & UDS_WRAP) != 0 ? high : low;
    state.position = target;
    WriteBuddy(window, state);
    // The high word of wParam carries only the low 16 bits of target, and the up-down's own handle
    // goes in lParam.
    HWND parent = GetParent(window);
    if (parent != nullptr)
        SendMessageA(parent, (StyleOf(window) & UDS_HORZ) != 0 ? WM_HSCROLL : WM_VSCROLL,
                     MAKEWPARAM(SB_THUMBPOSITION, static_cast<DWORD>(target)),
                     reinterpret_cast<LPARAM>(window));
}

// The buddy's procedure while it has an up-down with UDS_ARROWKEYS: Up and Down step.
LRESULT BuddyProcedure(HWND buddy, UINT message, WPARAM wParam, LPARAM lParam) {
    auto original = reinterpret_cast<WNDPROC>(GetPropA(buddy, kBuddyProcedure));
    auto owner = static_cast<HWND>(GetPropA(buddy, kBuddyOwner));
    // A handled key returns 0 without reaching the buddy's own procedure; if the owner has no
    // state, the key falls through to it.
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN) && IsWindow(owner)) {
        if (UpDownState* state = GetControlState<UpDownState>(owner)) {
            Step(owner, *state, wParam == VK_UP ? 1 : -1);
            return 0;
        }
    }
    // On destruction the properties are removed and the old procedure is restored before the final
    // message is passed on.
    if (message == WM_NCDESTROY) {
        RemovePropA(buddy, kBuddyProcedure);
        RemovePropA(buddy, kBuddyOwner);
        SetWindowLongA(buddy, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    }
    return CallWindowProcA(original, buddy, message, wParam, lParam);
}

void ReleaseBuddy(HWND window, UpDownState& state) {
    if (state.buddy == nullptr || !IsWindow(state.buddy))
        return;
    // Only the owning up-down undoes the subclass, and it puts the procedure back only while
    // BuddyProcedure is still the installed one.
    if (GetPropA(state.buddy, kBuddyOwner) == window) {
        auto original = reinterpret_cast<LONG_PTR>(GetPropA(state.buddy, kBuddyProcedure));
        if (GetWindowLongA(state.buddy, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(BuddyProcedure))
            SetWindowLongA(state.buddy, GWL_WNDPROC, original);
        RemovePropA(state.buddy, kBuddyProcedure);
        RemovePropA(state.buddy, kBuddyOwner);
    }
}

void AttachBuddy(HWND window, UpDownState& state, HWND buddy) {
    ReleaseBuddy(window, state);
    state.buddy = buddy;
    // The buddy is remembered even when it is not subclassed, which happens without UDS_ARROWKEYS
    // or when another up-down already owns it; its number is still read and written.
    if (buddy == nullptr || (StyleOf(window) & UDS_ARROWKEYS) == 0 ||
        GetPropA(buddy, kBuddyOwner) != nullptr)
        return;
    SetPropA(buddy, kBuddyOwner, window);
    // SetWindowLongA returns the replaced procedure, which is stored for BuddyProcedure to chain
    // to and for ReleaseBuddy to restore.
    SetPropA(buddy, kBuddyProcedure,
             reinterpret_cast<HANDLE>(
                 SetWindowLongA(buddy, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(BuddyProcedure))));
}

void Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    // These halves match WM_LBUTTONDOWN's split: with client height 21, rows 0 to 9 are the up
    // arrow and rows 10 to 20 the down arrow.
    RECT up{0, 0, client.right, client.bottom / 2};
    RECT down{0, client.bottom / 2, client.right, client.bottom};
    UINT inactive = IsWindowEnabled(window) ? 0 : DFCS_INACTIVE;
    DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | inactive);
    DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | inactive);
    EndPaint(window, &paint);
}

} // namespace

LRESULT UpDownProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    UpDownState* state = StateFor<UpDownState>(window, message);
    if (state == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE: {
        auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // A zero width at creation becomes the standard width, and the requested height is kept.
        if (create != nullptr && create->cx == 0)
            SetWindowPos(window, nullptr, 0, 0, kUpDownStandardWidth, create->cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case UDM_SETRANGE32:
        state->minimum = static_cast<int>(wParam);
        state->maximum = static_cast<int>(lParam);
        return 0;
    case UDM_GETRANGE32:
        if (wParam != 0)
            *reinterpret_cast<int*>(wParam) = state->minimum;
        if (lParam != 0)
            *reinterpret_cast<int*>(lParam) = state->maximum;
        return 0;
    // The 16-bit form packs the maximum in the low word and the minimum in the high word, each
    // sign-extended, so MAKELPARAM(100, 0) gives 0 to 100. Neither range message moves the current
    // position.
    case UDM_SETRANGE:
        state->maximum = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        state->minimum = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        return 0;
    case UDM_GETRANGE:
        return MAKELRESULT(static_cast<DWORD>(state->maximum), static_cast<DWORD>(state->minimum));
    case UDM_SETPOS32:
    case UDM_SETPOS: {
        int previous = state->position;
        // The 16-bit form reads the low word as signed. In both forms the position is clamped, the
        // buddy is rewritten and the old position is returned.
        int position = message == UDM_SETPOS32
                           ? static_cast<int>(lParam)
                           : static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        state->position = std::clamp(position, std::min(state->minimum, state->maximum),
                                     std::max(state->minimum, state->maximum));
        WriteBuddy(window, *state);
        return previous;
    }
    case UDM_GETPOS32: {
        bool ok = ReadBuddy(window, *state);
        if (lParam != 0)
            *reinterpret_cast<BOOL*>(lParam) = ok ? FALSE : TRUE;
        return state->position;
    }
    case UDM_GETPOS: {
        bool ok = ReadBuddy(window, *state);
        return MAKELRESULT(static_cast<DWORD>(state->position), ok ? 0 : 1);
    }
    case UDM_SETBUDDY: {
        HWND previous = state->buddy;
        AttachBuddy(window, *state, reinterpret_cast<HWND>(wParam));
        return reinterpret_cast<LRESULT>(previous);
    }
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(state->buddy);
    case UDM_SETACCEL: {
        auto* steps = reinterpret_cast<const UDACCEL*>(lParam);
        // A null table with a nonzero count is refused. A count of zero empties the table, and
        // Step then uses 1.
        if (steps == nullptr && wParam != 0)
            return FALSE;
        state->acceleration.assign(steps, steps + wParam);
        return TRUE;
    }
    case UDM_GETACCEL: {
        auto* steps = reinterpret_cast<UDACCEL*>(lParam);
        // At most wParam entries are copied, but the full count is returned, so a null buffer asks
        // for the size.
        size_t copied = std::min<size_t>(wParam, state->acceleration.size());
        if (steps != nullptr)
            std::copy_n(state->acceleration.begin(), copied, steps);
        return static_cast<LRESULT>(state->acceleration.size());
    }
    case WM_LBUTTONDOWN: {
        RECT client{};
        GetClientRect(window, &client);
        // Clicks above the middle of the client area step up, and the rest step down.
        Step(window, *state, GET_Y_LPARAM(lParam) < client.bottom / 2 ? 1 : -1);
        return 0;
    }
    case WM_NCDESTROY:
        // Any buddy subclass is undone before the window goes.
        ReleaseBuddy(window, *state);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        Paint(window);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace vsp::ui
