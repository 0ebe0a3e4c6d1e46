#pragma once
// CSubclassWnd: a hook on the window procedure of a window the program did not make through the
// class library (the system's property sheet of a port). Several hooks may stand on one window
// in a chain: the newest sees every message first and passes the rest on with the base
// WindowProc (to the hook attached before it, and at the end to the window's own procedure).
// A window destroyed while hooked unhooks itself on WM_NCDESTROY, so hooks that outlive their
// window are safe to destroy. For the user-interface thread only.

#include "platform/ui/afxwin.h"

class CSubclassWnd : public CObject {
    DECLARE_DYNAMIC(CSubclassWnd)
public:
    CSubclassWnd() = default;
    ~CSubclassWnd() override;
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // A window: puts the hook in front of the window's chain. NULL: takes it out. TRUE.
    BOOL Attach(HWND window);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    HWND GetHwnd() const { return m_hWnd; }

    // The most recently attached hook of a window, or null.
    static CSubclassWnd* FirstHook(HWND window);

private:
    static LRESULT SharedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Detach();

    HWND m_hWnd = nullptr;
    WNDPROC m_previousProcedure = nullptr;
    CSubclassWnd* m_next = nullptr;
};
