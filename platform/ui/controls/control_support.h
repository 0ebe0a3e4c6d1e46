#pragma once
// Internal to the standard controls: what every control procedure needs (its state, fonts,
// colours from its parent, notifications).

#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

#include <memory>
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

inline std::string TextOf(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = GetWindowTextA(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied));
    return text;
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

} // namespace vsp::ui
