// The class library's application services.

#include "platform/ui/mfc_app.h"

#include "platform/ui/async_socket.h"
#include "platform/ui/gdi.h"
#include "platform/ui/mfc_window.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

IMPLEMENT_DYNAMIC(CUserException, CException)
IMPLEMENT_DYNAMIC(CWinApp, CObject)

namespace {

// The application object; set and cleared by its constructor and destructor on the thread
// that loads the program or library.
std::atomic<CWinApp*> g_application{nullptr};
std::atomic<HINSTANCE> g_resources{nullptr};

// Names of the classes AfxRegisterWndClass registered; the set keeps their text alive.
std::mutex g_classLock;
std::set<std::string> g_classNames;

} // namespace

void AfxThrowUserException() {
    throw CUserException();
}

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName) {
    g_application = this;
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    g_application.compare_exchange_strong(self, nullptr);
    // The application's end takes back the sockets layer it may have started.
    AfxSocketTerm();
}

CWinApp* AfxGetApp() {
    return g_application;
}

CWnd* AfxGetMainWnd() {
    CWinApp* app = g_application;
    return app != nullptr ? app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    CWinApp* app = g_application;
    return app != nullptr && app->m_hInstance != nullptr ? app->m_hInstance
                                                        : vsp::ui::ApplicationInstance();
}

HINSTANCE AfxGetResourceHandle() {
    HINSTANCE resources = g_resources;
    return resources != nullptr ? resources : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE resources) {
    g_resources = resources;
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
    CWinApp* app = g_application;
    CWnd* main = AfxGetMainWnd();
    HWND owner = main != nullptr && IsWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
    // A message without an icon of its own gets the warning icon, except for the rarely used
    // retry sets.
    UINT buttons = type & MB_TYPEMASK;
    if ((type & MB_ICONMASK) == 0 && buttons != MB_ABORTRETRYIGNORE && buttons != MB_RETRYCANCEL)
        type |= MB_ICONEXCLAMATION;
    return MessageBoxA(owner, text, app != nullptr ? static_cast<LPCSTR>(app->m_pszAppName) : "",
                       type);
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
    char text[4096];
    LoadStringA(AfxGetResourceHandle(), textId, text, sizeof(text));
    return AfxMessageBox(text, type, helpId);
}

LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    char name[96];
    std::snprintf(name, sizeof(name), "Afx:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor),
                  static_cast<void*>(background), static_cast<void*>(icon));
    std::lock_guard lock(g_classLock);
    auto [entry, added] = g_classNames.insert(name);
    if (added) {
        WNDCLASSA windowClass{};
        windowClass.style = classStyle;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hCursor = cursor;
        windowClass.hbrBackground = background;
        windowClass.hIcon = icon;
        windowClass.hInstance = AfxGetInstanceHandle();
        windowClass.lpszClassName = entry->c_str();
        RegisterClassA(&windowClass);
    }
    return entry->c_str();
}

AFX_THREAD_STATE* AfxGetThreadState() {
    thread_local AFX_THREAD_STATE state;
    return &state;
}

AFX_MODULE_STATE* AfxGetModuleState() {
    static AFX_MODULE_STATE state;
    return &state;
}

AFX_MODULE_STATE* AfxGetStaticModuleState() {
    return AfxGetModuleState();
}
