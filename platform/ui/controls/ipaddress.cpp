// The IP address control: four number fields of at most three digits each. A field moves the
// focus on when its third digit is typed or "." is typed in it; a value above 255 becomes 255.
// Every change is passed to the parent as EN_CHANGE.

#include "platform/ui/controls/control_support.h"
#include "platform/ui/shell.h"

#include <array>
#include <cstdlib>
#include <string>

namespace vsp::ui {

namespace {

constexpr int kFields = 4;
// The window property under which each field keeps the edit procedure it replaced.
constexpr char kFieldProcedure[] = "vsp.ipaddress.procedure";

// fields are in address order; font is used for the dots and returned by WM_GETFONT; updating is
// set while the control writes field texts itself, so that FieldChanged ignores those changes.
struct IpAddressState : ControlState {
    std::array<HWND, kFields> fields{};
    HFONT font = nullptr;
    bool updating = false;
};

// -1 for a window that is not one of the fields.
int FieldIndex(const IpAddressState& state, HWND field) {
    for (int i = 0; i < kFields; ++i)
        if (state.fields[static_cast<size_t>(i)] == field)
            return i;
    return -1;
}

// Out-of-range indexes are ignored, so IPM_SETFOCUS with a bad index does nothing; the whole text
// is selected so that typing replaces it.
void FocusField(const IpAddressState& state, int index) {
    if (index < 0 || index >= kFields)
        return;
    HWND field = state.fields[static_cast<size_t>(index)];
    SetFocus(field);
    SendMessageA(field, EM_SETSEL, 0, -1);
}

// A field's procedure: "." moves to the next field.
LRESULT FieldProcedure(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
    // Read before anything else, so the call at the end still reaches the replaced procedure after
    // WM_NCDESTROY removes the property.
    auto original = reinterpret_cast<WNDPROC>(GetPropA(field, kFieldProcedure));
    // The "." is swallowed in every case and never reaches the edit; the focus moves on only from
    // a non-empty field that is not the last.
    if (message == WM_CHAR && wParam == '.') {
        HWND control = GetParent(field);
        if (IpAddressState* state = GetControlState<IpAddressState>(control)) {
            int index = FieldIndex(*state, field);
            if (index + 1 < kFields && !TextOf(field).empty())
                FocusField(*state, index + 1);
        }
        return 0;
    }
    if (message == WM_NCDESTROY)
        RemovePropA(field, kFieldProcedure);
    return CallWindowProcA(original, field, message, wParam, lParam);
}

// atoi gives 0 for blank text, so blank is what tells a blank field apart from one holding "0".
int FieldValue(HWND field, bool* blank) {
    std::string text = TextOf(field);
    *blank = text.empty();
    return std::atoi(text.c_str());
}

void Layout(HWND window, IpAddressState& state) {
    RECT client{};
    GetClientRect(window, &client);
    // Each field gets a quarter of the width: with a client 120 wide the pitch is 30, and fields
    // start at 2, 32, 62 and 92, each 24 wide, leaving gaps for the dots that Paint draws.
    int pitch = client.right / kFields;
    for (int i = 0; i < kFields; ++i)
        MoveWindow(state.fields[static_cast<size_t>(i)], i * pitch + 2, 1, std::max(pitch - 6, 0),
                   std::max<int>(client.bottom - 2, 0), TRUE);
}

// The fields, each an edit control whose procedure the control's own replaces.
void CreateFields(HWND window, IpAddressState& state) {
    for (int i = 0; i < kFields; ++i) {
        HWND field = CreateWindowExA(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE | ES_NUMBER | ES_CENTER,
                                     0, 0, 0, 0, window, nullptr, nullptr, nullptr);
        // Three characters are the most a byte needs; values above 255 can still be typed and are
        // caught by FieldChanged.
        SendMessageA(field, EM_LIMITTEXT, 3, 0);
        // SetWindowLongA returns the edit's procedure, which FieldProcedure later fetches from
        // this property to pass on the messages it doesn't handle.
        SetPropA(field, kFieldProcedure,
                 reinterpret_cast<HANDLE>(SetWindowLongA(
                     field, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FieldProcedure))));
        state.fields[static_cast<size_t>(i)] = field;
    }
    Layout(window, state);
}

void Paint(HWND window, const IpAddressState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    // The background follows the enabled state, which is why WM_ENABLE invalidates the window.
    FillRect(dc, &client, GetSysColorBrush(IsWindowEnabled(window) ? COLOR_WINDOW : COLOR_BTNFACE));
    SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    int pitch = client.right / kFields;
    // A dot sits 3 pixels left of each field boundary after the first: with pitch 30 the dots are
    // at x 27, 57 and 87, in the gaps between fields.
    for (int i = 1; i < kFields; ++i)
        TextOutA(dc, i * pitch - 3, 1, ".", 1);
    EndPaint(window, &paint);
}

// The address: the first field holds the most significant byte.

// Sets the fields' texts without taking their changes for the user's, and reports one change.
void SetFields(HWND window, IpAddressState& state, const std::array<std::string, kFields>& texts) {
    // The guard around the writes matters because each SetWindowTextA can raise an EN_CHANGE that
    // FieldChanged would otherwise clamp, advance the focus on and forward.
    state.updating = true;
    for (int i = 0; i < kFields; ++i)
        SetWindowTextA(state.fields[static_cast<size_t>(i)], texts[static_cast<size_t>(i)].c_str());
    state.updating = false;
    CommandParent(window, EN_CHANGE);
}

LRESULT SetAddress(HWND window, IpAddressState& state, DWORD address) {
    std::array<std::string, kFields> texts;
    for (int i = 0; i < kFields; ++i)
        texts[static_cast<size_t>(i)] = std::to_string((address >> (8 * (3 - i))) & 0xFF);
    SetFields(window, state, texts);
    return TRUE;
}

// The number of fields that are not blank; a blank field counts as 0.
LRESULT GetAddress(const IpAddressState& state, DWORD* address) {
    DWORD value = 0;
    int filled = 0;
    for (int i = 0; i < kFields; ++i) {
        bool blank = false;
        int field = FieldValue(state.fields[static_cast<size_t>(i)], &blank);
        if (!blank)
            ++filled;
        // Masking keeps each field within its own byte; a blank field contributes 0.
        value |= static_cast<DWORD>(field & 0xFF) << (8 * (3 - i));
    }
    if (address != nullptr)
        *address = value;
    return filled;
}

std::optional<LRESULT> AddressMessage(HWND window, IpAddressState& state, UINT message,
                                      WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case IPM_SETADDRESS:
        return SetAddress(window, state, static_cast<DWORD>(lParam));
    case IPM_GETADDRESS:
        return GetAddress(state, reinterpret_cast<DWORD*>(lParam));
    case IPM_CLEARADDRESS:
        // An empty array holds four empty strings, so every field is blanked and one EN_CHANGE is
        // sent.
        SetFields(window, state, {});
        return 0;
    // The control is blank only when all four fields are empty.
    case IPM_ISBLANK:
        for (HWND field : state.fields)
            if (!TextOf(field).empty())
                return FALSE;
        return TRUE;
    case IPM_SETFOCUS:
        FocusField(state, static_cast<int>(wParam));
        return 0;
    default:
        return std::nullopt;
    }
}

// A field's change: a value above 255 becomes 255, a third digit moves the focus on.
LRESULT FieldChanged(HWND window, IpAddressState& state, HWND field, WORD notice) {
    int index = FieldIndex(state, field);
    // Handles only EN_CHANGE from one of the four fields, and only while the control isn't writing
    // texts itself.
    if (index < 0 || notice != EN_CHANGE || state.updating)
        return 0;
    std::string text = TextOf(field);
    if (std::atoi(text.c_str()) > 255) {
        MessageBeep(0);
        // Writing "255" raises another change; updating keeps that change from being handled
        // again, and the caret goes after the third digit.
        state.updating = true;
        SetWindowTextA(field, "255");
        SendMessageA(field, EM_SETSEL, 3, 3);
        state.updating = false;
    } else if (text.size() == 3 && GetFocus() == field && index + 1 < kFields) {
        FocusField(state, index + 1);
    }
    // The change is reported both after clamping and after a plain edit.
    CommandParent(window, EN_CHANGE);
    return 0;
}

// The window: its fields, their notifications, focus, enabling, font and painting.
std::optional<LRESULT> WindowMessage(HWND window, IpAddressState& state, UINT message,
                                     WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        CreateFields(window, state);
        return 0;
    case WM_SIZE:
        Layout(window, state);
        return 0;
    case WM_COMMAND:
        return FieldChanged(window, state, reinterpret_cast<HWND>(lParam), HIWORD(wParam));
    case WM_SETFOCUS:
        // Focus given to the control goes on to the first field.
        FocusField(state, 0);
        return 0;
    case WM_ENABLE:
        for (HWND field : state.fields)
            EnableWindow(field, wParam != 0);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_SETFONT:
        // The font is kept for the dots and for WM_GETFONT, and is passed on to every field.
        state.font = reinterpret_cast<HFONT>(wParam);
        for (HWND field : state.fields)
            SendMessageA(field, WM_SETFONT, wParam, lParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state.font);
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_PAINT:
        Paint(window, state);
        return 0;
    default:
        return std::nullopt;
    }
}

// Each group returns nullopt for the messages it leaves alone.
constexpr std::array<MessageGroup<IpAddressState>, 2> kMessageGroups = {AddressMessage,
                                                                        WindowMessage};

} // namespace

LRESULT IpAddressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without state, the message goes to DefWindowProcA unchanged.
    IpAddressState* state = StateFor<IpAddressState>(window, message);
    if (state == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    // A message that no group answers also falls through to DefWindowProcA.
    if (std::optional<LRESULT> answer =
            AnswerByGroup(kMessageGroups, window, *state, message, wParam, lParam))
        return *answer;
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace vsp::ui
