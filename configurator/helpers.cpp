// The shared helpers.

#include "configurator/helpers.h"

#include "platform/com/class_factory.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win32/file.h"
#include "platform/win32/format_message.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/version.h"
#include "platform/win32/winsock.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

using namespace vsp::vcl;

namespace {

// The tooltip window the last CreateBalloonTip made, and the record its tools are made from.
HWND g_tooltip = nullptr;
// Shared by every tool: CreateBalloonTip resets it, and AddBalloonTool fills in window, rect and
// text before each add.
TOOLINFOA g_tool{};

// The list-selection dialog, laid out in dialog units of its font.
class TSelectForm : public TForm {
public:
    // Sizes are dialog units scaled by DialogUnit, plus a few fixed pixels; the list's height
    // takes 120 extra pixels for its drop-down part.
    TSelectForm(TComponent* owner, const std::string& caption, const std::string& prompt,
                const std::vector<std::string>& items, const std::string& current)
        : TForm(owner, "TSelectForm") {
        BorderStyle = TBorderStyle::bsDialog;
        Position = TPosition::poScreenCenter;
        SetCaption(caption);
        SIZE unit = DialogUnit();
        auto x = [&](int units) { return units * unit.cx; };
        auto y = [&](int units) { return units * unit.cy; };
        auto* label = new TLabel(this);
        label->SetName("lblPrompt");
        label->WordWrap = true;
        label->SetCaption(prompt);
        label->SetBounds(x(8), y(8), x(164), y(10));
        label->SetParent(this);
        list = new TComboBox(this);
        list->SetName("cbxItems");
        list->SetBounds(x(8), y(20), x(164), y(12) + 120);
        list->SetItems(items);
        // The list starts on the first item equal to current; with none equal, nothing is selected
        // (index -1).
        auto found = std::find(items.begin(), items.end(), current);
        list->SetItemIndex(found != items.end() ? static_cast<int>(found - items.begin()) : -1);
        list->SetParent(this);
        // The buttons sit 15 pixels below the list's closed height: with a unit of 6 by 13 that is
        // 260 + 156 + 15 = 431.
        int buttonTop = y(20) + y(12) + 15;
        auto* ok = new TButton(this);
        ok->SetName("btnOk");
        ok->SetCaption("OK");
        ok->SetDefault(true);
        ok->ModalResult = mrOk;
        ok->SetBounds(x(38), buttonTop, x(50), y(14));
        ok->SetParent(this);
        auto* cancel = new TButton(this);
        cancel->SetName("btnCancelar");
        cancel->SetCaption("Cancelar");
        cancel->Cancel = true;
        cancel->ModalResult = mrCancel;
        cancel->SetBounds(x(92), buttonTop, x(50), y(14));
        cancel->SetParent(this);
        SetClientSize(x(180), buttonTop + y(14) + y(6));
        ActiveControl = list;
    }

    TComboBox* list;

private:
    // Horizontal unit: the average width of the 52 letters / 4; vertical: their height / 8.
    static SIZE DialogUnit() {
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        HDC dc = GetDC(nullptr);
        // Measured in the default GUI font, not the form's own; the previous font is put back
        // before the screen DC is released.
        HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SIZE extent{};
        GetTextExtentPoint32A(dc, kLetters, 52, &extent);
        SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
        // Integer division truncates and each unit is floored at 1: an extent of 312 by 13 gives
        // 312/52/4 = 1 and 13/8 = 1.
        return SIZE{std::max<LONG>(1, (extent.cx / 52) / 4), std::max<LONG>(1, extent.cy / 8)};
    }
};

} // namespace

int ShowMsg(const std::string& text, int kind) {
    std::string shown;
    // The `!` that opens a run of three is already copied, so appending "!!\r" and skipping two
    // turns "Ok!!!x" into "Ok!!!\rx".
    for (size_t i = 0; i < text.size(); ++i) {
        shown += text[i];
        if (text[i] == '.' || text[i] == ',')
            shown += '\r';
        else if (text.compare(i, 3, "!!!") == 0) {
            shown += "!!\r";
            i += 2;
        }
    }
    // Kind 0 and any unlisted value keep the information box with its single OK button.
    UINT style = MB_ICONINFORMATION;
    if (kind == 1)
        style = MB_YESNO | MB_ICONINFORMATION;
    else if (kind == 2)
        style = MB_ICONWARNING;
    else if (kind == 3)
        style = MB_ICONERROR;
    // Without an application object the title is empty; the box is owned by the active window so
    // it stays in front of it.
    std::string title = Application != nullptr ? Application->Title : std::string();
    return MessageBoxA(GetActiveWindow(), shown.c_str(), title.c_str(), style);
}

std::string SelectFromList(const std::string& caption, const std::string& prompt,
                           const std::vector<std::string>& items, const std::string& current) {
    // The form is deleted on both paths, the rethrow included, so an exception out of ShowModal
    // does not leak it.
    auto* form = Create<TSelectForm>(Application, caption, prompt, items, current);
    std::string chosen;
    try {
        if (form->ShowModal() == mrOk)
            chosen = form->list->SelectedText();
    } catch (...) {
        delete form;
        throw;
    }
    delete form;
    return chosen;
}

// Only the build number is compared; two builds share code 4, codes 6 and 10 to 15 never come
// back, and an unlisted build gives 0.
int WindowsVersionCodeOfBuild(DWORD build) {
    switch (build) {
    case 950:
        return 1;
    case 1111:
        return 2;
    case 1212:
        return 3;
    case 1998:
    case 0x040A08AE:
        return 4;
    case 2222:
        return 5;
    case 3000:
        return 7;
    case 1381:
        return 8;
    case 2195:
        return 9;
    case 2600:
        return 16;
    case 3790:
        return 17;
    default:
        return 0;
    }
}

namespace {

std::optional<OSVERSIONINFOA> SystemVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return std::nullopt;
    return info;
}

} // namespace

int GetWindowsVersionCode() {
    std::optional<OSVERSIONINFOA> version = SystemVersion();
    return version ? WindowsVersionCodeOfBuild(version->dwBuildNumber) : 0;
}

bool IsNtPlatform() {
    std::optional<OSVERSIONINFOA> version = SystemVersion();
    return version && version->dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// A negative width counts as 0 and gives an empty text; PadStr("42", '0', 5, true) is "00042",
// PadStr("123456", ' ', 4, true) is "3456".
std::string PadStr(const std::string& text, char fill, int width, bool left) {
    size_t wanted = static_cast<size_t>(std::max(width, 0));
    if (text.size() >= wanted)
        return left ? text.substr(text.size() - wanted) : text.substr(0, wanted);
    std::string padding(wanted - text.size(), fill);
    return left ? padding + text : text + padding;
}

// Blanks are dropped everywhere first, so "192. 168 .1.1" passes.
bool IsValidIp(const std::string& text) {
    std::string address;
    for (char c : text)
        if (c != ' ')
            address += c;
    int parts = 0;
    bool allZero = true;
    size_t start = 0;
    for (;;) {
        // A leading, trailing or doubled dot yields an empty part and fails: "1..2.3" fails at its
        // second part.
        size_t end = address.find('.', start);
        std::string part =
            address.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; }))
            return false;
        // At most three digits, so stoi stays within int; leading zeros pass, "010" reads as 10.
        int value = std::stoi(part);
        if (value > 255)
            return false;
        allZero = allZero && value == 0;
        ++parts;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts == 4 && !allZero;
}

bool IsValidNewIp(const std::string& text) {
    return IsValidIp(text);
}

// Each call makes a new tooltip window and replaces g_tooltip, so later tools go to the newest
// one; topmost so its balloons show above other windows.
void CreateBalloonTip(HWND window) {
    g_tooltip =
        CreateWindowExA(0, "Tooltips_Class32", nullptr, WS_POPUP | TTS_BALLOON | TTS_ALWAYSTIP,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                        vsp::ui::ApplicationInstance(), nullptr);
    if (g_tooltip != nullptr)
        SetWindowPos(g_tooltip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    g_tool = TOOLINFOA{};
    // The first version's record size, without the later fields; TTF_SUBCLASS lets the tooltip
    // watch the tool's mouse messages itself.
    g_tool.cbSize = TTTOOLINFOA_V1_SIZE;
    g_tool.uFlags = TTF_SUBCLASS;
    g_tool.hinst = vsp::ui::ApplicationInstance();
}

// Does nothing, silently, without a tooltip window or when the window is gone or gives no client
// rect.
void AddBalloonTool(HWND window, int icon, const std::string& title, const std::string& text) {
    RECT client{};
    if (g_tooltip == nullptr || window == nullptr || !IsWindow(window) ||
        !GetClientRect(window, &client))
        return;
    g_tool.hwnd = window;
    g_tool.rect = client;
    std::string toolText = text;
    g_tool.lpszText = toolText.data();
    SendMessageA(g_tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&g_tool));
    std::string shortTitle = title.substr(0, 255);
    SendMessageA(g_tooltip, TTM_SETTITLEA, icon >= 0 && icon <= 3 ? static_cast<WPARAM>(icon) : 0,
                 reinterpret_cast<LPARAM>(shortTitle.c_str()));
    g_tool.lpszText = nullptr;
}

bool PortExists(const std::string& name) {
    std::string path = "\\\\.\\" + name;
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port != INVALID_HANDLE_VALUE) {
        CloseHandle(port);
        return true;
    }
    // Any other failure, such as the port being held open elsewhere (share mode 0 asks for it
    // alone), still counts as existing.
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

std::string LocalIp() {
    char name[256] = {};
    // The socket layer's form takes an int length; with a size_t the C library's would be
    // chosen, which names the host computer rather than this one.
    if (gethostname(name, static_cast<int>(sizeof(name))) != 0)
        return std::string();
    hostent* host = gethostbyname(name);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
        return std::string();
    // The last of the host's addresses is taken, not the first.
    char** last = host->h_addr_list;
    while (last[1] != nullptr)
        ++last;
    in_addr address{};
    address.s_addr = reinterpret_cast<in_addr*>(*last)->s_addr;
    return inet_ntoa(address);
}

bool RegisterComServer(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr)
        return false;
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
    // The module is freed whatever the outcome; a missing entry point counts as a refusal.
    bool registered = registerServer != nullptr && SUCCEEDED(registerServer());
    FreeLibrary(module);
    return registered;
}

std::string FailureText(HRESULT code) {
    char number[16];
    // The code as eight upper-case hex digits: 0x80004005 gives "80004005".
    std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(code));
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string words(text, length);
    // Trailing line breaks, blanks and dots are stripped so the code in brackets follows the words
    // directly.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
        words.pop_back();
    if (words.empty())
        words = "falha sem texto do sistema";
    return words + " (erro 0x" + number + ")";
}
