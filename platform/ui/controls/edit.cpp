// The edit control: a line of text (several with ES_MULTILINE) with a caret, a selection, a
// length limit, digits-only, case and password styles, the clipboard, and EN_ notifications.

#include "platform/ui/clipboard.h"
#include "platform/ui/controls/control_support.h"
#include "platform/ui/shell.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vsp::ui {

namespace {

// Default maximum length of the text in characters, until EM_LIMITTEXT changes it.
constexpr int kDefaultLimit = 30000;
// Gap in pixels between the client edge and the first character; painting and hit testing both use
// it, so the two stay aligned.
constexpr int kMargin = 1;

// Per-window state made in CreateState. anchor and caret are character indices into text. The
// selection is the range between them in either order, so anchor > caret is a selection made
// leftwards. firstVisible is the index drawn at the left margin. font is the field
// ControlProcedure hands to CommonControlMessage for WM_SETFONT and WM_GETFONT.
struct EditState : ControlState {
    std::string text;
    int anchor = 0;
    int caret = 0;
    int limit = kDefaultLimit;
    bool modified = false;
    bool focused = false;
    bool mouseSelecting = false;
    int firstVisible = 0;
    HFONT font = nullptr;
    char passwordCharacter = '*';

    int SelectionStart() const { return std::min(anchor, caret); }
    int SelectionEnd() const { return std::max(anchor, caret); }
};

// Called after each edit: sets the modified flag, repaints, and sends EN_UPDATE and then EN_CHANGE
// to the parent.
void Changed(HWND window, EditState& state) {
    state.modified = true;
    InvalidateRect(window, nullptr, TRUE);
    CommandParent(window, EN_UPDATE);
    CommandParent(window, EN_CHANGE);
}

// Keeps the default procedure's copy of the window text equal to state.text. It calls
// DefWindowProcA directly, because sending WM_SETTEXT to the window would reach SetText, which
// resets the caret, selection and modified flag.
void SyncWindowText(HWND window, const EditState& state) {
    DefWindowProcA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(state.text.c_str()));
}

// Replaces the selection by text, cut to what the limit still allows; false (with EN_MAXTEXT)
// when something had to be cut.
bool ReplaceSelection(HWND window, EditState& state, std::string text) {
    int start = state.SelectionStart();
    int end = state.SelectionEnd();
    // Room is the limit minus the text that stays outside the selection. Example: limit 10, text
    // 8, selection 3 gives room 10 - (8 - 3) = 5, so a 7-character insert is cut to 5.
    int room = state.limit - (static_cast<int>(state.text.size()) - (end - start));
    bool cut = false;
    if (static_cast<int>(text.size()) > room) {
        // Room is negative when EM_LIMITTEXT lowered the limit below the current length. Clamping
        // at 0 then makes the call only delete the selection.
        text.resize(static_cast<size_t>(std::max(room, 0)));
        cut = true;
    }
    state.text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
    // The selection collapses to a caret placed just after the inserted text.
    state.anchor = state.caret = start + static_cast<int>(text.size());
    SyncWindowText(window, state);
    if (cut)
        CommandParent(window, EN_MAXTEXT);
    return !cut;
}

// Does nothing for an empty selection or an ES_PASSWORD field. Otherwise it puts a NUL-terminated
// CF_TEXT copy of the selected characters on the clipboard.
void CopySelection(const EditState& state, HWND window) {
    int start = state.SelectionStart();
    int end = state.SelectionEnd();
    if (start == end || (StyleOf(window) & ES_PASSWORD) != 0)
        return;
    std::string selected =
        state.text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    // One extra byte holds the terminating NUL that CF_TEXT expects.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, selected.size() + 1);
    if (block == nullptr)
        return;
    std::memcpy(GlobalLock(block), selected.c_str(), selected.size() + 1);
    GlobalUnlock(block);
    OpenClipboard(window);
    EmptyClipboard();
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

bool IsReadOnly(HWND window) {
    return (StyleOf(window) & ES_READONLY) != 0;
}

// Read-only fields ignore pasting. The clipboard text is read under lock and copied before the
// clipboard is closed.
void Paste(HWND window, EditState& state) {
    if (IsReadOnly(window) || !IsClipboardFormatAvailable(CF_TEXT))
        return;
    OpenClipboard(window);
    auto block = static_cast<HGLOBAL>(GetClipboardData(CF_TEXT));
    std::string text;
    if (block != nullptr) {
        const char* bytes = static_cast<const char*>(GlobalLock(block));
        size_t size = GlobalSize(block);
        if (bytes != nullptr)
            text.assign(bytes, strnlen(bytes, size));
        GlobalUnlock(block);
    }
    CloseClipboard();
    // A single-line field keeps the text only up to the first CR or LF: "ab\r\ncd" pastes "ab".
    // With neither present, npos keeps it whole.
    if ((StyleOf(window) & ES_MULTILINE) == 0)
        text = text.substr(0, text.find_first_of("\r\n"));
    ReplaceSelection(window, state, text);
    Changed(window, state);
}

// An empty selection returns without notifying. Backspace and Delete first widen the selection by
// one character so that this removes it.
void DeleteSelection(HWND window, EditState& state) {
    if (state.anchor == state.caret)
        return;
    ReplaceSelection(window, state, std::string());
    Changed(window, state);
}

// Width of "0" in the control's font, used as the width of every character. Layout is therefore a
// grid of equal cells. It is at least 1 so the divisions below never divide by zero.
int CharacterWidth(const EditState& state) {
    return std::max<int>(CharacterCell(state.font).cx, 1);
}

int CharacterFromX(HWND window, const EditState& state, int x) {
    // Adding half a cell rounds to the nearest character boundary. With width 8 and firstVisible
    // 0, x = 13 gives (13 - 1 + 4) / 8 = 2, and x = 12 gives 1.
    int index =
        state.firstVisible + (x - kMargin + CharacterWidth(state) / 2) / CharacterWidth(state);
    return std::clamp(index, 0, static_cast<int>(state.text.size()));
}

void ScrollToCaret(HWND window, EditState& state) {
    RECT client{};
    GetClientRect(window, &client);
    // Number of whole cells inside the margins, at least 1.
    int visible = std::max(1, (client.right - 2 * kMargin) / CharacterWidth(state));
    // Scrolls only as far as needed. With 10 visible cells, firstVisible 0 and caret 14,
    // firstVisible becomes 4.
    if (state.caret < state.firstVisible)
        state.firstVisible = state.caret;
    else if (state.caret > state.firstVisible + visible)
        state.firstVisible = state.caret - visible;
}

// Checks run in order: read-only and non-digits under ES_NUMBER beep and insert nothing, then the
// case styles apply, then the limit.
void TypeCharacter(HWND window, EditState& state, char character) {
    DWORD style = StyleOf(window);
    if (IsReadOnly(window)) {
        MessageBeep(0);
        return;
    }
    if ((style & ES_NUMBER) != 0 && !std::isdigit(static_cast<unsigned char>(character))) {
        MessageBeep(0);
        return;
    }
    if ((style & ES_UPPERCASE) != 0)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    // With both case styles set, lowercase wins because it is applied last.
    if ((style & ES_LOWERCASE) != 0)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    int selected = state.SelectionEnd() - state.SelectionStart();
    // The replaced selection counts as freed. With limit 5, text 5 and 2 selected, 3 < 5, so
    // typing over the selection is accepted.
    if (static_cast<int>(state.text.size()) - selected >= state.limit) {
        CommandParent(window, EN_MAXTEXT);
        return;
    }
    ReplaceSelection(window, state, std::string(1, character));
    ScrollToCaret(window, state);
    Changed(window, state);
}

// Clamps the caret into the text. Without extend the selection collapses; with it the anchor
// stays, which gives Shift+arrow selection.
void MoveCaret(HWND window, EditState& state, int caret, bool extend) {
    state.caret = std::clamp(caret, 0, static_cast<int>(state.text.size()));
    if (!extend)
        state.anchor = state.caret;
    ScrollToCaret(window, state);
    InvalidateRect(window, nullptr, TRUE);
}

void Paint(HWND window, EditState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    bool plain = IsWindowEnabled(window) && !IsReadOnly(window);
    // Enabled, writable fields ask the parent with WM_CTLCOLOREDIT; disabled or read-only ones ask
    // with WM_CTLCOLORSTATIC. The brush fills the whole client area, which is why WM_ERASEBKGND is
    // answered as done.
    HBRUSH brush = ParentColours(window, dc, plain ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    if (brush != nullptr)
        FillRect(dc, &client, brush);
    if (!IsWindowEnabled(window))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT));
    std::string shown = state.text;
    if ((StyleOf(window) & ES_PASSWORD) != 0)
        shown.assign(shown.size(), '*');
    // Keeps the first drawn index inside the shown string so the pointer offsets below stay in
    // range.
    int first = std::min(state.firstVisible, static_cast<int>(shown.size()));
    int width = CharacterWidth(state);
    // Raising the selection bounds to first hides the part of the selection scrolled off the left
    // edge.
    int start = std::max(state.SelectionStart(), first);
    int end = std::max(state.SelectionEnd(), first);
    // The selection is highlighted only while focused, unless ES_NOHIDESEL is set.
    bool showSelection = (state.focused || (StyleOf(window) & ES_NOHIDESEL) != 0) && end > start;
    // Draws characters from..to at their grid cells and restores the context colours afterwards,
    // so a highlighted run does not tint the next one.
    auto draw = [&](int from, int to, bool selected) {
        if (to <= from)
            return;
        COLORREF text = GetTextColor(dc);
        COLORREF back = GetBkColor(dc);
        if (selected) {
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        }
        TextOutA(dc, kMargin + (from - first) * width, kMargin, shown.c_str() + from, to - from);
        SetTextColor(dc, text);
        SetBkColor(dc, back);
    };
    if (showSelection) {
        draw(first, start, false);
        draw(start, end, true);
        draw(end, static_cast<int>(shown.size()), false);
    } else {
        draw(first, static_cast<int>(shown.size()), false);
    }
    EndPaint(window, &paint);
}

// The text and the edit messages: selection, replacing, limit, modified flag, read-only.

LRESULT SetText(HWND window, EditState& state, LPCSTR text) {
    state.text = text;
    state.anchor = state.caret = 0;
    state.firstVisible = 0;
    state.modified = false;
    SyncWindowText(window, state);
    InvalidateRect(window, nullptr, TRUE);
    CommandParent(window, EN_UPDATE);
    CommandParent(window, EN_CHANGE);
    return TRUE;
}

// wParam and lParam are optional DWORD pointers that receive the start and end. The result also
// packs both, each in 16 bits.
LRESULT GetSelection(const EditState& state, WPARAM startOut, LPARAM endOut) {
    if (startOut != 0)
        *reinterpret_cast<DWORD*>(startOut) = static_cast<DWORD>(state.SelectionStart());
    if (endOut != 0)
        *reinterpret_cast<DWORD*>(endOut) = static_cast<DWORD>(state.SelectionEnd());
    return MAKELRESULT(static_cast<DWORD>(state.SelectionStart()),
                       static_cast<DWORD>(state.SelectionEnd()));
}

// Start -1 removes the selection; an end outside the text selects up to its end.
LRESULT SetSelection(HWND window, EditState& state, int start, int end) {
    int length = static_cast<int>(state.text.size());
    // -1 collapses the selection onto the caret.
    if (start == -1) {
        state.anchor = state.caret;
    } else {
        if (end < 0 || end > length)
            end = length;
        // The anchor takes start and the caret takes end. With text length 5, (2, -1) gives anchor
        // 2 and caret 5, and (4, 1) leaves the caret at 1.
        state.anchor = std::clamp(start, 0, length);
        state.caret = end;
    }
    ScrollToCaret(window, state);
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

// The other functions read the style on each call, so the new read-only state takes effect at
// once. The repaint lets Paint pick the other colour message.
LRESULT SetReadOnly(HWND window, bool readOnly) {
    SetWindowLongA(window, GWL_STYLE,
                   static_cast<LONG_PTR>(readOnly ? StyleOf(window) | ES_READONLY
                                                  : StyleOf(window) & ~ES_READONLY));
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

std::optional<LRESULT> TextMessage(HWND window, EditState& state, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
        return SetText(window, state, StringArgument(lParam));
    case WM_GETTEXT:
        return CopyTextToBuffer(state.text, reinterpret_cast<LPSTR>(lParam),
                                static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(state.text.size());
    case EM_GETSEL:
        return GetSelection(state, wParam, lParam);
    case EM_SETSEL:
        return SetSelection(window, state, static_cast<int>(static_cast<INT_PTR>(wParam)),
                            static_cast<int>(lParam));
    case EM_REPLACESEL:
        ReplaceSelection(window, state, StringArgument(lParam));
        Changed(window, state);
        return 0;
    case EM_LIMITTEXT:
        // Zero and any value above the cap give the same ceiling.
        state.limit =
            wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
        return 0;
    case EM_GETLIMITTEXT:
        return state.limit;
    case EM_GETMODIFY:
        return state.modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        state.modified = wParam != 0;
        return 0;
    case EM_SETREADONLY:
        return SetReadOnly(window, wParam != 0);
    case EM_SETPASSWORDCHAR: {
        // A character masks the text (ES_PASSWORD); 0 shows it again.
        DWORD style = StyleOf(window);
        SetWindowLongA(window, GWL_STYLE,
                       static_cast<LONG_PTR>(wParam != 0 ? style | ES_PASSWORD : style & ~ES_PASSWORD));
        // A zero wParam only clears the style, so the stored character survives for a later call.
        if (wParam != 0)
            state.passwordCharacter = static_cast<char>(wParam);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case EM_GETPASSWORDCHAR:
        return (StyleOf(window) & ES_PASSWORD) != 0 ? static_cast<unsigned char>(state.passwordCharacter) : 0;
    case EM_GETLINECOUNT:
        // Counts LF characters plus one: "a\r\nb" gives 2. Only x is used, because the text is
        // laid out as one row.
        return 1 + std::count(state.text.begin(), state.text.end(), '\n');
    case EM_CHARFROMPOS:
        return CharacterFromX(window, state, GET_X_LPARAM(lParam));
    default:
        return std::nullopt;
    }
}

// The keyboard: typed characters (with the clipboard's control characters) and editing keys.

void CutSelection(HWND window, EditState& state) {
    // Read-only returns before copying, so Ctrl+X on a read-only field copies nothing. In password
    // style the copy does nothing but the deletion still happens.
    if (IsReadOnly(window))
        return;
    CopySelection(state, window);
    DeleteSelection(window, state);
}

LRESULT TypedCharacter(HWND window, EditState& state, char character) {
    switch (character) {
    case 0x03: // Ctrl+C
        CopySelection(state, window);
        return 0;
    case 0x16: // Ctrl+V
        Paste(window, state);
        return 0;
    case 0x18: // Ctrl+X
        CutSelection(window, state);
        return 0;
    case '\b':
        if (IsReadOnly(window))
            return 0;
        // Backspace with no selection widens it one character to the left. At caret 0 the
        // selection stays empty and nothing is deleted.
        if (state.anchor == state.caret && state.caret > 0)
            state.anchor = state.caret - 1;
        DeleteSelection(window, state);
        return 0;
    case '\r':
        // Enter inserts CRLF only when ES_MULTILINE and ES_WANTRETURN are both set; otherwise it
        // is swallowed.
        if ((StyleOf(window) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN)) {
            ReplaceSelection(window, state, "\r\n");
            Changed(window, state);
        }
        return 0;
    default:
        // Control characters not handled above are ignored.
        if (static_cast<unsigned char>(character) >= 0x20)
            TypeCharacter(window, state, character);
        return 0;
    }
}

// Delete takes the character after the caret, or with Shift cuts the selection.
void DeleteKey(HWND window, EditState& state, bool shift) {
    if (IsReadOnly(window))
        return;
    if (shift) {
        CutSelection(window, state);
        return;
    }
    // Mirrors Backspace: with no selection, the character after the caret is selected and deleted.
    // At the end of the text nothing happens.
    if (state.anchor == state.caret && state.caret < static_cast<int>(state.text.size()))
        state.anchor = state.caret + 1;
    DeleteSelection(window, state);
}

LRESULT KeyDown(HWND window, EditState& state, WPARAM key) {
    // The high bit of GetKeyState means the key is down now. Typed characters arrive separately as
    // WM_CHAR.
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (key) {
    case VK_LEFT:
        MoveCaret(window, state, state.caret - 1, shift);
        break;
    case VK_RIGHT:
        MoveCaret(window, state, state.caret + 1, shift);
        break;
    case VK_HOME:
        MoveCaret(window, state, 0, shift);
        break;
    case VK_END:
        MoveCaret(window, state, static_cast<int>(state.text.size()), shift);
        break;
    case VK_DELETE:
        DeleteKey(window, state, shift);
        break;
    case VK_INSERT:
        // Control+Insert copies. Control takes precedence over Shift+Insert, which pastes.
        if (control)
            CopySelection(state, window);
        else if (shift)
            Paste(window, state);
        break;
    default:
        break;
    }
    return 0;
}

std::optional<LRESULT> KeyboardMessage(HWND window, EditState& state, UINT message, WPARAM wParam,
                                       LPARAM) {
    switch (message) {
    case WM_CHAR:
        return TypedCharacter(window, state, static_cast<char>(wParam));
    case WM_KEYDOWN:
        return KeyDown(window, state, wParam);
    case WM_COPY:
        CopySelection(state, window);
        return 0;
    case WM_CUT:
        CutSelection(window, state);
        return 0;
    case WM_PASTE:
        Paste(window, state);
        return 0;
    case WM_CLEAR:
        if (!IsReadOnly(window))
            DeleteSelection(window, state);
        return 0;
    default:
        return std::nullopt;
    }
}

// The mouse (a press places the caret, a drag selects), focus and the dialog code.

LRESULT LeftButtonDown(HWND window, EditState& state, WPARAM keys, int x) {
    // Focus comes first so WM_SETFOCUS and EN_SETFOCUS precede the caret move. Shift keeps the
    // anchor, which extends the selection.
    SetFocus(window);
    state.caret = CharacterFromX(window, state, x);
    if ((keys & MK_SHIFT) == 0)
        state.anchor = state.caret;
    state.mouseSelecting = true;
    // Capture keeps WM_MOUSEMOVE arriving while the drag leaves the client area, until the button
    // is released or capture is lost.
    SetCapture(window);
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

LRESULT FocusChanged(HWND window, EditState& state, bool focused) {
    state.focused = focused;
    InvalidateRect(window, nullptr, TRUE);
    CommandParent(window, focused ? EN_SETFOCUS : EN_KILLFOCUS);
    return 0;
}

std::optional<LRESULT> MouseAndFocusMessage(HWND window, EditState& state, UINT message,
                                            WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        return LeftButtonDown(window, state, wParam, GET_X_LPARAM(lParam));
    case WM_MOUSEMOVE:
        if (state.mouseSelecting) {
            // A drag moves only the caret; the anchor stays where the press put it.
            state.caret = CharacterFromX(window, state, GET_X_LPARAM(lParam));
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (state.mouseSelecting) {
            state.mouseSelecting = false;
            ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        // A double click selects the whole text.
        state.anchor = 0;
        state.caret = static_cast<int>(state.text.size());
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_CAPTURECHANGED:
        state.mouseSelecting = false;
        return 0;
    case WM_SETFOCUS:
        return FocusChanged(window, state, true);
    case WM_KILLFOCUS:
        return FocusChanged(window, state, false);
    case WM_GETDLGCODE:
        // DLGC_WANTALLKEYS for multiline fields keeps the dialog from taking keys such as Enter
        // for itself.
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
               ((StyleOf(window) & ES_MULTILINE) != 0 ? DLGC_WANTALLKEYS : 0);
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    default:
        return std::nullopt;
    }
}

// ControlProcedure asks these groups in order, and the first answer wins. Messages none of them
// answer fall to CommonControlMessage.
constexpr std::array<MessageGroup<EditState>, 3> kMessageGroups = {TextMessage, KeyboardMessage,
                                                                   MouseAndFocusMessage};

// The state, with the window's initial text (one line unless ES_MULTILINE).
void CreateState(HWND window, const CREATESTRUCTA* create) {
    EditState* state = MakeState<EditState>(window);
    // IS_INTRESOURCE screens out a name that is an integer resource id rather than a string.
    if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName))
        state->text = create->lpszName;
    // Without a CREATESTRUCTA the style reads as 0, so the text is trimmed as single-line, like
    // pasted text.
    if ((static_cast<DWORD>(create != nullptr ? create->style : 0) & ES_MULTILINE) == 0)
        state->text = state->text.substr(0, state->text.find_first_of("\r\n"));
}

} // namespace

LRESULT EditProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The state is made here rather than in StateFor so the initial text can be read from
    // CREATESTRUCTA. Later messages find that state through ControlProcedure.
    if (message == WM_NCCREATE) {
        CreateState(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
        return DefWindowProcA(window, message, wParam, lParam);
    }
    return ControlProcedure(window, message, wParam, lParam, kMessageGroups, &Paint);
}

} // namespace vsp::ui
