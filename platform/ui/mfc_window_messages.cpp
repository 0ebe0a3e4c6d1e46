// CWnd's message dispatch: reflection of child notifications, and the handlers whose base
// does the window's default processing.

#include "platform/ui/mfc_window.h"

#include "platform/ui/control_colour_messages.h"

// Each listed message is unpacked into its handler's arguments and counts as taken (TRUE) even
// when the base handler only runs Default; only the default case returns FALSE. *result starts at
// 0, so a handler that returns nothing leaves 0 as the message result.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    // A control-colour message is taken by reflection only when the child accepted it and also set
    // a nonzero result (its brush); otherwise the parent's OnCtlColor overwrites *result. The
    // control type is the offset from WM_CTLCOLORMSGBOX, so that message itself gives 0.
    if (IsControlColourMessage(message)) {
        auto control = reinterpret_cast<HWND>(lParam);
        if (ReflectToChild(control, message, wParam, lParam, result) && *result != 0)
            return TRUE;
        *result =
            reinterpret_cast<LRESULT>(OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                                                 FromHandle(control), message - WM_CTLCOLORMSGBOX));
        return TRUE;
    }
    switch (message) {
    case WM_COMMAND: {
        auto control = reinterpret_cast<HWND>(lParam);
        // lParam is null for commands from menus and accelerators, so only commands from controls
        // are reflected; those, and any a child declines, go to OnCommand, whose return becomes
        // the taken flag.
        if (control != nullptr && ReflectToChild(control, message, wParam, lParam, result))
            return TRUE;
        return OnCommand(wParam, lParam);
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // Both the header and its sender are checked before reflecting; a notification without a
        // sender goes straight to OnNotify, which also sets the result.
        if (header != nullptr && header->hwndFrom != nullptr &&
            ReflectToChild(header->hwndFrom, message, wParam, lParam, result))
            return TRUE;
        return OnNotify(wParam, lParam, result);
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // The owner-drawn control named by hwndItem gets the first chance, and wParam is its
        // control id. When the parent draws instead, the result is TRUE whatever OnDrawItem did.
        if (item != nullptr && ReflectToChild(item->hwndItem, message, wParam, lParam, result))
            return TRUE;
        OnDrawItem(static_cast<int>(wParam), item);
        *result = TRUE;
        return TRUE;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
        auto control = reinterpret_cast<HWND>(lParam);
        // lParam is null for the window's own scroll bars, which are not reflected; the handler
        // then gets a null scroll bar. The position is only the 16-bit high word of wParam.
        if (control != nullptr && ReflectToChild(control, message, wParam, lParam, result))
            return TRUE;
        if (message == WM_VSCROLL)
            OnVScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(control));
        else
            OnHScroll(LOWORD(wParam), HIWORD(wParam), FromHandle(control));
        return TRUE;
    }
    // The handler's return becomes the message result, so returning -1 makes the window's creation
    // fail.
    case WM_CREATE:
        *result = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return TRUE;
    case WM_NCDESTROY:
        OnNcDestroy();
        return TRUE;
    case WM_SIZE:
        // Width and height come from the unsigned 16-bit halves of lParam: 0x01E00280 gives cx 640
        // and cy 480.
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_MOVE:
        // Coordinates are sign-extended, so a low word of 0xFFFF gives x = -1 for a window placed
        // left of the origin.
        OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return TRUE;
    case WM_PAINT:
        OnPaint();
        return TRUE;
    case WM_ERASEBKGND:
        *result = OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
        return TRUE;
    case WM_TIMER:
        OnTimer(wParam);
        return TRUE;
    case WM_SETFOCUS:
        OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        return TRUE;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        return TRUE;
    case WM_ACTIVATE:
        // The low word of wParam is the activation state, the high word the minimized flag, and
        // lParam the other window in the activation change.
        OnActivate(LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam));
        return TRUE;
    case WM_ENABLE:
        OnEnable(static_cast<BOOL>(wParam));
        return TRUE;
    case WM_SHOWWINDOW:
        OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wParam), CPoint(lParam));
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wParam), CPoint(lParam));
        return TRUE;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(static_cast<UINT>(wParam), CPoint(lParam));
        return TRUE;
    case WM_RBUTTONDOWN:
        OnRButtonDown(static_cast<UINT>(wParam), CPoint(lParam));
        return TRUE;
    case WM_RBUTTONUP:
        OnRButtonUp(static_cast<UINT>(wParam), CPoint(lParam));
        return TRUE;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk(static_cast<UINT>(wParam), CPoint(lParam));
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), CPoint(lParam));
        return TRUE;
    case WM_MOUSEWHEEL:
        *result = OnMouseWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam), CPoint(lParam));
        return TRUE;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(FromHandle(reinterpret_cast<HWND>(lParam)));
        return TRUE;
    case WM_SETCURSOR:
        *result = OnSetCursor(FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam),
                              HIWORD(lParam));
        return TRUE;
    case WM_KEYDOWN:
        // The repeat count is the low word of lParam; the high word carries the remaining key
        // flags.
        OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_KEYUP:
        OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_CHAR:
        OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    case WM_GETDLGCODE:
        *result = OnGetDlgCode();
        return TRUE;
    case WM_HELP:
        *result = OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam));
        return TRUE;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return TRUE;
    case WM_CONTEXTMENU:
        OnContextMenu(FromHandle(reinterpret_cast<HWND>(wParam)), CPoint(lParam));
        return TRUE;
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// Every base handler below only runs Default on the current message, so an override that still
// wants the window's normal behaviour must call its base.
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}

void CWnd::OnDestroy() {
    Default();
}

void CWnd::OnNcDestroy() {
    HWND window = m_hWnd;
    // The procedure is read before the default processing so that a change made meanwhile by
    // another hook can be detected and left in place.
    LONG_PTR procedure = ::GetWindowLongA(window, GWL_WNDPROC);
    Default();
    // Puts the original procedure back, unless someone hooked in after the library.
    if (::GetWindowLongA(window, GWL_WNDPROC) == procedure && m_pfnSuper != nullptr)
        ::SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    // Detach comes before PostNcDestroy because PostNcDestroy may delete this object; no member is
    // touched after it.
    Detach();
    PostNcDestroy();
}

void CWnd::OnSize(UINT, int, int) {
    Default();
}

void CWnd::OnMove(int, int) {
    Default();
}

void CWnd::OnPaint() {
    Default();
}

// A nonzero return tells the system the background was erased.
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}

void CWnd::OnTimer(UINT_PTR) {
    Default();
}

void CWnd::OnSetFocus(CWnd*) {
    Default();
}

void CWnd::OnKillFocus(CWnd*) {
    Default();
}

void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}

void CWnd::OnEnable(BOOL) {
    Default();
}

void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}

void CWnd::OnClose() {
    Default();
}

void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}

void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}

void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}

void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}

void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}

void CWnd::OnRButtonDblClk(UINT, CPoint) {
    Default();
}

void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}

BOOL CWnd::OnMouseWheel(UINT, short, CPoint) {
    return static_cast<BOOL>(Default());
}

void CWnd::OnCaptureChanged(CWnd*) {
    Default();
}

BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    return static_cast<BOOL>(Default());
}

void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}

void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}

void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}

// The default dialog code decides which keys the dialog manager leaves to this control.
UINT CWnd::OnGetDlgCode() {
    return static_cast<UINT>(Default());
}

void CWnd::OnVScroll(UINT, UINT, CWnd*) {
    Default();
}

void CWnd::OnHScroll(UINT, UINT, CWnd*) {
    Default();
}

// The brush returned here is what OnWndMsg sends back for control-colour messages the child did
// not take.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}

// Runs only when no child took the draw request by reflection; OnWndMsg then sets the result to
// TRUE on its own.
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) {
    Default();
}

BOOL CWnd::OnHelpInfo(HELPINFO*) {
    return static_cast<BOOL>(Default());
}

void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
    Default();
}

void CWnd::OnContextMenu(CWnd*, CPoint) {
    Default();
}

// The default processing of WM_WINDOWPOSCHANGED is what sends WM_SIZE and WM_MOVE, so an override
// that skips the base loses OnSize and OnMove.
void CWnd::OnWindowPosChanged(WINDOWPOS*) {
    Default();
}
