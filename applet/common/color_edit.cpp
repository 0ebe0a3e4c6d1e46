// The colour edit control: characters with colours, caret and selection, keys, mouse,
// clipboard and painting.

#include "applet/common/color_edit.h"

#include "platform/ui/caret.h"
#include "platform/ui/clipboard.h"

#include <algorithm>
#include <cctype>
#include <cstring>

IMPLEMENT_DYNAMIC(CColorEdit, CWnd)

namespace {

constexpr int kDefaultCharacterWidth = 8;
constexpr int kScrollBack = 10;
constexpr int kCaretTop = 2;

bool IsHexInput(UINT character) {
    // Hex digits of either case and the blank pass the filter.
    return std::isxdigit(static_cast<int>(character)) != 0 || character == ' ';
}

} // namespace

BOOL RegisterColorEditClass(HINSTANCE instance) {
    WNDCLASSA existing{};
    // If the class is already registered, the call returns TRUE without registering again, so
    // repeated calls succeed.
    if (GetClassInfoA(instance, COLOREDIT_CLASS, &existing))
        return TRUE;
    WNDCLASSA windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
    // The brush value COLOR_WINDOW + 1 is the Win32 way to name a system-colour background.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = COLOREDIT_CLASS;
    return RegisterClassA(&windowClass) != 0;
}

CColorEdit::CColorEdit()
    : m_font(GetStockObject(DEFAULT_GUI_FONT)), m_currentColour(GetSysColor(COLOR_WINDOWTEXT)) {}

std::vector<BYTE> CColorEdit::GetBytes() const {
    std::vector<BYTE> bytes;
    bytes.reserve(m_cells.size());
    // Each cell's character is cut to a byte, and the colours are dropped.
    for (const Cell& cell : m_cells)
        bytes.push_back(static_cast<BYTE>(cell.character));
    return bytes;
}

void CColorEdit::NotifyParent(UINT code) {
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<DWORD>(GetDlgCtrlID()), code),
                       reinterpret_cast<LPARAM>(m_hWnd));
}

int CColorEdit::CharacterWidth(int index) {
    int width = kDefaultCharacterWidth;
    HDC dc = ::GetDC(m_hWnd);
    ::SelectObject(dc, m_font);
    // An index outside the text is measured as a blank. The width includes the DC's extra
    // character spacing.
    UINT character = index >= 0 && index < GetCount() ? m_cells[static_cast<size_t>(index)].character : ' ';
    INT measured = 0;
    if (::GetCharWidthA(dc, character, character, &measured))
        width = measured;
    width += ::GetTextCharacterExtra(dc);
    ::ReleaseDC(m_hWnd, dc);
    return width;
}

void CColorEdit::SetText(const BYTE* data, int count) {
    m_cells.clear();
    for (int i = 0; i < count; ++i)
        m_cells.push_back(Cell{data[i], m_currentColour});
    m_firstVisible = 0;
    // EN_CHANGE goes out before the selection is reset. Then SetSel(0, 0, TRUE) collapses the
    // selection and sends EN_SELCHANGE.
    NotifyParent(EN_CHANGE);
    m_anchor = -1;
    SetSel(0, 0, TRUE);
}

void CColorEdit::SetSel(int anchor, int caret, BOOL force) {
    int count = GetCount();
    // The anchor and caret are clamped to 0 to count, then ordered into start and end.
    anchor = std::clamp(anchor, 0, count);
    caret = std::clamp(caret, 0, count);
    int start = std::min(anchor, caret);
    int end = std::max(anchor, caret);
    bool unchanged = start == m_selectionStart && end == m_selectionEnd;
    bool stillEmpty = start == end && m_selectionStart == m_selectionEnd;
    // A repaint is needed only when forced or when the selection changed. Moving an empty
    // selection needs none.
    bool repaint = force || !(unchanged || stillEmpty);
    m_selectionStart = start;
    m_selectionEnd = end;
    m_caret = caret;
    // A caret at or left of the first visible character scrolls back to ten characters before it:
    // caret 25 gives 15, and caret 4 gives 0.
    if (caret <= m_firstVisible) {
        m_firstVisible = caret > kScrollBack ? caret - kScrollBack : 0;
        repaint = true;
    }
    if (m_hWnd != nullptr) {
        CRect client;
        GetClientRect(&client);
        int x = 0;
        for (int i = m_firstVisible; i < caret; ++i)
            x += CharacterWidth(i);
        // Leading characters are dropped until the caret fits. With 8-pixel characters, a
        // 100-pixel client and the caret 15 characters in, x = 120, so 3 characters are dropped
        // and x = 96.
        while (x > client.Width() && m_firstVisible < caret) {
            x -= CharacterWidth(m_firstVisible);
            ++m_firstVisible;
            repaint = true;
        }
        ::SetCaretPos(x, kCaretTop);
        if (repaint)
            Invalidate();
    }
    // EN_SELCHANGE is sent on every call, even when nothing changed.
    NotifyParent(EN_SELCHANGE);
}

void CColorEdit::GetSel(int* start, int* end) const {
    if (start != nullptr)
        *start = m_selectionStart;
    if (end != nullptr)
        *end = m_selectionEnd;
}

void CColorEdit::SetColor(int from, int to, COLORREF colour) {
    int count = GetCount();
    if (count == 0)
        return;
    // A negative or too-large end means the last character, and a negative start means 0. If from
    // > to, nothing is recoloured, but the window is still invalidated.
    if (to < 0 || to >= count)
        to = count - 1;
    for (int i = std::max(from, 0); i <= to; ++i)
        m_cells[static_cast<size_t>(i)].colour = colour;
    if (m_hWnd != nullptr)
        Invalidate();
}

int CColorEdit::CharFromX(int x) {
    int position = 0;
    for (int i = m_firstVisible; i < GetCount(); ++i) {
        int width = CharacterWidth(i);
        // The caret goes before the character whose midpoint lies right of x. With 8-pixel
        // characters, x = 3 gives 0 and x = 5 gives 1; past the last character the result is the
        // count.
        if (position + width / 2 > x)
            return i;
        position += width;
    }
    return GetCount();
}

void CColorEdit::Copy() {
    if (m_selectionStart == m_selectionEnd)
        return;
    int length = m_selectionEnd - m_selectionStart;
    // One extra byte holds the NUL that CF_TEXT needs.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(length) + 1);
    if (block == nullptr)
        return;
    auto* bytes = static_cast<char*>(GlobalLock(block));
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(m_cells[static_cast<size_t>(m_selectionStart + i)].character);
    bytes[length] = '\0';
    GlobalUnlock(block);
    OpenClipboard(m_hWnd);
    EmptyClipboard();
    // After SetClipboardData, the clipboard owns the block.
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

void CColorEdit::DeleteSelection() {
    // Nothing is notified here; callers send EN_CHANGE and reposition the selection themselves.
    m_cells.erase(m_cells.begin() + m_selectionStart, m_cells.begin() + m_selectionEnd);
    m_caret = m_selectionStart;
    m_selectionEnd = m_selectionStart;
}

void CColorEdit::Insert(const BYTE* bytes, int count) {
    std::vector<Cell> inserted;
    for (int i = 0; i < count; ++i)
        inserted.push_back(Cell{bytes[i], m_currentColour});
    // Inserts at the caret and moves the caret past the inserted bytes. The selection fields are
    // left to the caller's SetSel.
    m_cells.insert(m_cells.begin() + m_caret, inserted.begin(), inserted.end());
    m_caret += count;
}

void CColorEdit::Cut() {
    if (m_selectionStart == m_selectionEnd)
        return;
    Copy();
    DeleteSelection();
    NotifyParent(EN_CHANGE);
    SetSel(m_caret, m_caret, TRUE);
}

void CColorEdit::Paste() {
    if (!IsClipboardFormatAvailable(CF_TEXT))
        return;
    OpenClipboard(m_hWnd);
    auto block = static_cast<HGLOBAL>(GetClipboardData(CF_TEXT));
    std::vector<BYTE> text;
    if (block != nullptr) {
        const char* bytes = static_cast<const char*>(GlobalLock(block));
        if (bytes != nullptr)
            text.assign(bytes, bytes + strnlen(bytes, GlobalSize(block)));
        GlobalUnlock(block);
    }
    CloseClipboard();
    // Paste replaces the selection, even when the clipboard gave no text.
    DeleteSelection();
    Insert(text.data(), static_cast<int>(text.size()));
    NotifyParent(EN_CHANGE);
    SetSel(m_caret, m_caret, TRUE);
}

LRESULT CColorEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT: {
        auto* text = reinterpret_cast<const char*>(lParam);
        SetText(reinterpret_cast<const BYTE*>(text), text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char*>(lParam);
        int size = static_cast<int>(wParam);
        if (buffer == nullptr || size <= 0)
            return 0;
        // At most size - 1 characters are copied, the buffer is always terminated, and the copied
        // count is returned.
        int count = std::min(GetCount(), size - 1);
        for (int i = 0; i < count; ++i)
            buffer[i] = static_cast<char>(m_cells[static_cast<size_t>(i)].character);
        buffer[count] = '\0';
        return count;
    }
    case WM_GETTEXTLENGTH:
        return GetCount();
    case WM_SETFONT:
        // A null font means DEFAULT_GUI_FONT. A nonzero lParam asks for a redraw.
        m_font = wParam != 0 ? reinterpret_cast<HFONT>(wParam) : GetStockObject(DEFAULT_GUI_FONT);
        if (lParam != 0)
            Invalidate();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_font);
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

UINT CColorEdit::OnGetDlgCode() {
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

BOOL CColorEdit::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && message->hwnd == m_hWnd) {
        // Ctrl+Ins copies, Shift+Ins pastes and Shift+Del cuts. These are handled before
        // OnKeyDown, where Shift+Del would be a plain deletion with an anchor set.
        const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
        const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (message->wParam == VK_INSERT && control) {
            Copy();
            return TRUE;
        }
        if (message->wParam == VK_INSERT && shift) {
            Paste();
            return TRUE;
        }
        if (message->wParam == VK_DELETE && shift) {
            Cut();
            return TRUE;
        }
    }
    return CWnd::PreTranslateMessage(message);
}

void CColorEdit::OnKeyDown(UINT key, UINT, UINT) {
    const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    // With Shift held, the anchor is fixed at the caret on the first shifted key and kept
    // afterwards. Without Shift it is dropped.
    if (shift) {
        if (m_anchor < 0)
            m_anchor = m_caret;
    } else {
        m_anchor = -1;
    }
    switch (key) {
    case VK_BACK:
    case VK_DELETE:
        // With a selection, either key removes it. Otherwise Backspace removes the character
        // before the caret and Delete the one at it; at the text's edges nothing happens.
        if (m_selectionStart != m_selectionEnd) {
            DeleteSelection();
        } else if (key == VK_BACK) {
            if (m_caret == 0)
                return;
            --m_caret;
            m_cells.erase(m_cells.begin() + m_caret);
        } else {
            if (m_caret >= GetCount())
                return;
            m_cells.erase(m_cells.begin() + m_caret);
        }
        m_anchor = -1;
        NotifyParent(EN_CHANGE);
        break;
    case VK_END:
        m_caret = GetCount();
        break;
    case VK_HOME:
        m_caret = 0;
        break;
    case VK_LEFT:
        m_caret = std::max(m_caret - 1, 0);
        break;
    case VK_RIGHT:
        m_caret = std::min(m_caret + 1, GetCount());
        break;
    // Other keys return without touching the caret or the selection.
    default:
        return;
    }
    if (m_anchor >= 0)
        SetSel(m_anchor, m_caret);
    else
        SetSel(m_caret, m_caret);
}

void CColorEdit::OnChar(UINT character, UINT, UINT) {
    // Backspace also arrives as a character, but OnKeyDown has already handled it.
    if (character == '\b')
        return;
    if ((GetStyle() & CES_HEXONLY) != 0 && !IsHexInput(character))
        return;
    // A typed character replaces the selection.
    DeleteSelection();
    BYTE byte = static_cast<BYTE>(character);
    Insert(&byte, 1);
    m_anchor = -1;
    NotifyParent(EN_CHANGE);
    SetSel(m_caret, m_caret, TRUE);
    ::ShowCaret(m_hWnd);
}

void CColorEdit::OnLButtonDown(UINT, CPoint point) {
    SetFocus();
    // The click sets both the caret and the anchor. The capture keeps mouse moves outside the
    // window extending the selection until the button is released.
    m_caret = CharFromX(point.x);
    m_anchor = m_caret;
    m_mouseSelecting = true;
    SetCapture();
    SetSel(m_anchor, m_caret);
}

void CColorEdit::OnMouseMove(UINT, CPoint point) {
    if (m_mouseSelecting)
        SetSel(m_anchor, CharFromX(point.x));
}

void CColorEdit::OnLButtonUp(UINT, CPoint) {
    if (m_mouseSelecting) {
        m_mouseSelecting = false;
        ReleaseCapture();
    }
}

void CColorEdit::OnSetFocus(CWnd*) {
    CRect client;
    GetClientRect(&client);
    ::CreateCaret(m_hWnd, nullptr, 1, client.Height() - 4);
    m_anchor = -1;
    SetSel(0, GetCount());
    ::ShowCaret(m_hWnd);
}

void CColorEdit::OnKillFocus(CWnd*) {
    // Leaving collapses the selection at the caret and then reports EN_KILLFOCUS to the parent.
    SetSel(m_caret, m_caret);
    ::DestroyCaret();
    NotifyParent(EN_KILLFOCUS);
}

BOOL CColorEdit::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CColorEdit::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.SelectObject(m_font);
    int lineHeight = dc.GetTextExtent("|", 1).cy;
    // The single line is centred vertically, using the height of "|".
    int top = (client.Height() - lineHeight) / 2;
    dc.SetBkMode(OPAQUE);
    int x = 0;
    for (int i = m_firstVisible; i < GetCount() && x < client.right; ++i) {
        const Cell& cell = m_cells[static_cast<size_t>(i)];
        bool selected = i >= m_selectionStart && i < m_selectionEnd;
        // A selected character is drawn in its inverted colour on black, so blue 0x00FF0000 shows
        // as 0x0000FFFF.
        dc.SetTextColor(selected ? (~cell.colour & 0x00FFFFFF) : cell.colour);
        dc.SetBkColor(selected ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOW));
        int width = CharacterWidth(i);
        CRect area(x, top, x + width, top + lineHeight);
        char character = static_cast<char>(cell.character);
        dc.DrawText(&character, 1, &area, DT_SINGLELINE);
        x += width;
    }
    // The space right of the text is filled with the window colour, because the background is not
    // erased.
    if (x < client.right) {
        CRect rest(x, 0, client.right, client.bottom);
        dc.FillSolidRect(&rest, GetSysColor(COLOR_WINDOW));
    }
}
