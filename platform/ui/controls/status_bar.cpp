// The status bar in simple mode: one text across the bar, kept as the window's text so that
// dumps and GetWindowText show it.

#include "platform/ui/controls/control_support.h"

#include <cstring>

namespace vsp::ui {

namespace {

// The simple flag is only stored and reported. Paint draws the window text the same way in either
// mode.
struct StatusBarState : ControlState {
    HFONT font = nullptr;
    bool simple = true;
};

void Paint(HWND window, StatusBarState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // The previous font is kept so that it can be selected back before EndPaint.
    HGDIOBJ previous =
        SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(DEFAULT_GUI_FONT));
    std::string text = TextOf(window);
    // The text is inset 2 pixels from the left edge and centred vertically on one line.
    RECT area{client.left + 2, client.top, client.right, client.bottom};
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, previous);
    EndPaint(window, &paint);
}

} // namespace

LRESULT StatusBarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    StatusBarState* state = StateFor<StatusBarState>(window, message);
    if (state == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case SB_SIMPLE:
        state->simple = wParam != 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case SB_ISSIMPLE:
        return state->simple ? TRUE : FALSE;
    case SB_SETTEXTA: {
        // The part number is in the low byte of wParam. Only part 0 and SB_SIMPLEID are accepted,
        // and both set the window text. Any other part returns FALSE without a change.
        UINT part = LOBYTE(wParam);
        if (part != SB_SIMPLEID && part != 0)
            return FALSE;
        // SetWindowTextA goes through WM_SETTEXT below, which stores the text and repaints.
        SetWindowTextA(window, StringArgument(lParam));
        return TRUE;
    }
    case SB_GETTEXTLENGTHA:
        // The length is reported only for the parts that SB_SETTEXTA accepts. Every other part
        // reads as 0.
        return LOBYTE(wParam) == 0 || LOBYTE(wParam) == SB_SIMPLEID ? GetWindowTextLengthA(window)
                                                                    : 0;
    case SB_GETTEXTA: {
        if (lParam == 0)
            return 0;
        std::string text = TextOf(window);
        // No buffer size is passed with this message. The caller's buffer must hold the text
        // length plus one for the terminator.
        std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        // The returned length does not count the terminator.
        return static_cast<LRESULT>(text.size());
    }
    case WM_SETTEXT: {
        LRESULT result = DefWindowProcA(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    }
    default:
        return CommonControlMessage(window, message, wParam, lParam, state->font,
                                    [&] { Paint(window, *state); });
    }
}

} // namespace vsp::ui
