// Window classes: registration by name (compared without case) or atom, and lookup.

#include "platform/ui/window_class.h"

#include "platform/ui/window.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace vsp::ui {

namespace {

// Any thread registers and looks up classes; the mutex guards the map.
std::mutex g_classLock;
// Keys are folded names. Values are shared, so a class record can outlive its map entry while
// windows still hold it.
std::map<std::string, std::shared_ptr<WindowClassRecord>> g_classes;
// Each successful registration takes the next atom, and atoms of removed classes are not reused.
ATOM g_nextAtom = 0xC000;

// Lowercases byte by byte, so "Button" and "BUTTON" both give "button". The cast to unsigned char
// keeps tolower in its defined range.
std::string Folded(std::string_view name) {
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

} // namespace

std::shared_ptr<WindowClassRecord> FindWindowClass(LPCSTR name) {
    if (name == nullptr)
        return nullptr;
    std::lock_guard lock(g_classLock);
    // A name whose value passes IS_INTRESOURCE is an atom and is matched by a linear scan. Any
    // other name is folded and looked up directly.
    if (IS_INTRESOURCE(name)) {
        auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (const auto& [key, record] : g_classes)
            if (record->atom == atom)
                return record;
        return nullptr;
    }
    auto found = g_classes.find(Folded(name));
    return found == g_classes.end() ? nullptr : found->second;
}

} // namespace vsp::ui

using namespace vsp::ui;

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    // The class name must be a string, not an atom, and a procedure is required.
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(windowClass->lpszClassName) || windowClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto record = std::make_shared<WindowClassRecord>();
    record->name = windowClass->lpszClassName;
    record->style = windowClass->style;
    record->procedure = windowClass->lpfnWndProc;
    // Negative extra byte counts are stored as 0.
    record->classExtra = std::max(windowClass->cbClsExtra, 0);
    record->windowExtra = std::max(windowClass->cbWndExtra, 0);
    record->instance = windowClass->hInstance;
    record->icon = windowClass->hIcon;
    record->cursor = windowClass->hCursor;
    record->background = windowClass->hbrBackground;
    // A menu given as a resource id is not kept; only string names are.
    if (windowClass->lpszMenuName != nullptr && !IS_INTRESOURCE(windowClass->lpszMenuName))
        record->menuName = windowClass->lpszMenuName;
    // The duplicate check and atom allocation share one lock, so a failed registration uses no
    // atom.
    std::lock_guard lock(g_classLock);
    std::string key = Folded(record->name);
    if (g_classes.count(key) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    record->atom = g_nextAtom++;
    ATOM atom = record->atom;
    g_classes.emplace(key, std::move(record));
    return atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    // The instance argument is ignored. Erasing by the record's own folded name lets an atom
    // argument remove the class too.
    auto record = FindWindowClass(className);
    if (!record) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    std::lock_guard lock(g_classLock);
    g_classes.erase(Folded(record->name));
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* windowClass) {
    // System classes are ensured, so they can be queried before any window exists.
    EnsureSystemClasses();
    auto record = FindWindowClass(className);
    if (!record || windowClass == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    std::lock_guard lock(UserLock());
    // The strings stay valid: the record is never changed and lives as long as the class.
    *windowClass = WNDCLASSA{record->style,       record->procedure,  record->classExtra,
                             record->windowExtra, record->instance,   record->icon,
                             record->cursor,      record->background, nullptr,
                             record->name.c_str()};
    return TRUE;
}

ULONG_PTR GetClassLongA(HWND window, int index) {
    // Reads the live shared record, so changes made through SetClassLongA on any window of the
    // class show on every window of that class.
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return 0;
    const WindowClassRecord& windowClass = *record->windowClass;
    switch (index) {
    case GCL_STYLE:
        return windowClass.style;
    case GCL_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(windowClass.procedure);
    case GCL_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(windowClass.cursor);
    case GCL_HICON:
        return reinterpret_cast<ULONG_PTR>(windowClass.icon);
    case GCL_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(windowClass.background);
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

// Returns the previous value. GCL_WNDPROC is not settable here and reports ERROR_INVALID_INDEX. An
// unknown window returns 0 without setting an error.
ULONG_PTR SetClassLongA(HWND window, int index, LONG_PTR value) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return 0;
    WindowClassRecord& windowClass = *record->windowClass;
    ULONG_PTR previous = 0;
    switch (index) {
    case GCL_STYLE:
        previous = windowClass.style;
        windowClass.style = static_cast<UINT>(value);
        return previous;
    case GCL_HCURSOR:
        previous = reinterpret_cast<ULONG_PTR>(windowClass.cursor);
        windowClass.cursor = reinterpret_cast<HCURSOR>(value);
        return previous;
    case GCL_HICON:
        previous = reinterpret_cast<ULONG_PTR>(windowClass.icon);
        windowClass.icon = reinterpret_cast<HICON>(value);
        return previous;
    case GCL_HBRBACKGROUND:
        previous = reinterpret_cast<ULONG_PTR>(windowClass.background);
        windowClass.background = reinterpret_cast<HBRUSH>(value);
        return previous;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}
