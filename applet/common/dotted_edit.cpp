// The dotted-number edit: its parts, layout, typing rules and data exchange.

#include "applet/common/dotted_edit.h"

#include "platform/win32/crt32.h"

#include <algorithm>
#include <string>
#include <vector>

IMPLEMENT_DYNAMIC(CDottedEdit, CWnd)

CDottedEdit::CDottedEdit(int parts) : m_partCount(std::clamp(parts, 1, kMaximumParts)) {
    // Both brushes take system colors at construction time. m_background starts with the enabled
    // brush and follows the enabled state from OnCreate on.
    m_enabledBrush.CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    m_disabledBrush.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    m_background = &m_enabledBrush;
}

CDottedEdit::~CDottedEdit() {
    if (m_hWnd != nullptr)
        DestroyWindow();
}

// Takes the placeholder's rectangle in the parent's client coordinates; FALSE when the parent has
// no such item. WS_CLIPCHILDREN keeps the background fill off the parts.
BOOL CDottedEdit::CreateOverItem(DWORD exStyle, DWORD style, UINT placeholderId, CWnd* parent,
                                 UINT id) {
    HWND placeholder = ::GetDlgItem(parent->m_hWnd, static_cast<int>(placeholderId));
    if (placeholder == nullptr)
        return FALSE;
    CRect rect;
    ::GetWindowRect(placeholder, &rect);
    parent->ScreenToClient(&rect);
    return CreateEx(exStyle, nullptr, "", style | WS_CLIPCHILDREN, rect, parent, id);
}

BOOL CDottedEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, nullptr, "", style | WS_CLIPCHILDREN, rect, parent, id);
}

int CDottedEdit::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    m_background = (GetStyle() & WS_DISABLED) != 0 ? &m_disabledBrush : &m_enabledBrush;
    auto* font = CFont::FromHandle(GetStockObject(DEFAULT_GUI_FONT));
    // Each part takes only digits, at most three, centered. Their ids count up from kFirstPartId,
    // so OnCommand and PreTranslateMessage map an id back to an index.
    for (int i = 0; i < m_partCount; ++i) {
        auto part = std::make_unique<CEdit>();
        part->Create(WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_AUTOHSCROLL | ES_CENTER, CRect(), this,
                     kFirstPartId + static_cast<UINT>(i));
        part->SetLimitText(3);
        part->SetFont(font, FALSE);
        m_parts[static_cast<size_t>(i)] = std::move(part);
    }
    for (int i = 0; i + 1 < m_partCount; ++i) {
        auto separator = std::make_unique<CStatic>();
        // All separators share one id; only the parts need distinct ids.
        separator->Create(".", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(), this, kSeparatorId);
        separator->SetFont(font, FALSE);
        m_separators[static_cast<size_t>(i)] = std::move(separator);
    }
    // The parts are created without WS_DISABLED, so a control created disabled has to disable them
    // here.
    if ((GetStyle() & WS_DISABLED) != 0)
        for (int i = 0; i < m_partCount; ++i)
            Part(i).EnableWindow(FALSE);
    return 0;
}

void CDottedEdit::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // Does nothing until OnCreate has made the parts.
    if (m_parts[0] == nullptr)
        return;
    // Example: cx 160 with four parts gives a pitch of 40, parts at 0, 40, 80 and 120 that are
    // each 37 wide, and 3-wide dots at 37, 77 and 117. Below kMinimumPitch the pitch stays at the
    // minimum, and the parts run past the right edge.
    int pitch = std::max(cx / m_partCount, kMinimumPitch);
    HDWP batch = BeginDeferWindowPos(2 * m_partCount - 1);
    for (int i = 0; i < m_partCount; ++i)
        batch = DeferWindowPos(batch, Part(i).m_hWnd, nullptr, i * pitch, 1, pitch - 3, cy - 2,
                               SWP_NOZORDER | SWP_NOACTIVATE);
    for (int i = 0; i + 1 < m_partCount; ++i)
        batch = DeferWindowPos(batch, m_separators[static_cast<size_t>(i)]->m_hWnd, nullptr,
                               (i + 1) * pitch - 3, 1, 3, cy - 2, SWP_NOZORDER | SWP_NOACTIVATE);
    EndDeferWindowPos(batch);
}

void CDottedEdit::SetText(LPCSTR text) {
    std::vector<std::string> fields;
    std::string dotted = text != nullptr ? text : "";
    // Splits on every dot and keeps empty fields: "1..3" gives "1", "", "3".
    for (size_t at = 0;;) {
        size_t end = dotted.find('.', at);
        fields.push_back(dotted.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    for (int i = 0; i < m_partCount; ++i) {
        // Each field is parsed with crt32::atol and written back as a number. Missing fields
        // become 0, fields past the part count are ignored, and no value is limited to 255 here.
        long value = static_cast<size_t>(i) < fields.size()
                         ? crt32::atol(fields[static_cast<size_t>(i)].c_str())
                         : 0;
        Part(i).SetWindowText(std::to_string(value).c_str());
    }
}

void CDottedEdit::GetText(CString* text) const {
    CString joined;
    for (int i = 0; i < m_partCount; ++i) {
        CString part;
        m_parts[static_cast<size_t>(i)]->GetWindowText(part);
        if (part.IsEmpty())
            part = "0";
        if (i > 0)
            joined += '.';
        joined += part;
    }
    *text = joined;
}

void CDottedEdit::FocusPart(int index, int caret) {
    CEdit& part = Part(index);
    part.SetFocus();
    if (caret < 0)
        part.SetSel(0, -1);
    else
        part.SetSel(caret, caret);
}

BOOL CDottedEdit::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    if (HIWORD(wParam) != EN_CHANGE || id < kFirstPartId ||
        id >= kFirstPartId + static_cast<UINT>(m_partCount))
        return CWnd::OnCommand(wParam, lParam);
    int index = static_cast<int>(id - kFirstPartId);
    CEdit& part = Part(index);
    CString text;
    part.GetWindowText(text);
    int start = 0;
    int end = 0;
    part.GetSel(start, end);
    // Acts once a part is full with the caret at its end, as after typing a third digit. Values
    // from 256 to 999 become "255". Otherwise focus moves to the next part, but only while this
    // part has the focus.
    if (text.GetLength() == 3 && end == 3) {
        if (crt32::atol(text) >= 256)
            part.SetWindowText("255");
        else if (index + 1 < m_partCount && ::GetFocus() == part.m_hWnd)
            FocusPart(index + 1, -1);
    }
    // Every part's change reaches the parent as one EN_CHANGE from this control under its own id,
    // so the dialog sees a single edit.
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<DWORD>(GetDlgCtrlID()), EN_CHANGE),
                       reinterpret_cast<LPARAM>(m_hWnd));
    return TRUE;
}

BOOL CDottedEdit::PreTranslateMessage(MSG* message) {
    if (message->message != WM_KEYDOWN)
        return CWnd::PreTranslateMessage(message);
    int id = ::GetDlgCtrlID(message->hwnd);
    if (::GetParent(message->hwnd) != m_hWnd || id < static_cast<int>(kFirstPartId) ||
        id >= static_cast<int>(kFirstPartId) + m_partCount)
        return CWnd::PreTranslateMessage(message);
    int index = id - static_cast<int>(kFirstPartId);
    CEdit& part = Part(index);
    int start = 0;
    int end = 0;
    part.GetSel(start, end);
    bool selection = start != end;
    switch (message->wParam) {
    // Backspace or Left with no selection and the caret at the start jumps to the end of the
    // previous part instead of acting here; returning TRUE eats the key.
    case VK_BACK:
    case VK_LEFT:
        if (!selection && end == 0 && index > 0) {
            FocusPart(index - 1, Part(index - 1).GetWindowTextLength());
            return TRUE;
        }
        break;
    case VK_SPACE:
        // Space is always eaten, so it never enters a part. It moves to the next part with that
        // part's text selected, and does nothing in the last part.
        if (index + 1 < m_partCount)
            FocusPart(index + 1, -1);
        return TRUE;
    case VK_RIGHT:
        // Right at the end of a part, with no selection, jumps to the start of the next part.
        if (!selection && end == part.GetWindowTextLength() && index + 1 < m_partCount) {
            FocusPart(index + 1, 0);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CWnd::PreTranslateMessage(message);
}

void CDottedEdit::OnSetFocus(CWnd*) {
    // Focus given to the control itself goes to the first part, with its text selected.
    FocusPart(0, -1);
}

void CDottedEdit::OnEnable(BOOL enable) {
    for (int i = 0; i < m_partCount; ++i)
        Part(i).EnableWindow(enable);
    // After the brush swap, OnEraseBkgnd paints the button-face color while the control is
    // disabled.
    m_background = enable ? &m_enabledBrush : &m_disabledBrush;
    Invalidate();
}

BOOL CDottedEdit::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    dc->FillRect(&client, m_background);
    return TRUE;
}

// The parts' colors follow the control's enabled state at the moment of the call, and the returned
// brush fills each part behind its text.
HBRUSH CDottedEdit::OnCtlColor(CDC* dc, CWnd*, UINT) {
    bool enabled = IsWindowEnabled();
    dc->SetTextColor(GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    dc->SetBkColor(GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    return static_cast<HBRUSH>(enabled ? m_enabledBrush.m_hObject : m_disabledBrush.m_hObject);
}

void DDX_DottedEdit(CDataExchange* exchange, UINT id, CString* value) {
    HWND control = exchange->PrepareCtrl(static_cast<int>(id));
    // Only a CDottedEdit attached as a permanent MFC object can be exchanged; anything else calls
    // Fail.
    auto* edit = dynamic_cast<CDottedEdit*>(CWnd::FromHandlePermanent(control));
    if (edit == nullptr)
        exchange->Fail();
    // Saving stores the joined dotted text; loading spreads the string across the parts.
    if (exchange->m_bSaveAndValidate)
        edit->GetText(value);
    else
        edit->SetText(*value);
}
