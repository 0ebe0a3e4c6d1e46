#pragma once
// Internal to the user-interface layer: the dialog manager's state of a dialog window.

#include "platform/ui/window_internal.h"

namespace vsp::ui {

struct DialogState : ControlState {
    ~DialogState() override;

    HFONT font = nullptr;
    bool ownsFont = false;
    int baseX = 6;
    int baseY = 13;
    int templateId = 0;
    bool ended = false;
    INT_PTR result = 0;
    int defaultId = IDOK;
    HWND savedFocus = nullptr;
    int modalLoops = 0;
};

DialogState* DialogStateOf(HWND dialog);

// The dialog manager's handling of a message the dialog procedure left.
LRESULT DefaultDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Moves the focus to a control of the dialog, selecting an edit control's whole text.
void SetDialogFocus(HWND dialog, HWND control);
// True when the window's class has that name (without case).
bool CompareClassName(HWND window, const char* className);

} // namespace vsp::ui
