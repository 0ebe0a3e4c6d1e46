// The common resources: the message dialog's template and the string texts.

#include "applet/common/common_resources.h"

#include "applet/common/color_edit.h"

// Adds the string texts and the message dialog template to the given module. LoadCommonString
// reads strings through AfxGetResourceHandle, so these texts are found only when that handle is
// this module.
void RegisterCommonResources(HINSTANCE module) {
    // Each pair binds an id from common_resources.h to its text. The %d in IDS_VALUE_TOO_LONG is a
    // format slot that the caller fills with the byte limit.
    vsp::ui::AddStrings(
        module,
        {
            {IDS_NOT_A_NUMBER, "This is not a number"},
            {IDS_INVALID_SETTING, "Invalid setting value"},
            {IDS_SWITCH_STRING_EMPTY, "Switch string cannot be NULL. Please, define a string that "
                                      "contains at least one character"},
            {IDS_WIZARD_NEXT, "Next >"},
            {IDS_WIZARD_BACK, "< Back"},
            {IDS_WIZARD_FINISH, "Finish"},
            {IDS_WIZARD_RESTART, "Restart"},
            {IDS_VALUE_TOO_LONG, "The value is too long. It may hold at most %d bytes."},
        });

    // Coordinates are dialog units. The buttons stand hidden until the dialog places the ones
    // its type asks for on the placeholders.
    constexpr DWORD kButton = WS_TABSTOP | BS_PUSHBUTTON;
    // The placeholders are black frames without WS_VISIBLE, so each marks a 50 by 14 spot in the
    // layout without ever showing.
    constexpr DWORD kPlaceholder = SS_BLACKFRAME;
    // The dialog is 235 by 103 units, and DS_CENTER centres it when it opens. All seven buttons
    // start at the same spot (92,69) and without WS_VISIBLE. The seven placeholders are spread
    // along the same row, from x 12 to 174. Only the icon, text, separator and checkbox are
    // visible from the start.
    vsp::ui::AddDialog(
        module,
        vsp::ui::DialogTemplate{
            static_cast<int>(IDD_MESSAGE),
            "Ombrel Norvale",
            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
            0,
            0,
            235,
            103,
            {
                {"STATIC", "", IDC_MESSAGE_ICON, WS_VISIBLE | SS_ICON, 7, 20, 21, 20},
                {"STATIC", "", IDC_MESSAGE_TEXT, WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 39, 7, 189, 47},
                {"STATIC", "", IDC_STATIC, WS_VISIBLE | SS_ETCHEDHORZ, 7, 61, 221, 1},
                {"BUTTON", "OK", IDOK, kButton, 92, 69, 50, 14},
                {"BUTTON", "Cancel", IDCANCEL, kButton, 92, 69, 50, 14},
                {"BUTTON", "&Retry", IDRETRY, kButton, 92, 69, 50, 14},
                {"BUTTON", "&Ignore", IDIGNORE, kButton, 92, 69, 50, 14},
                {"BUTTON", "&Yes", IDYES, kButton, 92, 69, 50, 14},
                {"BUTTON", "&No", IDNO, kButton, 92, 69, 50, 14},
                {"BUTTON", "&Close", IDCLOSE, kButton, 92, 69, 50, 14},
                {"STATIC", "", 1106, kPlaceholder, 12, 69, 50, 14},
                {"STATIC", "", 1102, kPlaceholder, 38, 69, 50, 14},
                {"STATIC", "", 1105, kPlaceholder, 66, 69, 50, 14},
                {"STATIC", "", 1101, kPlaceholder, 92, 69, 50, 14},
                {"STATIC", "", 1108, kPlaceholder, 120, 69, 50, 14},
                {"STATIC", "", 1104, kPlaceholder, 146, 69, 50, 14},
                {"STATIC", "", 1107, kPlaceholder, 174, 69, 50, 14},
                {"BUTTON", "Don't show this message again", IDC_MESSAGE_DONT_SHOW,
                 WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 61, 87, 120, 10},
                {"STATIC", "", IDC_MESSAGE_MARKER, kPlaceholder, 7, 91, 10, 5},
            }});
}

CString LoadCommonString(UINT id) {
    char text[1024];
    // LoadStringA fills a fixed 1024-byte buffer, so a longer text is cut to 1023 characters and
    // ended with NUL before it is copied into the returned CString.
    LoadStringA(AfxGetResourceHandle(), id, text, sizeof(text));
    return CString(text);
}
