#pragma once
// Internal to the standard controls: what every control procedure needs (its state, fonts,
// colours from its parent, notifications, the messages they all answer alike).

#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/text_buffer.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>

namespace vsp::ui {

// The state of a control window: made on WM_NCCREATE, destroyed with the window.
template <class State> State* MakeState(HWND window) {
    auto state = std::make_unique<State>();
    State* raw = state.get();
    SetControlState(window, std::move(state));
    return raw;
}

// The state a control procedure works on for a message: made on WM_NCCREATE; null before it and
// after the window lost it, when the message is the default procedure's.
template <class State> State* StateFor(HWND window, UINT message) {
    if (message == WM_NCCREATE)
        MakeState<State>(window);
    return GetControlState<State>(window);
}

inline std::string TextOf(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = GetWindowTextA(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied));
    return text;
}

// A message's string argument; a null pointer reads as the empty string.
inline LPCSTR StringArgument(LPARAM lParam) {
    return lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "";
}

inline DWORD StyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
}

// Asks the parent for the colours of a control (a WM_CTLCOLOR* message) and sets them on the
// context; returns the background brush.
inline HBRUSH ParentColours(HWND control, HDC dc, UINT message) {
    HWND parent = GetParent(control);
    LRESULT brush = parent != nullptr ? SendMessageA(parent, message, reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(control))
                                      : 0;
    if (brush == 0)
        brush = DefWindowProcA(control, message, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(control));
    return reinterpret_cast<HBRUSH>(brush);
}

// The width of a character and the height of a line of a font.
inline SIZE CharacterCell(HFONT font) {
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
    SIZE cell{};
    GetTextExtentPoint32A(dc, "0", 1, &cell);
    ReleaseDC(nullptr, dc);
    return cell;
}

// What every standard control does with the messages its own procedure leaves: WM_SETFONT keeps
// the font (redrawing when lParam asks), WM_GETFONT returns it, WM_ERASEBKGND is answered as done
// because `paint` fills the whole client area, WM_PAINT calls `paint`, and anything else goes to
// the default procedure. A control that does more with one of these answers it before.
template <class Paint>
LRESULT CommonControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, HFONT& font,
                             Paint paint) {
    switch (message) {
    case WM_SETFONT:
        font = reinterpret_cast<HFONT>(wParam);
        if (lParam != 0)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font);
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint();
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// A control procedure answers its messages by groups (items, columns, mouse, keyboard and focus,
// ...): one handler per group answers the messages it knows and leaves the others (nullopt).
template <class State>
using MessageGroup = std::optional<LRESULT> (*)(HWND window, State& state, UINT message,
                                                WPARAM wParam, LPARAM lParam);

// The first answer of the groups, asked in order; nullopt when no group knows the message.
template <class State, std::size_t Count>
std::optional<LRESULT> AnswerByGroup(const std::array<MessageGroup<State>, Count>& groups,
                                     HWND window, State& state, UINT message, WPARAM wParam,
                                     LPARAM lParam) {
    for (MessageGroup<State> group : groups)
        if (std::optional<LRESULT> answer = group(window, state, message, wParam, lParam))
            return answer;
    return std::nullopt;
}

// The procedure of a standard control: its state (made on WM_NCCREATE), its message groups in
// order, then what every control answers alike (CommonControlMessage) with its painting.
template <class State, std::size_t Count>
LRESULT ControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                         const std::array<MessageGroup<State>, Count>& groups,
                         void (*paint)(HWND window, State& state)) {
    State* state = StateFor<State>(window, message);
    if (state == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    if (std::optional<LRESULT> answer =
            AnswerByGroup(groups, window, *state, message, wParam, lParam))
        return *answer;
    return CommonControlMessage(window, message, wParam, lParam, state->font,
                                [&] { paint(window, *state); });
}

// One control procedure per class, registered by EnsureSystemClasses.
LRESULT StaticProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ButtonProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ListViewProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT UpDownProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT IpAddressProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT TabProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT ProgressProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT StatusBarProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT TooltipProcedure(HWND, UINT, WPARAM, LPARAM);

} // namespace vsp::ui
