// The message dialog.

#include "applet/common/message_dialog.h"

#include "applet/common/common_resources.h"
#include "applet/common/dialog_helpers.h"

#include <array>

IMPLEMENT_DYNAMIC(CMessageDlg, CDialog)

namespace {

struct ButtonSet {
    std::array<int, 3> buttons;
    std::array<UINT, 3> placeholders;
};

// The buttons by the type's low nibble and the placeholders they go to; 0 ends a set.
const ButtonSet& ButtonSetOf(DWORD type) {
    // The rows follow the MB_ button values 0 to 5: OK, OK/Cancel, Abort/Retry/Ignore,
    // Yes/No/Cancel, Yes/No and Retry/Cancel. Each placeholder is the template control that
    // PlaceControlAtPlaceholder puts the matching button at.
    static const ButtonSet kSets[] = {
        {{IDOK, 0, 0}, {1101, 0, 0}},
        {{IDOK, IDCANCEL, 0}, {1105, 1108, 0}},
        {{IDABORT, IDRETRY, IDIGNORE}, {1102, 1101, 1104}},
        {{IDYES, IDNO, IDCANCEL}, {1102, 1101, 1104}},
        {{IDYES, IDNO, 0}, {1105, 1108, 0}},
        {{IDRETRY, IDCANCEL, 0}, {1105, 1108, 0}},
    };
    DWORD index = type & MB_TYPEMASK;
    // A button nibble above 5, such as 6, falls back to the OK-only row instead of reading past
    // the table.
    return kSets[index <= 5 ? index : 0];
}

LPCSTR IconOf(DWORD type) {
    // A type with no icon bits also lands in the default and gets the asterisk icon.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return IDI_HAND;
    case MB_ICONQUESTION:
        return IDI_QUESTION;
    case MB_ICONEXCLAMATION:
        return IDI_EXCLAMATION;
    default:
        return IDI_ASTERISK;
    }
}

} // namespace

CMessageDlg::CMessageDlg() : CDialog(IDD_MESSAGE) {}

void CMessageDlg::DoDataExchange(CDataExchange* exchange) {
    DDX_Control(exchange, IDC_MESSAGE_TEXT, m_link);
    DDX_Text(exchange, IDC_MESSAGE_TEXT, m_text);
}

BOOL CMessageDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Each button is placed after the last one that was actually placed. `previous` stays 0 and
    // `first` stays true until a placement succeeds, so a skipped or failed button never becomes
    // the anchor.
    const ButtonSet& set = ButtonSetOf(m_type);
    UINT previous = 0;
    bool first = true;
    for (size_t i = 0; i < set.buttons.size() && set.buttons[i] != 0; ++i) {
        // A set naming a button the template lacks (Abort) skips that button.
        if (::GetDlgItem(m_hWnd, set.buttons[i]) == nullptr)
            continue;
        if (PlaceControlAtPlaceholder(this, static_cast<UINT>(set.buttons[i]), previous, set.placeholders[i], first)) {
            previous = static_cast<UINT>(set.buttons[i]);
            first = false;
        }
    }
    CWnd* check = GetDlgItem(IDC_MESSAGE_DONT_SHOW);
    if ((m_type & MSG_DONTSHOWAGAIN) != 0) {
        if (check != nullptr)
            check->ShowWindow(SW_SHOW);
    } else {
        if (check != nullptr)
            check->ShowWindow(SW_HIDE);
        // Without the check box, the window is cut to end at the marker's top edge. This drops the
        // strip below it that holds the box; both rectangles are in screen coordinates, so their
        // difference is the new height.
        CWnd* marker = GetDlgItem(IDC_MESSAGE_MARKER);
        if (marker != nullptr) {
            CRect markerRect;
            marker->GetWindowRect(&markerRect);
            CRect window;
            GetWindowRect(&window);
            SetWindowPos(nullptr, 0, 0, window.Width(), markerRect.top - window.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // A null instance takes the icon from the system's stock icons.
    SendDlgItemMessage(IDC_MESSAGE_ICON, STM_SETICON,
                       reinterpret_cast<WPARAM>(LoadIconA(nullptr, IconOf(m_type))));
    // When a button was placed, focus goes to the default button (GetDefID's low word is its id).
    // Returning FALSE stops the dialog manager from moving focus again; with no button, TRUE
    // leaves its usual choice.
    if (previous != 0) {
        CWnd* first = GetDlgItem(static_cast<int>(GetDefID() & 0xFFFF));
        if (first != nullptr)
            GotoDlgCtrl(first);
        return FALSE;
    }
    return TRUE;
}

int CMessageDlg::WithCheckState(int id) const {
    // The flag is added only when the type offered the box, so the state of a hidden box is never
    // reported.
    if ((m_type & MSG_DONTSHOWAGAIN) != 0 && IsDlgButtonChecked(IDC_MESSAGE_DONT_SHOW) == BST_CHECKED)
        return id | static_cast<int>(MSG_DONTSHOWAGAIN);
    return id;
}

BOOL CMessageDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    int id = LOWORD(wParam);
    // Notifications with a non-zero code and clicks on the check box go to the base, so ticking
    // the box does not close the dialog. Any other command with code 0 ends the dialog with its
    // id.
    if (HIWORD(wParam) != 0 || id == IDC_MESSAGE_DONT_SHOW)
        return CDialog::OnCommand(wParam, lParam);
    EndDialog(WithCheckState(id == IDCANCEL ? IDCANCEL : id));
    return TRUE;
}

void CMessageDlg::OnCancel() {
    // Escape and the close box end here, so they return IDCANCEL with the check box's state too.
    EndDialog(WithCheckState(IDCANCEL));
}

int ShowMessage(LPCSTR text, UINT type) {
    CMessageDlg dialog;
    dialog.m_text = text;
    dialog.m_type = type;
    // DoModal returns what EndDialog was given: the button id, possibly with MSG_DONTSHOWAGAIN
    // set.
    return static_cast<int>(dialog.DoModal());
}

int ShowMessageId(UINT stringId, UINT type) {
    return ShowMessage(LoadCommonString(stringId), type);
}
