#pragma once
// The class library's application services: the application object, the instance and resource
// handles, the main window, AfxMessageBox, registered window classes, the message being
// handled, the library's module state, and the user exception that aborts a dialog data
// exchange.

#include "platform/ui/mfc_core.h"
#include "platform/ui/user_types.h"

class CWnd;

// Thrown by CDataExchange::Fail: the data exchange stops and the dialog stays open.
class CUserException : public CException {
    DECLARE_DYNAMIC(CUserException)
public:
    CUserException() = default;
    CUserException(const CUserException&) = default;
    CUserException& operator=(const CUserException&) = default;
};

[[noreturn]] void AfxThrowUserException();

// The application object of a program or library: its name (the caption of AfxMessageBox),
// its main window and its instance.
class CWinApp : public CObject {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    CString m_pszAppName;
    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
};

// The application object, or null when none exists.
CWinApp* AfxGetApp();
// The application's main window: the application object's, else null.
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resources);

// A message box with the application's name as caption (answered by the scripted user).
int AfxMessageBox(LPCSTR text, UINT type = 0, UINT helpId = 0);
// The same with a string-table text.
int AfxMessageBox(UINT textId, UINT type = 0, UINT helpId = 0);

// Registers (once) a window class for the given style, cursor, background and icon, whose
// procedure is DefWindowProc; returns its name, valid for the life of the process.
LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                           HICON icon = nullptr);

// The message the calling thread is handling now (the class library's "last sent message"),
// kept by the library's window procedure.
struct AFX_THREAD_STATE {
    MSG m_lastSentMsg{};
};
AFX_THREAD_STATE* AfxGetThreadState();

// The library's module state. Every module of this system shares one, so switching to it is
// only a marker in the code that the platform's MFC needs.
struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
};
AFX_MODULE_STATE* AfxGetModuleState();
AFX_MODULE_STATE* AfxGetStaticModuleState();

class AFX_MAINTAIN_STATE {
public:
    explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE*) {}
};
#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE afxManageState(state)
