// Chains of window-procedure hooks.

#include "applet/common/subclass.h"

#include <map>

IMPLEMENT_DYNAMIC(CSubclassWnd, CObject)

namespace {

// Window -> its most recently attached hook; the user-interface thread's only.
std::map<HWND, CSubclassWnd*>& Hooks() {
    static std::map<HWND, CSubclassWnd*> hooks;
    return hooks;
}

} // namespace

CSubclassWnd::~CSubclassWnd() {
    if (m_hWnd != nullptr)
        Detach();
}

CSubclassWnd* CSubclassWnd::FirstHook(HWND window) {
    auto found = Hooks().find(window);
    return found == Hooks().end() ? nullptr : found->second;
}

// A null window only takes the hook out of the chain it is in and still reports TRUE.
BOOL CSubclassWnd::Attach(HWND window) {
    if (window == nullptr) {
        if (m_hWnd != nullptr)
            Detach();
        return TRUE;
    }
    // Attaching again first detaches, so a hook sits in at most one chain and attaching moves it
    // to the front.
    if (m_hWnd != nullptr)
        Detach();
    CSubclassWnd* first = FirstHook(window);
    m_next = first;
    // Only the first hook on a window swaps in SharedProcedure. Later hooks copy the saved
    // procedure from the front hook, so every hook in the chain holds the window's own procedure.
    if (first == nullptr)
        m_previousProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SharedProcedure)));
    else
        m_previousProcedure = first->m_previousProcedure;
    Hooks()[window] = this;
    m_hWnd = window;
    return TRUE;
}

void CSubclassWnd::Detach() {
    CSubclassWnd* first = FirstHook(m_hWnd);
    // When the front hook leaves, its successor becomes the front. The last hook to leave restores
    // the saved procedure, but only while the window still exists.
    if (first == this) {
        if (m_next != nullptr) {
            Hooks()[m_hWnd] = m_next;
        } else {
            Hooks().erase(m_hWnd);
            if (IsWindow(m_hWnd))
                SetWindowLongA(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProcedure));
        }
    } else {
        // A hook further back is only unlinked from its predecessor, and SharedProcedure stays
        // installed.
        for (CSubclassWnd* hook = first; hook != nullptr; hook = hook->m_next) {
            if (hook->m_next == this) {
                hook->m_next = m_next;
                break;
            }
        }
    }
    m_previousProcedure = nullptr;
    m_hWnd = nullptr;
    m_next = nullptr;
}

LRESULT CSubclassWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_next != nullptr)
        return m_next->WindowProc(message, wParam, lParam);
    return CallWindowProcA(m_previousProcedure, m_hWnd, message, wParam, lParam);
}

LRESULT CSubclassWnd::SharedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The current message is recorded as the class library's last sent message so that code
    // reading it sees this one. It is restored afterwards, which keeps nested messages correct.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    AFX_THREAD_STATE* state = AfxGetThreadState();
    MSG previous = state->m_lastSentMsg;
    state->m_lastSentMsg = MSG{window, message, wParam, lParam, 0, {}};
    LRESULT result = 0;
    CSubclassWnd* first = FirstHook(window);
    if (message == WM_NCDESTROY) {
        // The window's own procedure is saved before the hooks are detached, because Detach clears
        // it. The message then goes to that procedure alone, and no hook sees it.
        WNDPROC own = first != nullptr ? first->m_previousProcedure : nullptr;
        while (CSubclassWnd* hook = FirstHook(window))
            hook->Detach();
        if (own != nullptr)
            result = CallWindowProcA(own, window, message, wParam, lParam);
    } else if (first != nullptr) {
        result = first->WindowProc(message, wParam, lParam);
    } else {
        result = DefWindowProcA(window, message, wParam, lParam);
    }
    state->m_lastSentMsg = previous;
    return result;
}
