// Dialog creation from templates, the default dialog procedure, ending dialogs and the item
// helpers.

#include "platform/ui/dialog.h"

#include "platform/ui/control_colour_messages.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/win32/last_error.h"

#include <cstdio>
#include <cstdlib>

namespace vsp::ui {

// Returns the state that CreateDialogIndirectParamA attaches with SetControlState, or null for a
// window that was not made by it.
DialogState* DialogStateOf(HWND dialog) {
    return GetControlState<DialogState>(dialog);
}

int DialogTemplateId(HWND dialog) {
    DialogState* state = DialogStateOf(dialog);
    return state != nullptr ? state->templateId : 0;
}

namespace {

// With no point size, 8 is used, turned into a pixel height at 96 per inch: -MulDiv(8, 96, 72)
// gives -11. The base units are the average character width and height of that font. For "MS Shell
// Dlg" 8 the stock DEFAULT_GUI_FONT is returned instead, though its metrics still come from the
// font described here.
HFONT FontOfTemplate(const DialogTemplate& dialog, int* baseX, int* baseY) {
    LOGFONTA font{};
    font.lfHeight = -MulDiv(dialog.pointSize > 0 ? dialog.pointSize : 8, 96, 72);
    font.lfWeight = FW_NORMAL;
    std::snprintf(font.lfFaceName, sizeof(font.lfFaceName), "%s", dialog.fontName.c_str());
    TEXTMETRICA metrics = MetricsOf(font);
    *baseX = metrics.tmAveCharWidth;
    *baseY = metrics.tmHeight;
    if (dialog.fontName == "MS Shell Dlg" && dialog.pointSize == 8)
        return GetStockObject(DEFAULT_GUI_FONT);
    return CreateFontIndirectA(&font);
}

// Horizontal units scale by baseX/4 and vertical units by baseY/8. With 6 x 13, the General page's
// 252 x 218 becomes 378 x 354 (354.25). The far edges come from the converted size, so an item's
// size does not shift with its position.
RECT ToPixels(int x, int y, int width, int height, int baseX, int baseY) {
    int left = MulDiv(x, baseX, 4);
    int top = MulDiv(y, baseY, 8);
    return RECT{left, top, left + MulDiv(width, baseX, 4), top + MulDiv(height, baseY, 8)};
}

} // namespace

} // namespace vsp::ui

using namespace vsp::ui;

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param) {
    const DialogTemplate* dialog = FindDialogTemplate(instance, templateName);
    if (dialog == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateDialogIndirectParamA(instance, dialog, parent, procedure, param);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog, HWND parent,
                                DLGPROC procedure, LPARAM param) {
    if (dialog == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Fallback base units, used only if FontOfTemplate does not overwrite them.
    int baseX = 6;
    int baseY = 13;
    HFONT font = FontOfTemplate(*dialog, &baseX, &baseY);
    DWORD style = dialog->style;
    DWORD exStyle = dialog->exStyle;
    if ((style & DS_CONTROL) != 0)
        exStyle |= WS_EX_CONTROLPARENT;
    if ((style & DS_MODALFRAME) != 0)
        exStyle |= WS_EX_DLGMODALFRAME;
    const bool child = (style & WS_CHILD) != 0;

    // The template's size is the client area, so the non-client insets of the final styles are
    // added to get the window size.
    RECT client = ToPixels(dialog->x, dialog->y, dialog->width, dialog->height, baseX, baseY);
    RECT insets = NonClientInsets(style, exStyle);
    int width = client.right - client.left + insets.left + insets.right;
    int height = client.bottom - client.top + insets.top + insets.bottom;
    int x = client.left;
    int y = client.top;
    // A child keeps the template position in its parent's client coordinates. A top-level dialog
    // is either centred on the screen or has that position turned into screen coordinates relative
    // to its parent.
    if (!child) {
        if ((style & DS_CENTER) != 0) {
            x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
            y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        } else if (parent != nullptr) {
            POINT origin{x, y};
            ClientToScreen(parent, &origin);
            x = origin.x;
            y = origin.y;
        }
    }
    const char* className = dialog->windowClass.empty() ? WC_DIALOG : dialog->windowClass.c_str();
    // Created hidden, so its controls and WM_INITDIALOG come before it can be seen; the caller's
    // param is also the creation parameter.
    HWND window = CreateWindowExA(exStyle, className, dialog->caption.c_str(), style & ~WS_VISIBLE,
                                  x, y, width, height, parent, nullptr, instance,
                                  reinterpret_cast<LPVOID>(param));
    if (window == nullptr)
        return nullptr;
    auto state = std::make_unique<DialogState>();
    state->font = font;
    // Records whether the font was made here; the stock font is never counted as owned.
    state->ownsFont = font != GetStockObject(DEFAULT_GUI_FONT);
    state->baseX = baseX;
    state->baseY = baseY;
    state->templateId = dialog->id;
    DialogState* dialogState = state.get();
    SetControlState(window, std::move(state));
    // DefDlgProcA finds the procedure in DWL_DLGPROC, so messages sent before this point reach no
    // procedure.
    SetWindowLongA(window, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    for (const DialogItemTemplate& item : dialog->items) {
        RECT area = ToPixels(item.x, item.y, item.width, item.height, baseX, baseY);
        HWND control = CreateWindowExA(
            item.exStyle, item.windowClass.c_str(), item.text.c_str(), item.style | WS_CHILD,
            area.left, area.top, area.right - area.left, area.bottom - area.top, window,
            reinterpret_cast<HMENU>(static_cast<LONG_PTR>(item.id)), instance, nullptr);
        // DestroyWindow may change the last error, so the control's error is saved and restored
        // before returning null.
        if (control == nullptr) {
            DWORD error = GetLastError();
            DestroyWindow(window);
            SetLastError(error);
            return nullptr;
        }
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Only button-class items with the BS_DEFPUSHBUTTON style count; if several have it, the
        // last in the template wins.
        if ((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
            CompareClassName(control, WC_BUTTON))
            dialogState->defaultId = item.id;
    }

    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    // The first tab stop is looked up again afterwards because the procedure may have changed the
    // controls. IsWindow guards against a procedure that destroyed the dialog during
    // WM_INITDIALOG.
    if (SendMessageA(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(window)) {
        HWND focus = GetNextDlgTabItem(window, nullptr, FALSE);
        if (focus != nullptr)
            SetDialogFocus(window, focus);
    }
    if (IsWindow(window) && (style & WS_VISIBLE) != 0)
        ShowWindow(window, SW_SHOWNORMAL);
    // Null when the dialog was destroyed while it was being initialised.
    return IsWindow(window) ? window : nullptr;
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param) {
    const DialogTemplate* dialog = FindDialogTemplate(instance, templateName);
    if (dialog == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return DialogBoxIndirectParamA(instance, dialog, parent, procedure, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DialogTemplate* dialog, HWND parent,
                                DLGPROC procedure, LPARAM param) {
    // The owner is re-enabled later only if it was enabled here, so an owner that was already
    // disabled stays disabled.
    bool ownerWasEnabled = parent != nullptr && IsWindowEnabled(parent);
    if (ownerWasEnabled)
        EnableWindow(parent, FALSE);
    HWND window = CreateDialogIndirectParamA(instance, dialog, parent, procedure, param);
    if (window == nullptr) {
        if (ownerWasEnabled)
            EnableWindow(parent, TRUE);
        return -1;
    }
    DialogState* state = DialogStateOf(window);
    // A dialog ended during WM_INITDIALOG is not shown, and the loop's condition is already false.
    if (state != nullptr && !state->ended)
        ShowWindow(window, SW_SHOWNORMAL);
    RunModalLoop(window, [&] {
        DialogState* current = DialogStateOf(window);
        return current != nullptr && !current->ended;
    });
    // Read again because the window may be gone; with no state left the result is IDCANCEL.
    state = DialogStateOf(window);
    INT_PTR result = state != nullptr ? state->result : IDCANCEL;
    if (ownerWasEnabled)
        EnableWindow(parent, TRUE);
    if (IsWindow(window))
        DestroyWindow(window);
    if (parent != nullptr && IsWindow(parent))
        SetActiveWindow(parent);
    return result;
}

// Only marks, hides and wakes the dialog. A modal dialog is destroyed by DialogBoxIndirectParamA
// after its loop; a modeless one stays alive, hidden.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState* state = DialogStateOf(dialog);
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    ShowWindow(dialog, SW_HIDE);
    // Wakes a modal loop that waits for a message.
    PostMessageA(dialog, WM_NULL, 0, 0);
    return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongA(dialog, DWL_DLGPROC));
    // Cleared first so that a result left by an earlier message is never returned. A zero from the
    // procedure falls through to the default handling unless the procedure destroyed the dialog.
    SetWindowLongA(dialog, DWL_MSGRESULT, 0);
    if (procedure != nullptr) {
        INT_PTR handled = procedure(dialog, message, wParam, lParam);
        if (handled != 0) {
            // These answer in the procedure's result, every other message in DWL_MSGRESULT.
            if (IsControlColourMessage(message) || message == WM_INITDIALOG)
                return handled;
            return GetWindowLongA(dialog, DWL_MSGRESULT);
        }
        if (!IsWindow(dialog))
            return 0;
    }
    return DefaultDialogMessage(dialog, message, wParam, lParam);
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    DialogState* state = DialogStateOf(dialog);
    if (rect == nullptr)
        return FALSE;
    // Without dialog state, the 6 x 13 base is used: a top of 8 becomes 13.
    int baseX = state != nullptr ? state->baseX : 6;
    int baseY = state != nullptr ? state->baseY : 13;
    rect->left = MulDiv(rect->left, baseX, 4);
    rect->right = MulDiv(rect->right, baseX, 4);
    rect->top = MulDiv(rect->top, baseY, 8);
    rect->bottom = MulDiv(rect->bottom, baseY, 8);
    return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr && SetWindowTextA(item, text);
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        // The buffer is emptied when the item is missing, so callers never read stale text.
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    char text[16];
    // The value is reinterpreted as int, so 0xFFFFFFFF is written as "-1".
    if (isSigned)
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
    else
        std::snprintf(text, sizeof(text), "%u", value);
    return SetDlgItemTextA(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated != nullptr)
        *translated = FALSE;
    char text[64];
    // Empty text gives 0 with translated still FALSE; text longer than 63 characters is cut to fit
    // the buffer.
    if (GetDlgItemTextA(dialog, id, text, sizeof(text)) == 0)
        return 0;
    const char* at = text;
    while (*at == ' ')
        ++at;
    bool negative = isSigned && *at == '-';
    if (negative)
        ++at;
    if (*at < '0' || *at > '9')
        return 0;
    unsigned long long value = 0;
    while (*at >= '0' && *at <= '9') {
        value = value * 10 + static_cast<unsigned>(*at - '0');
        // Checked after each digit, so an overlong number stops before it can overflow the 64-bit
        // accumulator.
        if (value > 0xFFFFFFFFull)
            return 0;
        ++at;
    }
    while (*at == ' ')
        ++at;
    if (*at != '\0')
        return 0;
    // The signed range is 2147483647 at most, or 2147483648 when negative. For example, "-5"
    // returns 0xFFFFFFFB with translated TRUE.
    if (isSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return 0;
    if (translated != nullptr)
        *translated = TRUE;
    return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr)
        return FALSE;
    SendMessageA(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

// Checks only the id equal to check and unchecks every other existing id in the range; missing ids
// are skipped and the result is always TRUE.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    for (int id = first; id <= last; ++id)
        if (HWND item = GetDlgItem(dialog, id))
            SendMessageA(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

// Returns 0 when there is no such item, which callers cannot tell from an item's own 0.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? SendMessageA(item, message, wParam, lParam) : 0;
}
