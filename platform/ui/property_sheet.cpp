// Property sheets: page handles, the sheet dialog with its tab control and buttons, page
// switching, Apply, OK and Cancel with the page notifications (prsht.h).

#include "platform/ui/prsht.h"

#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// A page handle: the caller's record copied, with the texts it points to.
struct PropertySheetPage {
    // The record is a raw allocation of at least sizeof(PROPSHEETPAGEA) bytes, freed with
    // ::operator delete in the destructor; copying is deleted because a copy would free the same
    // record twice and keep pointers into the other object's strings.
    PROPSHEETPAGEA* record = nullptr; // max(dwSize, sizeof(PROPSHEETPAGEA)) bytes
    // When the caller's template name or title is a string, record->pszTemplate and
    // record->pszTitle are pointed at these members, so they must live exactly as long as the
    // record.
    std::string templateName;
    std::string title;

    PropertySheetPage() = default;
    PropertySheetPage(const PropertySheetPage&) = delete;
    PropertySheetPage& operator=(const PropertySheetPage&) = delete;
    ~PropertySheetPage() { ::operator delete(record); }
};

namespace vsp::ui {

namespace {

// Property name under which the sheet window keeps its SheetState pointer; StateOf and
// IsPropertySheet read it, and WM_NCDESTROY removes it.
constexpr char kSheetProperty[] = "PropSheetInfo";
// These are dialog units; Initialise turns them into pixels for the sheet's font with one
// MapDialogRect call.
constexpr int kMargin = 4;        // dialog units around the tab control and the buttons
constexpr int kButtonWidth = 50;  // dialog units
constexpr int kButtonHeight = 14; // dialog units

// The sheet owns handle once the entry exists and releases it in DropPage, WM_DESTROY or
// CreateSheet; window stays null until CreatePage; changed is set by PSM_CHANGED and drives the
// Apply button.
struct PageEntry {
    HPROPSHEETPAGE handle = nullptr;
    HWND window = nullptr;
    bool changed = false;
};

// Per-sheet state; a modal sheet keeps it on PropertySheetA's stack, a modeless one on the heap
// with ownedByWindow set so WM_NCDESTROY deletes it.
struct SheetState {
    DWORD flags = 0;
    HINSTANCE instance = nullptr;
    PFNPROPSHEETCALLBACK callback = nullptr;
    std::vector<PageEntry> pages;
    // Index into pages of the page in front; -1 while no page is shown.
    int current = -1;
    int startPage = 0;
    std::string startTitle; // with PSH_USEPSTARTPAGE
    HWND tab = nullptr;
    RECT pageArea{};        // sheet client coordinates
    // Set only by End; the modal loop waits on ended, and endedWithOk together with applied picks
    // PropertySheetA's result.
    bool ended = false;
    bool endedWithOk = false;
    // Stays true after any successful Apply, so a sheet cancelled after Apply Now still returns a
    // nonzero result.
    bool applied = false;
    int restart = 0;        // ID_PSRESTARTWINDOWS or ID_PSREBOOTSYSTEM
    bool ownedByWindow = false;
};

// Null before WM_INITDIALOG stores the pointer and after WM_NCDESTROY removes it.
SheetState* StateOf(HWND sheet) {
    return static_cast<SheetState*>(GetPropA(sheet, kSheetProperty));
}

// The text of a string or of a string resource named by MAKEINTRESOURCE.
std::string ResourceText(HINSTANCE instance, LPCSTR text) {
    // A null text gives an empty string rather than a failure.
    if (text == nullptr)
        return std::string();
    if (!IS_INTRESOURCE(text))
        return text;
    // The buffer is zero-initialised so an unloaded string reads as empty; longer resource strings
    // are cut to 511 characters.
    char buffer[512] = {};
    LoadStringA(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), buffer, sizeof(buffer));
    return buffer;
}

// With PSP_DLGINDIRECT the caller's template is used as it is, otherwise it is looked up by
// instance and name; the result may be null, which callers treat as an unusable page.
const DialogTemplate* PageTemplate(const PROPSHEETPAGEA& record) {
    if ((record.dwFlags & PSP_DLGINDIRECT) != 0)
        return record.pResource;
    return FindDialogTemplate(record.hInstance, record.pszTemplate);
}

// The title comes from pszTitle under PSP_USETITLE, else from the template's caption, else it is
// empty.
std::string PageTitle(const PROPSHEETPAGEA& record) {
    if ((record.dwFlags & PSP_USETITLE) != 0)
        return ResourceText(record.hInstance, record.pszTitle);
    const DialogTemplate* found = PageTemplate(record);
    return found != nullptr ? found->caption : std::string();
}

// A null page never matches, so entries whose window is not yet created cannot be found through a
// null window.
int IndexOfWindow(const SheetState& state, HWND page) {
    for (size_t i = 0; i < state.pages.size(); ++i)
        if (state.pages[i].window == page && page != nullptr)
            return static_cast<int>(i);
    return -1;
}

// The first entry holding the handle wins.
int IndexOfHandle(const SheetState& state, HPROPSHEETPAGE handle) {
    for (size_t i = 0; i < state.pages.size(); ++i)
        if (state.pages[i].handle == handle)
            return static_cast<int>(i);
    return -1;
}

// Sends a page notification with the sheet as sender; the page's answer.
LRESULT Notify(HWND sheet, HWND page, UINT code, LPARAM lParam = 0) {
    // A null or destroyed page answers 0, which callers read as consent: 0 to PSN_KILLACTIVE lets
    // the page be left and 0 to PSN_QUERYCANCEL lets the sheet be cancelled.
    if (page == nullptr || !IsWindow(page))
        return 0;
    PSHNOTIFY notify{};
    notify.hdr.hwndFrom = sheet;
    notify.hdr.idFrom = 0;
    notify.hdr.code = code;
    notify.lParam = lParam;
    return SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

// Null for any out-of-range index, including -1.
HWND CurrentPage(const SheetState& state) {
    if (state.current < 0 || state.current >= static_cast<int>(state.pages.size()))
        return nullptr;
    return state.pages[static_cast<size_t>(state.current)].window;
}

// Creates a page's window, hidden, in the page area; false when it cannot be made.
bool CreatePage(HWND sheet, SheetState& state, int index) {
    // An entry whose window already exists is reported as created without calling anything.
    PageEntry& entry = state.pages[static_cast<size_t>(index)];
    if (entry.window != nullptr)
        return true;
    PROPSHEETPAGEA* record = entry.handle->record;
    // A PSPCB_CREATE callback that returns 0 vetoes the page, and no window is made.
    if ((record->dwFlags & PSP_USECALLBACK) != 0 && record->pfnCallback != nullptr &&
        record->pfnCallback(nullptr, PSPCB_CREATE, record) == 0)
        return false;
    const DialogTemplate* source = PageTemplate(*record);
    if (source == nullptr) {
        // A class library's hook for the page's window must not catch another window.
        SetCreationHook(nullptr, nullptr);
        return false;
    }
    // The page is built from a copy of its template with the popup frame, caption, centring,
    // visibility and disabled styles stripped and WS_CHILD | DS_CONTROL added, so it becomes a
    // borderless child at the origin; SetWindowPos places it afterwards.
    DialogTemplate page = *source;
    page.style = (page.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME |
                                 DS_CENTER | WS_VISIBLE | WS_DISABLED)) |
                 WS_CHILD | DS_CONTROL;
    page.exStyle &= ~WS_EX_DLGMODALFRAME;
    page.x = 0;
    page.y = 0;
    // The page's dialog procedure receives the handle's copied record as its WM_INITDIALOG lParam,
    // not the caller's original.
    HWND window = CreateDialogIndirectParamA(record->hInstance, &page, sheet, record->pfnDlgProc,
                                             reinterpret_cast<LPARAM>(record));
    if (window == nullptr) {
        SetCreationHook(nullptr, nullptr);
        return false;
    }
    // The page list may have changed while the page initialised itself.
    for (PageEntry& each : state.pages)
        if (each.handle->record == record)
            each.window = window;
    // The page is put just after the tab control in the z-order and sized to the page area;
    // SWP_NOACTIVATE keeps focus where it is.
    SetWindowPos(window, state.tab, state.pageArea.left, state.pageArea.top,
                 state.pageArea.right - state.pageArea.left, state.pageArea.bottom - state.pageArea.top,
                 SWP_NOACTIVATE);
    return true;
}

// Makes a page current: created if needed, PSN_SETACTIVE, shown, its tab selected.
bool ShowPage(HWND sheet, SheetState& state, int index) {
    // An out-of-range index leaves the current page in place.
    if (index < 0 || index >= static_cast<int>(state.pages.size()))
        return false;
    // Creating the page runs the page's callbacks and WM_INITDIALOG, which may destroy the sheet,
    // so its existence is checked again.
    if (!CreatePage(sheet, state, index) || !IsWindow(sheet))
        return false;
    HWND page = state.pages[static_cast<size_t>(index)].window;
    // The previous page is read before PSN_SETACTIVE, whose answer is ignored here.
    HWND previous = CurrentPage(state);
    Notify(sheet, page, PSN_SETACTIVE);
    // The PSN_SETACTIVE handler may destroy the sheet or the page.
    if (!IsWindow(sheet) || !IsWindow(page))
        return false;
    if (previous != nullptr && previous != page && IsWindow(previous))
        ShowWindow(previous, SW_HIDE);
    // The index is looked up again from the window because handlers run above may have added or
    // removed pages and shifted the passed index.
    state.current = IndexOfWindow(state, page);
    SendMessageA(state.tab, TCM_SETCURSEL, static_cast<WPARAM>(state.current), 0);
    // SW_SHOWNA shows the page without activating it.
    ShowWindow(page, SW_SHOWNA);
    return true;
}

// Asks the current page whether it may be left.
bool CanLeaveCurrent(HWND sheet, SheetState& state) {
    // A nonzero answer to PSN_KILLACTIVE keeps the page in front.
    HWND page = CurrentPage(state);
    return page == nullptr || Notify(sheet, page, PSN_KILLACTIVE) == 0;
}

// Sends PSN_KILLACTIVE to the current page, then PSN_APPLY to each created page in order, with
// lParam TRUE when OK is closing the sheet; pages never created are skipped. On success changes
// are cleared and Apply is disabled; the first refusal stops the loop and returns false.
bool Apply(HWND sheet, SheetState& state, bool closing) {
    if (!CanLeaveCurrent(sheet, state))
        return false;
    for (size_t i = 0; i < state.pages.size(); ++i) {
        HWND page = state.pages[i].window;
        if (page == nullptr)
            continue;
        LRESULT answer = Notify(sheet, page, PSN_APPLY, closing ? TRUE : FALSE);
        // A page's PSN_APPLY handler may destroy the sheet.
        if (!IsWindow(sheet))
            return false;
        // PSNRET_INVALID brings the failing page to the front before stopping;
        // PSNRET_INVALID_NOCHANGEPAGE stops and leaves the current page in place.
        if (answer == PSNRET_INVALID) {
            int index = IndexOfWindow(state, page);
            if (index >= 0 && index != state.current)
                ShowPage(sheet, state, index);
            return false;
        }
        if (answer == PSNRET_INVALID_NOCHANGEPAGE)
            return false;
    }
    state.applied = true;
    for (PageEntry& entry : state.pages)
        entry.changed = false;
    if (HWND apply = GetDlgItem(sheet, ID_APPLY_NOW))
        EnableWindow(apply, FALSE);
    // For Apply Now the current page got PSN_KILLACTIVE at the start, so it is activated again;
    // when closing, the sheet is about to end.
    if (!closing)
        Notify(sheet, CurrentPage(state), PSN_SETACTIVE);
    return true;
}

// End only marks the sheet; it does not destroy the window, which PropertySheetA does for a modal
// sheet after its loop, while for a modeless one PSM_GETCURRENTPAGEHWND answers null from then on.
void End(HWND sheet, SheetState& state, bool ok) {
    state.ended = true;
    state.endedWithOk = ok;
    // Wakes a loop that waits for the end.
    PostMessageA(sheet, WM_NULL, 0, 0);
}

void Cancel(HWND sheet, SheetState& state) {
    // A nonzero PSN_QUERYCANCEL from the current page vetoes cancelling.
    if (Notify(sheet, CurrentPage(state), PSN_QUERYCANCEL) != 0 || !IsWindow(sheet))
        return;
    for (size_t i = 0; i < state.pages.size(); ++i) {
        // Every page gets PSN_RESET; entries never created have no window, so Notify skips them.
        Notify(sheet, state.pages[i].window, PSN_RESET, FALSE);
        if (!IsWindow(sheet))
            return;
    }
    End(sheet, state, false);
}

void InsertTab(SheetState& state, int index) {
    std::string title = PageTitle(*state.pages[static_cast<size_t>(index)].handle->record);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    // The local string supplies the writable pszText; the tab goes in at the same position as its
    // page.
    item.pszText = title.data();
    SendMessageA(state.tab, TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// Destroys a page's window and releases its handle.
void DropPage(HWND sheet, SheetState& state, int index) {
    // The entry is copied before erasing so its window and handle can still be released.
    PageEntry entry = state.pages[static_cast<size_t>(index)];
    state.pages.erase(state.pages.begin() + index);
    if (state.tab != nullptr)
        SendMessageA(state.tab, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
    // Removing a page before the current one shifts current left; removing the current one leaves
    // none, and then its successor is shown: pages 0 to 3 with 3 current, removing 3 leaves three
    // pages and shows min(3, 2) = 2.
    if (index < state.current)
        --state.current;
    else if (index == state.current)
        state.current = -1;
    if (entry.window != nullptr && IsWindow(entry.window))
        DestroyWindow(entry.window);
    // The handle is released after its window is destroyed, so PSPCB_RELEASE comes when the page
    // window is gone.
    DestroyPropertySheetPage(entry.handle);
    if (state.current < 0 && !state.pages.empty() && IsWindow(sheet))
        ShowPage(sheet, state, std::min<int>(index, static_cast<int>(state.pages.size()) - 1));
}

void UpdateApply(HWND sheet, const SheetState& state) {
    // Apply is enabled while at least one page is marked changed.
    bool changed = std::any_of(state.pages.begin(), state.pages.end(), [](const PageEntry& entry) { return entry.changed; });
    if (HWND apply = GetDlgItem(sheet, ID_APPLY_NOW))
        EnableWindow(apply, changed ? TRUE : FALSE);
}

HWND AddButton(HWND sheet, HFONT font, const char* text, int id, DWORD style, const RECT& area) {
    // The control id is passed through the HMENU argument and the sheet's font is set without
    // redrawing.
    HWND button = CreateWindowExA(0, WC_BUTTON, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, area.left,
                                  area.top, area.right - area.left, area.bottom - area.top, sheet,
                                  reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return button;
}

// Builds the tab control and the buttons, sizes the sheet and creates the first pages.
void Initialise(HWND sheet, SheetState& state) {
    auto font = reinterpret_cast<HFONT>(SendMessageA(sheet, WM_GETFONT, 0, 0));
    // Width and height are maximised separately, so pages of 200x100 and 150x180 dialog units give
    // a page area of 200x180 units in pixels.
    SIZE largest{0, 0};
    for (const PageEntry& entry : state.pages) {
        const DialogTemplate* found = PageTemplate(*entry.handle->record);
        if (found == nullptr)
            continue;
        RECT size{0, 0, found->width, found->height};
        MapDialogRect(sheet, &size);
        largest.cx = std::max(largest.cx, size.right);
        largest.cy = std::max(largest.cy, size.bottom);
    }
    // The RECT only carries four separate dialog-unit values through one conversion: left and top
    // become the margins, right and bottom the button width and height, not coordinates.
    RECT units{kMargin, kMargin, kButtonWidth, kButtonHeight};
    MapDialogRect(sheet, &units);
    const int marginX = units.left;
    const int marginY = units.top;
    const int buttonWidth = units.right;
    const int buttonHeight = units.bottom;

    // The tab control starts with zero size; its size comes from the largest page below.
    state.tab = CreateWindowExA(0, WC_TABCONTROL, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, marginX,
                                marginY, 0, 0, sheet,
                                reinterpret_cast<HMENU>(static_cast<LONG_PTR>(AFX_IDC_TAB_CONTROL)), nullptr, nullptr);
    SendMessageA(state.tab, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // TCM_ADJUSTRECT with TRUE grows the page size to the tab control's whole window rectangle,
    // which is then moved so its top-left sits at the margins.
    RECT tab{0, 0, largest.cx, largest.cy};
    SendMessageA(state.tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tab));
    OffsetRect(&tab, marginX - tab.left, marginY - tab.top);
    SetWindowPos(state.tab, nullptr, tab.left, tab.top, tab.right - tab.left, tab.bottom - tab.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The reverse conversion with FALSE shrinks the tab's rectangle to its display area, then
    // offset into sheet client coordinates, where every page is placed.
    state.pageArea = RECT{0, 0, tab.right - tab.left, tab.bottom - tab.top};
    SendMessageA(state.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&state.pageArea));
    OffsetRect(&state.pageArea, tab.left, tab.top);

    // Buttons run OK, Cancel, then Apply unless PSH_NOAPPLYNOW and Help with PSH_HASHELP,
    // right-aligned so the last ends at the tab's right edge.
    std::vector<std::pair<const char*, int>> buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    if ((state.flags & PSH_NOAPPLYNOW) == 0)
        buttons.emplace_back("&Apply", ID_APPLY_NOW);
    if ((state.flags & PSH_HASHELP) != 0)
        buttons.emplace_back("Help", IDHELP);
    const int gap = marginX;
    const int top = tab.bottom + marginY;
    // With four buttons of width w and gap g, x = tab.right - 4w - 3g; a row wider than the tab
    // starts left of the margin.
    int x = tab.right - static_cast<int>(buttons.size()) * buttonWidth - (static_cast<int>(buttons.size()) - 1) * gap;
    for (const auto& [text, id] : buttons) {
        RECT area{x, top, x + buttonWidth, top + buttonHeight};
        HWND button = AddButton(sheet, font, text, id, id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, area);
        if (id == ID_APPLY_NOW)
            EnableWindow(button, FALSE);
        // After the loop x - gap is the right edge of the last button.
        x += buttonWidth + gap;
    }

    // The client area covers the wider of the tab and the button row plus a margin;
    // NonClientInsets then turns it into a window size for the sheet's styles.
    RECT client{0, 0, std::max<int>(tab.right, x - gap) + marginX, top + buttonHeight + marginY};
    RECT insets = NonClientInsets(static_cast<DWORD>(GetWindowLongA(sheet, GWL_STYLE)),
                                  static_cast<DWORD>(GetWindowLongA(sheet, GWL_EXSTYLE)));
    SetWindowPos(sheet, nullptr, 0, 0, client.right + insets.left + insets.right,
                 client.bottom + insets.top + insets.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    for (size_t i = 0; i < state.pages.size(); ++i)
        InsertTab(state, static_cast<int>(i));
    // With PSH_USEPSTARTPAGE the last page whose title equals startTitle is chosen, and page 0
    // when none matches.
    int start = state.startPage;
    if ((state.flags & PSH_USEPSTARTPAGE) != 0) {
        start = 0;
        for (size_t i = 0; i < state.pages.size(); ++i)
            if (PageTitle(*state.pages[i].handle->record) == state.startTitle)
                start = static_cast<int>(i);
    }
    // PSP_PREMATURE pages are created hidden up front; the loop stops if a page's creation
    // destroys the sheet.
    for (size_t i = 0; i < state.pages.size() && IsWindow(sheet); ++i)
        if ((state.pages[i].handle->record->dwFlags & PSP_PREMATURE) != 0)
            CreatePage(sheet, state, static_cast<int>(i));
    if (!IsWindow(sheet) || state.pages.empty())
        return;
    // An out-of-range start page falls back to the first page.
    if (start < 0 || start >= static_cast<int>(state.pages.size()))
        start = 0;
    ShowPage(sheet, state, start);
}

// Maps a PSBTN_ code to a button id and sends a synchronous click through the sheet's WM_COMMAND
// handling; PSBTN_FINISH acts as OK, and an unknown code or a missing or disabled button gives
// FALSE without effect.
LRESULT PressButton(HWND sheet, int button) {
    int id = 0;
    switch (button) {
    case PSBTN_OK:
    case PSBTN_FINISH:
        id = IDOK;
        break;
    case PSBTN_CANCEL:
        id = IDCANCEL;
        break;
    case PSBTN_APPLYNOW:
        id = ID_APPLY_NOW;
        break;
    case PSBTN_HELP:
        id = IDHELP;
        break;
    default:
        return FALSE;
    }
    HWND control = GetDlgItem(sheet, id);
    if (control == nullptr || !IsWindowEnabled(control))
        return FALSE;
    SendMessageA(sheet, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    return TRUE;
}

// Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Page Down and Ctrl+Page Up move between the pages.
bool SwitchesPages(const MSG& input) {
    // The high bit of GetKeyState means Ctrl was down when the key message was queued; only
    // key-down messages count.
    if (input.message != WM_KEYDOWN || (GetKeyState(VK_CONTROL) & 0x8000) == 0)
        return false;
    return input.wParam == VK_TAB || input.wParam == VK_NEXT || input.wParam == VK_PRIOR;
}

// A dialog procedure returns values through DWL_MSGRESULT, and TRUE marks the message handled.
BOOL Answer(HWND sheet, LRESULT result) {
    SetWindowLongA(sheet, DWL_MSGRESULT, result);
    return TRUE;
}

INT_PTR SheetProcedure(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_INITDIALOG carries the SheetState from CreateSheet; the property is set before Initialise
    // so messages sent while pages are created already find it.
    if (message == WM_INITDIALOG) {
        auto* state = reinterpret_cast<SheetState*>(lParam);
        SetPropA(sheet, kSheetProperty, state);
        Initialise(sheet, *state);
        if (IsWindow(sheet) && state->callback != nullptr)
            state->callback(sheet, PSCB_INITIALIZED, 0);
        return TRUE;
    }
    // Messages before WM_INITDIALOG or after WM_NCDESTROY have no state and get default handling.
    SheetState* state = StateOf(sheet);
    if (state == nullptr)
        return FALSE;
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            // OK ends the sheet only when every page accepted PSN_APPLY and the sheet still
            // exists.
            if (Apply(sheet, *state, true) && IsWindow(sheet))
                End(sheet, *state, true);
            return TRUE;
        case IDCANCEL:
            Cancel(sheet, *state);
            return TRUE;
        case ID_APPLY_NOW:
            Apply(sheet, *state, false);
            return TRUE;
        case IDHELP:
            Notify(sheet, CurrentPage(*state), PSN_HELP);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_HELP: {
        // Help asked on the sheet's own controls (its tabs, its buttons) is the help of the page
        // in front; a page that leaves a request of its own brings it back here, where it ends.
        const auto* asked = reinterpret_cast<const HELPINFO*>(lParam);
        HWND page = CurrentPage(*state);
        auto item = asked != nullptr ? static_cast<HWND>(asked->hItemHandle) : nullptr;
        if (page != nullptr && asked != nullptr && item != page && !IsChild(page, item)) {
            // The forwarded copy names the page itself as the item, so the page's own request is
            // the one that ends here.
            HELPINFO help = *asked;
            help.iCtrlId = GetDlgCtrlID(page);
            help.hItemHandle = page;
            SendMessageA(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        }
        return Answer(sheet, TRUE);
    }
    case WM_CLOSE:
        // Closing cancels only while Cancel is enabled, so after PSM_CANCELTOCLOSE the close box
        // does nothing.
        if (HWND cancel = GetDlgItem(sheet, IDCANCEL); cancel == nullptr || IsWindowEnabled(cancel))
            Cancel(sheet, *state);
        return TRUE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // Only notifications from the sheet's own tab control are handled here.
        if (header == nullptr || header->hwndFrom != state->tab)
            return FALSE;
        if (header->code == TCN_SELCHANGING)
            return Answer(sheet, CanLeaveCurrent(sheet, *state) ? FALSE : TRUE);
        if (header->code == TCN_SELCHANGE) {
            int index = static_cast<int>(SendMessageA(state->tab, TCM_GETCURSEL, 0, 0));
            // When the chosen page cannot be shown, the tab selection goes back to the current
            // page.
            if (!ShowPage(sheet, *state, index) && IsWindow(sheet))
                SendMessageA(state->tab, TCM_SETCURSEL, static_cast<WPARAM>(state->current), 0);
            return TRUE;
        }
        return FALSE;
    }
    case PSM_SETCURSEL:
    case PSM_SETCURSELID: {
        int index = static_cast<int>(wParam);
        // PSM_SETCURSELID matches lParam against template ids, the last match winning;
        // PSM_SETCURSEL prefers a handle in lParam over the index in wParam.
        if (message == PSM_SETCURSELID) {
            index = -1;
            for (size_t i = 0; i < state->pages.size(); ++i) {
                const PROPSHEETPAGEA& record = *state->pages[i].handle->record;
                const DialogTemplate* found = PageTemplate(record);
                if (found != nullptr && found->id == static_cast<int>(lParam))
                    index = static_cast<int>(i);
            }
        } else if (lParam != 0) {
            index = IndexOfHandle(*state, reinterpret_cast<HPROPSHEETPAGE>(lParam));
        }
        // The current page is asked before switching; a refusal answers FALSE.
        if (index < 0 || index >= static_cast<int>(state->pages.size()) || !CanLeaveCurrent(sheet, *state))
            return Answer(sheet, FALSE);
        return Answer(sheet, ShowPage(sheet, *state, index) ? TRUE : FALSE);
    }
    case PSM_ADDPAGE: {
        auto handle = reinterpret_cast<HPROPSHEETPAGE>(lParam);
        // A page without a findable template is refused and the caller keeps its handle; on
        // success the sheet takes ownership.
        if (handle == nullptr || PageTemplate(*handle->record) == nullptr)
            return Answer(sheet, FALSE);
        state->pages.push_back(PageEntry{handle, nullptr, false});
        int index = static_cast<int>(state->pages.size()) - 1;
        InsertTab(*state, index);
        if ((handle->record->dwFlags & PSP_PREMATURE) != 0)
            CreatePage(sheet, *state, index);
        // A page added to a sheet with nothing in front is shown at once.
        if (state->current < 0)
            ShowPage(sheet, *state, index);
        return Answer(sheet, TRUE);
    }
    case PSM_REMOVEPAGE: {
        // A handle in lParam takes precedence over the index in wParam; an unknown page changes
        // nothing but the Apply state.
        int index = lParam != 0 ? IndexOfHandle(*state, reinterpret_cast<HPROPSHEETPAGE>(lParam))
                                : static_cast<int>(wParam);
        if (index >= 0 && index < static_cast<int>(state->pages.size()))
            DropPage(sheet, *state, index);
        UpdateApply(sheet, *state);
        return Answer(sheet, 0);
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
        // wParam is the page's window; an unknown window still recomputes the Apply button.
        int index = IndexOfWindow(*state, reinterpret_cast<HWND>(wParam));
        if (index >= 0)
            state->pages[static_cast<size_t>(index)].changed = message == PSM_CHANGED;
        UpdateApply(sheet, *state);
        return Answer(sheet, 0);
    }
    case PSM_RESTARTWINDOWS:
        // PSM_RESTARTWINDOWS only raises restart through std::max while PSM_REBOOTSYSTEM sets it
        // outright; a nonzero value becomes PropertySheetA's result.
        state->restart = std::max(state->restart, ID_PSRESTARTWINDOWS);
        return Answer(sheet, 0);
    case PSM_REBOOTSYSTEM:
        state->restart = ID_PSREBOOTSYSTEM;
        return Answer(sheet, 0);
    // Cancel is disabled and OK relabelled; the relabelled button still sends IDOK.
    case PSM_CANCELTOCLOSE:
        if (HWND cancel = GetDlgItem(sheet, IDCANCEL))
            EnableWindow(cancel, FALSE);
        SetDlgItemTextA(sheet, IDOK, "Close");
        return Answer(sheet, 0);
    case PSM_QUERYSIBLINGS:
        // Created pages are asked in order and the first nonzero answer is returned without asking
        // the rest.
        for (size_t i = 0; i < state->pages.size(); ++i) {
            HWND page = state->pages[i].window;
            if (page == nullptr)
                continue;
            if (LRESULT answer = SendMessageA(page, PSM_QUERYSIBLINGS, wParam, lParam); answer != 0)
                return Answer(sheet, answer);
        }
        return Answer(sheet, 0);
    case PSM_APPLY:
        return Answer(sheet, Apply(sheet, *state, false) ? TRUE : FALSE);
    case PSM_SETTITLEA: {
        // lParam is a string or a MAKEINTRESOURCE id, read with the sheet's instance;
        // PSH_PROPTITLE in wParam adds the prefix.
        std::string title = ResourceText(state->instance, reinterpret_cast<LPCSTR>(lParam));
        if ((wParam & PSH_PROPTITLE) != 0)
            title = "Properties for " + title;
        SetWindowTextA(sheet, title.c_str());
        return Answer(sheet, 0);
    }
    case PSM_PRESSBUTTON:
        return Answer(sheet, PressButton(sheet, static_cast<int>(wParam)));
    case PSM_GETTABCONTROL:
        return Answer(sheet, reinterpret_cast<LRESULT>(state->tab));
    case PSM_GETCURRENTPAGEHWND:
        // Null once the sheet has ended, which lets the owner of a modeless sheet see the end.
        return Answer(sheet, state->ended ? 0 : reinterpret_cast<LRESULT>(CurrentPage(*state)));
    case PSM_ISDIALOGMESSAGE: {
        auto* input = reinterpret_cast<LPMSG>(lParam);
        // Only messages for the sheet or its descendants are claimed.
        if (input == nullptr || (input->hwnd != sheet && !IsChild(sheet, input->hwnd)))
            return Answer(sheet, FALSE);
        if (SwitchesPages(*input)) {
            int count = static_cast<int>(state->pages.size());
            bool back = input->wParam == VK_PRIOR || (input->wParam == VK_TAB && (GetKeyState(VK_SHIFT) & 0x8000) != 0);
            if (count > 1 && CanLeaveCurrent(sheet, *state) && IsWindow(sheet))
                ShowPage(sheet, *state, (std::max(state->current, 0) + (back ? count - 1 : 1)) % count);
            return Answer(sheet, TRUE);
        }
        // Other keys go through IsDialogMessageA for tab order and button keys across sheet and
        // pages.
        return Answer(sheet, IsDialogMessageA(sheet, input));
    }
    case WM_DESTROY:
        // The pages go first, then their handles are released.
        while (!state->pages.empty()) {
            // Pages are removed from the back, each window destroyed before its handle is
            // released.
            PageEntry entry = state->pages.back();
            state->pages.pop_back();
            if (entry.window != nullptr && IsWindow(entry.window))
                DestroyWindow(entry.window);
            DestroyPropertySheetPage(entry.handle);
        }
        state->current = -1;
        // FALSE leaves the rest of destruction to default handling.
        return FALSE;
    case WM_NCDESTROY:
        // After the property is removed StateOf returns null; a modal sheet's state lives on
        // PropertySheetA's stack and is not deleted.
        RemovePropA(sheet, kSheetProperty);
        if (state->ownedByWindow)
            delete state;
        return FALSE;
    default:
        return FALSE;
    }
}

// Creates the sheet's window (hidden) with its pages; null on failure.
HWND CreateSheet(const PROPSHEETHEADERA& header, SheetState* state) {
    // Wizard sheets are refused with ERROR_NOT_SUPPORTED.
    if ((header.dwFlags & PSH_WIZARD) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    state->flags = header.dwFlags;
    state->instance = header.hInstance;
    state->callback = (header.dwFlags & PSH_USECALLBACK) != 0 ? header.pfnCallback : nullptr;
    if ((header.dwFlags & PSH_USEPSTARTPAGE) != 0)
        state->startTitle = ResourceText(header.hInstance, header.pStartPage);
    else
        state->startPage = static_cast<int>(header.nStartPage);
    if ((header.dwFlags & PSH_PROPSHEETPAGE) != 0) {
        // With PSH_PROPSHEETPAGE the records lie one after another, each advanced by its own
        // dwSize, and each is copied into a new handle; records that fail are skipped.
        const auto* at = reinterpret_cast<const BYTE*>(header.ppsp);
        for (UINT i = 0; i < header.nPages && at != nullptr; ++i) {
            const auto* record = reinterpret_cast<const PROPSHEETPAGEA*>(at);
            HPROPSHEETPAGE handle = CreatePropertySheetPageA(record);
            if (handle != nullptr)
                state->pages.push_back(PageEntry{handle, nullptr, false});
            at += record->dwSize;
        }
    } else {
        // Otherwise the caller's handles are adopted as they are, skipping null ones.
        for (UINT i = 0; i < header.nPages && header.phpage != nullptr; ++i)
            if (header.phpage[i] != nullptr)
                state->pages.push_back(PageEntry{header.phpage[i], nullptr, false});
    }
    // A page whose template cannot be found is left out.
    for (size_t i = state->pages.size(); i-- > 0;)
        if (PageTemplate(*state->pages[i].handle->record) == nullptr) {
            // Pages are removed back to front so erasing does not skip the next entry.
            DestroyPropertySheetPage(state->pages[i].handle);
            state->pages.erase(state->pages.begin() + static_cast<std::ptrdiff_t>(i));
        }

    // The sheet template carries no size; Initialise sizes the window from its pages.
    DialogTemplate sheet;
    sheet.caption = ResourceText(header.hInstance, header.pszCaption);
    if ((header.dwFlags & PSH_PROPTITLE) != 0)
        sheet.caption = "Properties for " + sheet.caption;
    sheet.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    sheet.exStyle = WS_EX_CONTROLPARENT;
    // PSCB_PRECREATE receives a pointer to this DialogTemplate, and changes it makes are used to
    // create the window.
    if (state->callback != nullptr)
        state->callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(&sheet));
    HWND window = CreateDialogIndirectParamA(header.hInstance, &sheet, header.hwndParent, SheetProcedure,
                                             reinterpret_cast<LPARAM>(state));
    // On failure every page handle is released, including handles the caller passed in phpage.
    if (window == nullptr) {
        for (PageEntry& entry : state->pages)
            DestroyPropertySheetPage(entry.handle);
        state->pages.clear();
    }
    return window;
}

} // namespace

bool IsPropertySheet(HWND window) {
    return window != nullptr && StateOf(window) != nullptr;
}

} // namespace vsp::ui

using namespace vsp::ui;

HPROPSHEETPAGE CreatePropertySheetPageA(LPCPROPSHEETPAGEA page) {
    // A record too short to reach pszHeaderTitle is rejected with ERROR_INVALID_PARAMETER.
    if (page == nullptr || page->dwSize < offsetof(PROPSHEETPAGEA, pszHeaderTitle)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto handle = std::make_unique<PropertySheetPage>();
    // The copy is padded to a full PROPSHEETPAGEA and zeroed, so fields beyond the caller's dwSize
    // read as zero; a larger dwSize keeps the caller's extra bytes.
    size_t size = std::max<size_t>(page->dwSize, sizeof(PROPSHEETPAGEA));
    handle->record = static_cast<PROPSHEETPAGEA*>(::operator new(size));
    std::memset(handle->record, 0, size);
    std::memcpy(handle->record, page, page->dwSize);
    PROPSHEETPAGEA* record = handle->record;
    // String names are repointed at copies the handle owns, so the caller's strings need not
    // outlive it; resource ids stay as they are.
    if ((record->dwFlags & PSP_DLGINDIRECT) == 0 && !IS_INTRESOURCE(record->pszTemplate)) {
        handle->templateName = record->pszTemplate;
        record->pszTemplate = handle->templateName.c_str();
    }
    if ((record->dwFlags & PSP_USETITLE) != 0 && !IS_INTRESOURCE(record->pszTitle)) {
        handle->title = record->pszTitle;
        record->pszTitle = handle->title.c_str();
    }
    // The parent reference count and PSPCB_ADDREF are undone in reverse order by
    // DestroyPropertySheetPage.
    if ((record->dwFlags & PSP_USEREFPARENT) != 0 && record->pcRefParent != nullptr)
        ++*record->pcRefParent;
    if ((record->dwFlags & PSP_USECALLBACK) != 0 && record->pfnCallback != nullptr)
        record->pfnCallback(nullptr, PSPCB_ADDREF, record);
    return handle.release();
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (page == nullptr)
        return FALSE;
    // The unique_ptr frees the handle on return, after the callback and count update below have
    // used its record.
    std::unique_ptr<PropertySheetPage> handle(page);
    PROPSHEETPAGEA* record = handle->record;
    if ((record->dwFlags & PSP_USECALLBACK) != 0 && record->pfnCallback != nullptr)
        record->pfnCallback(nullptr, PSPCB_RELEASE, record);
    if ((record->dwFlags & PSP_USEREFPARENT) != 0 && record->pcRefParent != nullptr)
        --*record->pcRefParent;
    return TRUE;
}

// Returns -1 on failure and the window for a modeless sheet; a modal sheet returns 0 unless it
// ended with OK or was applied, then the restart code if one was asked, else 1.
INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header) {
    if (header == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if ((header->dwFlags & PSH_MODELESS) != 0) {
        // The modeless state is owned by the window from here on; only if no window was created is
        // it deleted here.
        auto* state = new SheetState;
        state->ownedByWindow = true;
        HWND window = CreateSheet(*header, state);
        if (window == nullptr) {
            delete state;
            return -1;
        }
        ShowWindow(window, SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR>(window);
    }
    HWND parent = header->hwndParent;
    // The parent is disabled only if it was enabled, and re-enabled only in that case.
    bool enableParent = parent != nullptr && IsWindowEnabled(parent);
    if (enableParent)
        EnableWindow(parent, FALSE);
    SheetState state;
    HWND window = CreateSheet(*header, &state);
    if (window == nullptr) {
        if (enableParent)
            EnableWindow(parent, TRUE);
        return -1;
    }
    // A sheet that ended while it was being created is never shown.
    if (!state.ended)
        ShowWindow(window, SW_SHOWNORMAL);
    // The loop runs until End marks the sheet or its window disappears.
    RunModalLoop(window, [&] { return !state.ended; });
    if (enableParent)
        EnableWindow(parent, TRUE);
    // End only marks the sheet, so the window is destroyed here, before the parent is activated
    // again.
    if (IsWindow(window))
        DestroyWindow(window);
    if (parent != nullptr && IsWindow(parent))
        SetActiveWindow(parent);
    // Cancelling after Apply Now still returns 1, or the restart code, because applied stays true.
    if (!state.endedWithOk && !state.applied)
        return 0;
    return state.restart != 0 ? state.restart : 1;
}
