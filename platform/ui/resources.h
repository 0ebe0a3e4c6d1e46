#pragma once
// Resources of modules: dialog templates written as C++ tables, string tables, icons, cursors,
// bitmaps and version information, registered by the module that owns them (normally when it
// is loaded) and found through the module's instance handle as the platform's loaders do.
// The system icons (IDI_*) and cursors (IDC_*) exist without registration.

#include "platform/ui/user_types.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vsp::ui {

// One control of a dialog template. Coordinates are dialog units; the style gets WS_CHILD
// from the dialog manager. As in a compiled template, a control is shown only when its style
// holds WS_VISIBLE.
struct DialogItemTemplate {
    std::string windowClass; // "BUTTON", "EDIT", "STATIC", "COLOREDIT", ...
    std::string text;
    int id = IDC_STATIC;
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<DialogItemTemplate> items;
    DWORD exStyle = 0;
    std::string fontName = "MS Shell Dlg";
    int pointSize = 8;
    std::string windowClass; // empty: the dialog class "#32770"
};

// The instance handle of the program itself (GetModuleHandle(NULL)); the class library's
// resource handle unless a module sets its own.
HINSTANCE ApplicationInstance();

void AddDialog(HINSTANCE module, DialogTemplate dialog);
void AddStrings(HINSTANCE module, std::initializer_list<std::pair<UINT, const char*>> strings);
void AddString(HINSTANCE module, UINT id, std::string text);
// Icons, cursors and bitmaps are known by a name that drawing records show.
void AddIcon(HINSTANCE module, UINT id, std::string name);
void AddCursor(HINSTANCE module, UINT id, std::string name);
void AddBitmap(HINSTANCE module, UINT id, std::string name, int width, int height);
// The version strings of a file (found by its name without folder, without case), with its
// first translation (language in the high word, code page in the low word).
void SetVersionInfo(std::string fileName, DWORD translation,
                    std::map<std::string, std::string> strings);

// A bitmap of the size of a picture (BMP, GIF, PNG or JPEG data), named for drawing records;
// null when the data are none of these.
HBITMAP CreatePictureBitmap(const BYTE* data, size_t size, const std::string& name);

// The template of a dialog resource, or null.
const DialogTemplate* FindDialogTemplate(HINSTANCE module, LPCSTR name);
// The name an icon or cursor handle stands for ("IDI_HAND", "IDC_ARROW", a resource's name).
std::string IconName(HICON icon);

} // namespace vsp::ui

// The system icons and cursors.
inline LPCSTR const IDI_APPLICATION = MAKEINTRESOURCEA(32512);
inline LPCSTR const IDI_HAND = MAKEINTRESOURCEA(32513);
inline LPCSTR const IDI_ERROR = IDI_HAND;
inline LPCSTR const IDI_QUESTION = MAKEINTRESOURCEA(32514);
inline LPCSTR const IDI_EXCLAMATION = MAKEINTRESOURCEA(32515);
inline LPCSTR const IDI_WARNING = IDI_EXCLAMATION;
inline LPCSTR const IDI_ASTERISK = MAKEINTRESOURCEA(32516);
inline LPCSTR const IDI_INFORMATION = IDI_ASTERISK;
inline LPCSTR const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline LPCSTR const IDC_IBEAM = MAKEINTRESOURCEA(32513);
inline LPCSTR const IDC_WAIT = MAKEINTRESOURCEA(32514);
inline LPCSTR const IDC_CROSS = MAKEINTRESOURCEA(32515);
inline LPCSTR const IDC_UPARROW = MAKEINTRESOURCEA(32516);
inline LPCSTR const IDC_SIZEWE = MAKEINTRESOURCEA(32644);
inline LPCSTR const IDC_SIZENS = MAKEINTRESOURCEA(32645);
inline LPCSTR const IDC_NO = MAKEINTRESOURCEA(32648);
inline LPCSTR const IDC_HAND = MAKEINTRESOURCEA(32649);

constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_SHARED = 0x8000;

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
HICON LoadIconA(HINSTANCE module, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name);
HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name);
HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int width, int height, UINT flags);
HICON CopyIcon(HICON icon);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
// NULL: the program; otherwise a module the module layer loaded, by its file name.
HMODULE GetModuleHandleA(LPCSTR moduleName);
// The file of the program (NULL or the program's instance) or of a loaded module.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);

inline int LoadString(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    return LoadStringA(module, id, buffer, size);
}
inline HICON LoadIcon(HINSTANCE module, LPCSTR name) {
    return LoadIconA(module, name);
}
inline HCURSOR LoadCursor(HINSTANCE module, LPCSTR name) {
    return LoadCursorA(module, name);
}
