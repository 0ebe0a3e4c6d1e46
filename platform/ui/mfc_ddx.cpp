// Dialog data exchange and validation.

#include "platform/ui/controls.h"
#include "platform/ui/mfc_dialog.h"
#include "platform/ui/shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Reads a control's whole text. GetBuffer(length) reserves room for length characters plus the
// NUL, and the count given to GetWindowTextA includes that NUL. ReleaseBuffer with no length ends
// the text at its first NUL, so a text shorter than its reported length is cut there.
CString WindowTextOf(HWND window) {
    CString text;
    int length = GetWindowTextLengthA(window);
    GetWindowTextA(window, text.GetBuffer(length), length + 1);
    text.ReleaseBuffer();
    return text;
}

void SetText(HWND window, LPCSTR text) {
    SetWindowTextA(window, text);
}

// Reads a whole text as a signed or unsigned 32-bit number (blanks around it allowed).
bool ParseInteger(const CString& text, bool isSigned, long long* value) {
    const char* start = text;
    char* end = nullptr;
    errno = 0;
    // strtoll skips leading blanks itself. The check after it rejects text with no digits and
    // numbers beyond the long long range, and the loop after that lets only spaces and tabs follow
    // the number.
    long long number = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    // The width check comes after the parse: signed accepts the int range, unsigned 0 to the UINT
    // maximum. So "-1" and "4294967296" fail as unsigned, while " 42 " reads as 42.
    if (isSigned ? (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
                 : (number < 0 || number > std::numeric_limits<UINT>::max()))
        return false;
    *value = number;
    return true;
}

// Shows the message first, then Fail focuses the last prepared control and throws, so nothing
// after a call to this runs.
void FailWith(CDataExchange* exchange, LPCSTR message) {
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    exchange->Fail();
}

// Exchanges an integer of any width between its range.
template <class T>
void ExchangeInteger(CDataExchange* exchange, int id, T& value, bool isSigned, long long minimum,
                     long long maximum, LPCSTR message) {
    // PrepareEditCtrl records the control, so a later failure focuses it and selects its text.
    HWND control = exchange->PrepareEditCtrl(id);
    if (!exchange->m_bSaveAndValidate) {
        CString text;
        if (isSigned)
            text.Format("%lld", static_cast<long long>(value));
        else
            text.Format("%llu", static_cast<unsigned long long>(value));
        SetText(control, text);
        return;
    }
    // Saving: the text must parse for the given signedness and then lie in [minimum, maximum]. For
    // a BYTE, "300" parses but exceeds 255 and fails with the range message. Because FailWith
    // throws, value is assigned only when the check passes.
    long long number = 0;
    if (!ParseInteger(WindowTextOf(control), isSigned, &number) || number < minimum ||
        number > maximum)
        FailWith(exchange, message);
    value = static_cast<T>(number);
}

// Builds the range message used both by the narrow DDX_Text overloads and by the DDV range checks.
CString RangeMessage(long long minimum, long long maximum) {
    CString message;
    message.Format("Please enter an integer between %lld and %lld.", minimum, maximum);
    return message;
}

} // namespace

// Looks up the dialog's child and makes it the control that Fail focuses. It is not marked as an
// edit, so Fail will not select its text.
HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    m_hWndLastControl = control;
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND control = PrepareCtrl(id);
    m_bEditLastControl = TRUE;
    return control;
}

// Focus moves only while saving and only when the last control still exists; EM_SETSEL with 0 and
// -1 selects all of an edit's text. CUserException is thrown in both modes.
void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_hWndLastControl != nullptr && ::IsWindow(m_hWndLastControl)) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl)
            ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    AfxThrowUserException();
}

void DDX_Text(CDataExchange* exchange, int id, CString& value) {
    HWND control = exchange->PrepareEditCtrl(id);
    if (exchange->m_bSaveAndValidate)
        value = WindowTextOf(control);
    else
        SetText(control, value);
}

void DDX_Text(CDataExchange* exchange, int id, int& value) {
    ExchangeInteger(exchange, id, value, true, std::numeric_limits<int>::min(),
                    std::numeric_limits<int>::max(), "Please enter an integer.");
}

// long is checked against the int range, not against the range of long.
void DDX_Text(CDataExchange* exchange, int id, long& value) {
    ExchangeInteger(exchange, id, value, true, std::numeric_limits<int>::min(),
                    std::numeric_limits<int>::max(), "Please enter an integer.");
}

void DDX_Text(CDataExchange* exchange, int id, UINT& value) {
    ExchangeInteger(exchange, id, value, false, 0, std::numeric_limits<UINT>::max(),
                    "Please enter a positive integer.");
}

// BYTE and short get messages that state their own bounds. The text is still parsed as an unsigned
// or signed 32-bit number before the narrower check.
void DDX_Text(CDataExchange* exchange, int id, BYTE& value) {
    ExchangeInteger(exchange, id, value, false, 0, 255, RangeMessage(0, 255));
}

void DDX_Text(CDataExchange* exchange, int id, short& value) {
    ExchangeInteger(exchange, id, value, true, -32768, 32767, RangeMessage(-32768, 32767));
}

void DDX_Text(CDataExchange* exchange, int id, double& value) {
    HWND control = exchange->PrepareEditCtrl(id);
    if (!exchange->m_bSaveAndValidate) {
        CString text;
        // %.15g writes at most 15 significant digits, so 0.1 shows as 0.1 rather than
        // 0.10000000000000001.
        text.Format("%.15g", value);
        SetText(control, text);
        return;
    }
    CString text = WindowTextOf(control);
    const char* start = text;
    char* end = nullptr;
    // strtod skips leading blanks, and only spaces and tabs may follow the number. Text with no
    // number leaves end at start and fails.
    double number = std::strtod(start, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == start || *end != '\0')
        FailWith(exchange, "Please enter a number.");
    value = number;
}

void DDX_Check(CDataExchange* exchange, int id, int& value) {
    HWND control = exchange->PrepareCtrl(id);
    if (exchange->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageA(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// Saving starts at -1, so a group with no checked button reads as -1.
void DDX_Radio(CDataExchange* exchange, int id, int& value) {
    HWND control = exchange->PrepareCtrl(id);
    if (exchange->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    // Walks the following siblings from the first button up to the next control with WS_GROUP.
    // Only controls that answer DLGC_RADIOBUTTON are counted, so with three radios and the third
    // checked the result is 2, even when a static text sits between them.
    for (HWND button = control; button != nullptr; button = ::GetWindow(button, GW_HWNDNEXT)) {
        if (button != control && (::GetWindowLongA(button, GWL_STYLE) & WS_GROUP) != 0)
            break;
        if ((::SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) == 0)
            continue;
        // Loading checks only the button whose index equals value and unchecks the rest, so -1
        // unchecks them all.
        if (exchange->m_bSaveAndValidate) {
            if (::SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED)
                value = index;
        } else {
            ::SendMessageA(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

// CB_GETCURSEL gives CB_ERR (-1) when nothing is selected; loading -1 clears the selection.
void DDX_CBIndex(CDataExchange* exchange, int id, int& index) {
    HWND control = exchange->PrepareCtrl(id);
    if (exchange->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageA(control, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* exchange, int id, CString& value) {
    HWND control = exchange->PrepareCtrl(id);
    if (exchange->m_bSaveAndValidate) {
        value = WindowTextOf(control);
        return;
    }
    // CB_SELECTSTRING with -1 searches the whole list for the first item that begins with the
    // value. When none matches, the text goes into the edit part instead.
    if (::SendMessageA(control, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(static_cast<LPCSTR>(value))) == CB_ERR)
        SetText(control, value);
}

void DDX_CBStringExact(CDataExchange* exchange, int id, CString& value) {
    HWND control = exchange->PrepareCtrl(id);
    if (exchange->m_bSaveAndValidate) {
        value = WindowTextOf(control);
        return;
    }
    // CB_FINDSTRINGEXACT needs the whole item text to match, ignoring case. A found index is
    // selected; otherwise the text is set.
    LRESULT index = ::SendMessageA(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(static_cast<LPCSTR>(value)));
    if (index != CB_ERR)
        ::SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    else
        SetText(control, value);
}

void DDX_LBIndex(CDataExchange* exchange, int id, int& index) {
    HWND control = exchange->PrepareCtrl(id);
    if (exchange->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageA(control, LB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_LBString(CDataExchange* exchange, int id, CString& value) {
    HWND control = exchange->PrepareCtrl(id);
    // Loading selects the first item that begins with the value; saving reads the selected item's
    // text.
    if (!exchange->m_bSaveAndValidate) {
        ::SendMessageA(control, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(static_cast<LPCSTR>(value)));
        return;
    }
    LRESULT index = ::SendMessageA(control, LB_GETCURSEL, 0, 0);
    // No selection gives an empty value.
    if (index == LB_ERR) {
        value.Empty();
        return;
    }
    // The buffer holds length characters plus the NUL written by LB_GETTEXT.
    LRESULT length = ::SendMessageA(control, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    ::SendMessageA(control, LB_GETTEXT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(value.GetBuffer(static_cast<int>(length))));
    value.ReleaseBuffer();
}

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
    // An object that is already attached is left alone, so repeated UpdateData calls subclass the
    // control only once.
    if (control.m_hWnd != nullptr)
        return;
    HWND item = exchange->PrepareCtrl(id);
    // A missing control or a failed subclassing throws without showing a message.
    if (item == nullptr || !control.SubclassWindow(item))
        AfxThrowUserException();
}

void DDV_MaxChars(CDataExchange* exchange, const CString& value, int count) {
    // Loading applies the limit to the last prepared control, so this call must follow the DDX
    // call for that edit.
    if (!exchange->m_bSaveAndValidate) {
        if (exchange->m_hWndLastControl != nullptr)
            ::SendMessageA(exchange->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(count), 0);
        return;
    }
    // Saving fails only when the text is longer than count; exactly count characters pass.
    if (value.GetLength() > count) {
        CString message;
        message.Format("Enter no more than %d characters.", count);
        FailWith(exchange, message);
    }
}

namespace {

template <class T>
void CheckRange(CDataExchange* exchange, T value, T minimum, T maximum) {
    // Checks only while saving. The bounds are converted to long long, so DWORD bounds up to
    // 4294967295 print as positive numbers.
    if (!exchange->m_bSaveAndValidate || (value >= minimum && value <= maximum))
        return;
    FailWith(exchange, RangeMessage(static_cast<long long>(minimum), static_cast<long long>(maximum)));
}

} // namespace

void DDV_MinMaxInt(CDataExchange* exchange, int value, int minimum, int maximum) {
    CheckRange(exchange, value, minimum, maximum);
}

void DDV_MinMaxUInt(CDataExchange* exchange, UINT value, UINT minimum, UINT maximum) {
    CheckRange(exchange, value, minimum, maximum);
}

void DDV_MinMaxLong(CDataExchange* exchange, long value, long minimum, long maximum) {
    CheckRange(exchange, value, minimum, maximum);
}

void DDV_MinMaxDWord(CDataExchange* exchange, DWORD value, DWORD minimum, DWORD maximum) {
    CheckRange(exchange, value, minimum, maximum);
}

void DDV_MinMaxByte(CDataExchange* exchange, BYTE value, BYTE minimum, BYTE maximum) {
    CheckRange(exchange, value, minimum, maximum);
}

void DDV_MinMaxDouble(CDataExchange* exchange, double value, double minimum, double maximum) {
    if (!exchange->m_bSaveAndValidate || (value >= minimum && value <= maximum))
        return;
    CString message;
    // %g prints six significant digits, so a bound of 1234567 is shown as 1.23457e+06.
    message.Format("Please enter a number between %g and %g.", minimum, maximum);
    FailWith(exchange, message);
}
