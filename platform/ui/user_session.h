#pragma once
// Driving windows as a person does. Every action becomes input messages (keys, characters,
// mouse buttons and moves at screen positions) posted to the calling thread's queue; the thread's
// message loop then runs until nothing is left, with the same translation an application's loop
// applies, so pre-translation, the dialog manager and the controls all see real input. A modal
// dialog opened by an action runs its own loop (and its own scripted rules) before the action
// returns. Sessions run on the thread that owns the windows.

#include "platform/ui/user_types.h"

#include <string>
#include <string_view>

namespace vsp::ui {

enum Modifiers : UINT {
    kNoModifiers = 0,
    kShift = 1,
    kControl = 2,
};

class UserSession {
public:
    explicit UserSession(HWND window) : m_window(window) {}

    HWND Window() const { return m_window; }
    // A control of the window by id, looked for in nested pages too; null when none.
    HWND Item(int id) const;

    // Presses and releases the left button over the middle of a control.
    void Click(int id);
    void Click(HWND control);
    // Mouse actions at a point in a window's client coordinates.
    void ClickAt(HWND window, POINT point, UINT modifiers = kNoModifiers);
    void DoubleClickAt(HWND window, POINT point);
    void RightClickAt(HWND window, POINT point);
    void MouseDown(HWND window, POINT point);
    void MouseMove(HWND window, POINT point);
    void MouseUp(HWND window, POINT point);
    void Wheel(HWND window, int delta);

    // Moves the focus to a control as tabbing to it does (an edit's text is selected).
    void Focus(int id);
    void Focus(HWND control);
    // Types text into the focused window, key by key (characters outside the keyboard
    // layout arrive as characters alone).
    void Type(std::string_view text);
    void Key(UINT key, UINT modifiers = kNoModifiers);
    // Focuses a control, selects its whole text and types over it.
    void Fill(int id, std::string_view text);
    // Clicks a check box or radio button until it shows the state.
    void Check(int id, bool checked);
    // Picks an item of a list box or combo box by its text; false when there is none.
    bool Select(int id, std::string_view item);
    // Clicks a tab of a tab control, or a row of a list view.
    void SelectTab(int id, int index);
    void ClickRow(int id, int row);
    void DoubleClickRow(int id, int row);

    std::string Text(int id) const;
    bool IsEnabled(int id) const;
    bool IsVisible(int id) const;
    bool IsChecked(int id) const;
    std::string Dump() const;

private:
    HWND m_window;
};

// The private message through which a session picks a combo box item as a click in its
// drop-down list would: (index, 0).
constexpr UINT kUserPickItem = 0x7FF0;

} // namespace vsp::ui
