// CWnd: the handle maps, the library's window procedure, creation, attaching and subclassing,
// pre-translation, modal loops and the window functions.

#include "platform/ui/mfc_window.h"

#include "platform/ui/mfc_dialog.h"
#include "platform/ui/shell.h"

#include <memory>
#include <mutex>
#include <unordered_map>

// Connects CWnd objects to windows through two maps: a process-wide permanent map filled by
// Attach, whether from CreationHook during creation or from SubclassWindow, and per-thread
// temporary wrappers that FromHandle makes for windows without an object. Creation arms the
// platform's creation hook with the object. The hook attaches it and swaps in AfxWndProc, keeping
// the class's procedure as the super procedure, and the caller disarms the hook afterwards.
// AfxWndProc finds the permanent object, records the message in the thread state for Default and
// calls WindowProc, which falls back to DefWindowProc and so to the super procedure. Modal windows
// run through DoModalOver and RunModalLoop, ended through m_continueModal and EndModalLoop.
IMPLEMENT_DYNAMIC(CWnd, CObject)

const CWnd CWnd::wndTop(HWND_TOP);
// Placement values for SetWindowPos's insertAfter argument, whose handle it passes to the
// platform.
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

namespace {

// The permanent objects of windows. Windows of any thread are mapped here; the mutex guards
// the map, each object belongs to its window's thread.
std::mutex g_permanentLock;
// At most one object per window: Attach refuses a window already in the map, and Detach removes
// only its own entry.
std::unordered_map<HWND, CWnd*> g_permanent;

// Wrappers made by FromHandle for windows without a permanent object; each thread has its own
// and they go when their window does.
thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> t_temporary;

// Pre-translation walks from the message's window up to its top-level window and offers the
// message to each permanent object on the way.
bool WalkPreTranslateTree(MSG* message) {
    // Child objects get the first chance: for an edit box in a dialog, the edit's object is asked
    // before the dialog's. The walk stops after the first window without WS_CHILD.
    for (HWND window = message->hwnd; window != nullptr;) {
        if (CWnd* object = CWnd::FromHandlePermanent(window))
            if (object->PreTranslateMessage(message))
                return true;
        if ((GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0)
            break;
        window = GetParent(window);
    }
    return false;
}

void InstallPreTranslate() {
    static std::once_flag once;
    // Installed once per process, by the first Attach or creation hook.
    std::call_once(once, [] { vsp::ui::SetPreTranslateHook(WalkPreTranslateTree); });
}

// Attaching comes before the procedure swap so that AfxWndProc finds the object from the first
// message it sees, and PreSubclassWindow runs while the class procedure is still in place. The
// previous procedure becomes the super procedure unless the class already uses AfxWndProc, in
// which case DefWindowProc falls back to DefWindowProcA.
void CreationHook(HWND window, void* context) {
    auto* object = static_cast<CWnd*>(context);
    object->Attach(window);
    object->PreSubclassWindow();
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    if (previous != AfxWndProc)
        object->SetSuperProcedure(previous);
}

LPCSTR DefaultClassName() {
    // Registered once, on first use; C++ runs the static's initialisation once even across
    // threads.
    static LPCSTR name = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW));
    return name;
}

} // namespace

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window with no permanent object gets plain default handling.
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (object == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    AFX_THREAD_STATE* state = AfxGetThreadState();
    // The previous message is saved and restored so that, after a nested SendMessage inside a
    // handler returns, Default in that handler still sees its own message.
    MSG previous = state->m_lastSentMsg;
    state->m_lastSentMsg = MSG{window, message, wParam, lParam, 0, {}};
    LRESULT result = object->WindowProc(message, wParam, lParam);
    state->m_lastSentMsg = previous;
    return result;
}

// Arms CreationHook with this object for the coming creation; each caller here resets the hook
// with SetCreationHook(nullptr, nullptr) once the create call returns.
void AfxHookWindowCreate(CWnd* window) {
    InstallPreTranslate();
    vsp::ui::SetCreationHook(CreationHook, window);
}

CWnd::~CWnd() {
    // Only the permanent owner destroys its window; temporary wrappers, and objects whose map
    // entry belongs to another object, leave it alone.
    if (m_hWnd != nullptr && !m_temporary && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
    // The map is shared by all threads, so every access takes the lock.
    std::lock_guard lock(g_permanentLock);
    auto found = g_permanent.find(window);
    return found == g_permanent.end() ? nullptr : found->second;
}

// Null gives null, and a permanent object comes first; a cached wrapper is reused while its window
// lives. On a miss, wrappers of destroyed windows are dropped first, since a new window can get an
// old handle value, and a fresh wrapper is made only for a live window. This thread's map owns the
// returned pointer, which must not be deleted.
CWnd* CWnd::FromHandle(HWND window) {
    if (window == nullptr)
        return nullptr;
    if (CWnd* permanent = FromHandlePermanent(window))
        return permanent;
    auto found = t_temporary.find(window);
    if (found != t_temporary.end()) {
        if (IsWindow(window))
            return found->second.get();
        t_temporary.erase(found);
    }
    std::erase_if(t_temporary, [](const auto& entry) { return !IsWindow(entry.first); });
    if (!IsWindow(window))
        return nullptr;
    auto wrapper = std::make_unique<CWnd>();
    wrapper->m_hWnd = window;
    wrapper->m_temporary = true;
    CWnd* raw = wrapper.get();
    t_temporary.emplace(window, std::move(wrapper));
    return raw;
}

// Fails for a null window, an object already attached, or a window that already has a permanent
// object. This thread's temporary wrapper of the window is destroyed, so pointers to it that
// FromHandle handed out earlier on this thread are no longer valid.
BOOL CWnd::Attach(HWND window) {
    if (window == nullptr || m_hWnd != nullptr)
        return FALSE;
    InstallPreTranslate();
    std::lock_guard lock(g_permanentLock);
    if (g_permanent.count(window) != 0)
        return FALSE;
    g_permanent[window] = this;
    m_hWnd = window;
    t_temporary.erase(window);
    return TRUE;
}

// The window itself lives on; the map entry is removed only if it points to this object.
HWND CWnd::Detach() {
    HWND window = m_hWnd;
    if (window != nullptr) {
        std::lock_guard lock(g_permanentLock);
        auto found = g_permanent.find(window);
        if (found != g_permanent.end() && found->second == this)
            g_permanent.erase(found);
    }
    m_hWnd = nullptr;
    return window;
}

void CWnd::SetSuperProcedure(WNDPROC procedure) {
    m_pfnSuper = procedure;
}

BOOL CWnd::SubclassWindow(HWND window) {
    // Attach runs first, so a window that already has a permanent object is refused before its
    // procedure is touched.
    if (!IsWindow(window) || !Attach(window))
        return FALSE;
    PreSubclassWindow();
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    if (previous != AfxWndProc)
        m_pfnSuper = previous;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (parent == nullptr)
        return FALSE;
    HWND item = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return item != nullptr && SubclassWindow(item);
}

// The old procedure is put back only when one was saved; the object then detaches and answers the
// handle.
HWND CWnd::UnsubclassWindow() {
    if (m_hWnd == nullptr)
        return nullptr;
    if (m_pfnSuper != nullptr)
        SetWindowLongA(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void*) {
    // WS_CHILD is always added.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, LPVOID param) {
    // A RECT of (10,20,110,70) becomes x 10, y 20, width 100, height 50.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    parent != nullptr ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    // The initialiser follows CREATESTRUCTA's field order, which puts height before width and y
    // before x.
    CREATESTRUCTA create{param, AfxGetInstanceHandle(),   idOrMenu,   parent,    height, width, y,
                         x,     static_cast<LONG>(style), windowName, className, exStyle};
    // A refusal calls PostNcDestroy as a destroyed window would, and nothing is created.
    if (!PreCreateWindow(create)) {
        PostNcDestroy();
        return FALSE;
    }
    // A null class, whether given or left null by PreCreateWindow, gets the default class.
    if (create.lpszClass == nullptr)
        create.lpszClass = DefaultClassName();
    AfxHookWindowCreate(this);
    HWND window =
        CreateWindowExA(create.dwExStyle, create.lpszClass, create.lpszName,
                        static_cast<DWORD>(create.style), create.x, create.y, create.cx, create.cy,
                        create.hwndParent, create.hMenu, create.hInstance, create.lpCreateParams);
    // A creation that failed before the window existed leaves the hook unused.
    vsp::ui::SetCreationHook(nullptr, nullptr);
    return window != nullptr ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTA&) {
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// OnWndMsg decides first; DefWindowProc runs only for messages it did not handle.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed window passes messages on to the procedure it had before.
    if (m_pfnSuper != nullptr)
        return CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Replays the message that AfxWndProc stored for this thread, so it means something only while
    // a handler called from AfxWndProc is running.
    const MSG& current = AfxGetThreadState()->m_lastSentMsg;
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

BOOL CWnd::ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    CWnd* object = FromHandlePermanent(child);
    // Nothing is reflected to a child without a permanent object, nor back to this object itself.
    if (object == nullptr || object == this)
        return FALSE;
    return object->OnChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    // saveAndValidate TRUE moves control values into members, FALSE moves them the other way. Only
    // CUserException is caught, as failed validation; other exceptions pass to the caller.
    CDataExchange exchange(this, saveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

int CWnd::RunModalLoop() {
    // The answer is whatever EndModalLoop or the window's handlers last stored in m_modalResult.
    vsp::ui::RunModalLoop(m_hWnd, [this] { return ContinueModal() != FALSE; });
    return m_modalResult;
}

INT_PTR CWnd::DoModalOver(CWnd* parentWindow, int initialResult,
                          const std::function<bool(HWND owner)>& create,
                          const std::function<void()>& run) {
    HWND parent = parentWindow != nullptr ? parentWindow->m_hWnd : nullptr;
    // Without a given parent the main window is used, unless it is this window or no longer
    // exists.
    if (parent == nullptr) {
        CWnd* main = AfxGetMainWnd();
        if (main != nullptr && main != this && ::IsWindow(main->m_hWnd))
            parent = main->m_hWnd;
    }
    // The parent is re-enabled only if this call disabled it, so a parent that was already
    // disabled stays disabled.
    bool enableParent = parent != nullptr && ::IsWindowEnabled(parent);
    if (enableParent)
        ::EnableWindow(parent, FALSE);
    m_continueModal = true;
    m_modalResult = initialResult;
    // A failed creation returns -1 with the modal flag cleared and the parent restored.
    if (!create(parent)) {
        m_continueModal = false;
        if (enableParent)
            ::EnableWindow(parent, TRUE);
        return -1;
    }
    run();
    // The window is hidden before the parent is re-enabled and activated, and the parent is
    // enabled before SetActiveWindow so it can take the activation.
    if (m_hWnd != nullptr)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (enableParent)
        ::EnableWindow(parent, TRUE);
    if (parent != nullptr && ::IsWindow(parent))
        ::SetActiveWindow(parent);
    DestroyWindow();
    return m_modalResult;
}

// Repeated calls only update the result; WM_NULL is posted once, to wake a loop waiting for a
// message so it checks ContinueModal again.
void CWnd::EndModalLoop(int result) {
    m_modalResult = result;
    if (m_continueModal) {
        m_continueModal = false;
        PostMessage(WM_NULL);
    }
}

CWnd* CWnd::GetTopLevelParent() const {
    HWND top = m_hWnd;
    // A window without WS_CHILD is its own top-level parent; the answer may be a temporary
    // wrapper, and it is null when there is no window.
    while (top != nullptr && (::GetWindowLongA(top, GWL_STYLE) & WS_CHILD) != 0)
        top = ::GetParent(top);
    return FromHandle(top);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetStyle();
    // For style WS_VISIBLE | WS_BORDER, removing WS_BORDER and adding 0 gives WS_VISIBLE. An
    // unchanged style returns FALSE and skips SetWindowPos; nonzero flags, such as
    // SWP_FRAMECHANGED, make the frame follow the new style.
    DWORD updated = (style & ~remove) | add;
    if (style == updated)
        return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(updated));
    if (flags != 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetExStyle();
    // Same rules as ModifyStyle, on the extended style.
    DWORD updated = (style & ~remove) | add;
    if (style == updated)
        return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(updated));
    if (flags != 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

void CWnd::GetWindowText(CString& text) const {
    // The count includes the terminator, so up to length characters are copied; ReleaseBuffer then
    // sets the string's real length.
    int length = GetWindowTextLength();
    ::GetWindowTextA(m_hWnd, text.GetBuffer(length), length + 1);
    text.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    // A missing item empties text and answers 0.
    if (item == nullptr) {
        text.Empty();
        return 0;
    }
    int length = ::GetWindowTextLengthA(item);
    ::GetWindowTextA(item, text.GetBuffer(length), length + 1);
    text.ReleaseBuffer();
    return text.GetLength();
}

void CWnd::ClientToScreen(LPRECT rect) const {
    // Both corners are mapped in one call: with the client origin at screen (100,50), (0,0,10,10)
    // becomes (100,50,110,60).
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    ::MapWindowPoints(m_hWnd, nullptr, corners, 2);
    *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void CWnd::ScreenToClient(LPRECT rect) const {
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    ::MapWindowPoints(nullptr, m_hWnd, corners, 2);
    *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr, x, y,
                          width, height, flags);
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font != nullptr ? font->m_hObject : nullptr),
                redraw);
}

CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}

BOOL CWnd::GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask) {
    // cbSize and fMask are filled here, so the caller only supplies the structure.
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, bar, info);
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    // big set to TRUE sets the large icon and FALSE the small one; the answer is the icon set
    // before.
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    CWinApp* app = AfxGetApp();
    // A null caption becomes the application's name, or an empty string when there is no
    // application object.
    if (caption == nullptr)
        caption = app != nullptr ? static_cast<LPCSTR>(app->m_pszAppName) : "";
    return ::MessageBoxA(m_hWnd, text, caption, type);
}

void CWnd::CenterWindow(CWnd* alternate) {
    // The area is the alternate window, else the parent, else the screen: a 400 by 300 window on a
    // 1920 by 1080 screen goes to (760,390). A child's position is then converted to its parent's
    // client coordinates.
    CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    HWND owner = alternate != nullptr ? alternate->m_hWnd : ::GetParent(m_hWnd);
    if (owner != nullptr)
        ::GetWindowRect(owner, &area);
    CRect own;
    GetWindowRect(&own);
    int x = area.left + (area.Width() - own.Width()) / 2;
    int y = area.top + (area.Height() - own.Height()) / 2;
    if ((GetStyle() & WS_CHILD) != 0) {
        POINT point{x, y};
        ::ScreenToClient(::GetParent(m_hWnd), &point);
        x = point.x;
        y = point.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
