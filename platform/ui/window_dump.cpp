// The readable dump of a window tree.

#include "platform/ui/window_dump.h"

#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "platform/ui/window_description.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace vsp::ui {

namespace {

// Asks for the item's length, then fills a zeroed buffer one byte longer than that. A negative
// length answers an empty string without asking for the text. The result stops at the first NUL.
std::string ItemText(HWND window, UINT lengthMessage, UINT textMessage, int index) {
    LRESULT length = SendMessageA(window, lengthMessage, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(window, textMessage, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    return buffer.data();
}

// Builds " items:" followed by each item, quoted and separated by ", ", with the current item
// prefixed by "*". For items a, b and c with item 1 current, this gives ` items: "a", *"b", "c"`.
// A negative current index marks no item, and an empty list leaves only " items:".
std::string ListDetails(HWND window, bool combo) {
    UINT countMessage = combo ? CB_GETCOUNT : LB_GETCOUNT;
    int count = static_cast<int>(SendMessageA(window, countMessage, 0, 0));
    int current = static_cast<int>(SendMessageA(window, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
    // An extended combo box's items show their images, when it has images to show.
    const bool images = combo && SendMessageA(window, CBEM_GETIMAGELIST, 0, 0) != 0;
    std::string text = " items:";
    for (int i = 0; i < count; ++i) {
        text += i == 0 ? " " : ", ";
        if (i == current)
            text += "*";
        text += QuotedText(ItemText(window, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
                                combo ? CB_GETLBTEXT : LB_GETTEXT, i));
        if (images) {
            // Only the image index is requested. An item whose index is negative adds nothing.
            COMBOBOXEXITEMA item{};
            item.mask = CBEIF_IMAGE;
            item.iItem = i;
            SendMessageA(window, CBEM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
            if (item.iImage >= 0)
                text += " image " + std::to_string(item.iImage);
        }
    }
    return text;
}

// Reads column headers until LVM_GETCOLUMNA fails; each header holds at most 255 characters. Each
// row then goes on its own line, indented two spaces past the window, with one quoted text per
// column.
std::string ListViewDetails(HWND window, const std::string& indent) {
    std::string text;
    std::vector<std::string> headers;
    for (int column = 0;; ++column) {
        char buffer[256] = {};
        LVCOLUMNA info{LVCF_TEXT | LVCF_WIDTH, 0, 0, buffer, sizeof(buffer), 0};
        if (!SendMessageA(window, LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info)))
            break;
        headers.push_back(buffer);
    }
    text += " columns:";
    for (const std::string& header : headers)
        text += " " + QuotedText(header);
    int rows = static_cast<int>(SendMessageA(window, LVM_GETITEMCOUNT, 0, 0));
    // Images mean something only when the list has images to show.
    bool images = SendMessageA(window, LVM_GETIMAGELIST, LVSIL_NORMAL, 0) != 0 ||
                  SendMessageA(window, LVM_GETIMAGELIST, LVSIL_SMALL, 0) != 0;
    for (int row = 0; row < rows; ++row) {
        text += "\n" + indent + "  row " + std::to_string(row) + ":";
        // At least column 0 is read, so a list with no columns still shows each row's item text.
        for (size_t column = 0; column < std::max<size_t>(headers.size(), 1); ++column) {
            char buffer[256] = {};
            LVITEMA item{};
            item.iSubItem = static_cast<int>(column);
            item.pszText = buffer;
            item.cchTextMax = sizeof(buffer);
            SendMessageA(window, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            text += " " + QuotedText(buffer);
        }
        if (images) {
            LVITEMA item{};
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            SendMessageA(window, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
            // Unlike the combo case, the index is shown as it is, even when it is negative.
            text += " image " + std::to_string(item.iImage);
        }
        // Only the selected and focused bits are asked for, so other state bits never reach the
        // dump.
        UINT state = static_cast<UINT>(SendMessageA(window, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                                                    LVIS_SELECTED | LVIS_FOCUSED));
        if ((state & LVIS_SELECTED) != 0)
            text += " selected";
        if ((state & LVIS_FOCUSED) != 0)
            text += " focused";
    }
    return text;
}

std::string TabDetails(HWND window) {
    int count = static_cast<int>(SendMessageA(window, TCM_GETITEMCOUNT, 0, 0));
    int current = static_cast<int>(SendMessageA(window, TCM_GETCURSEL, 0, 0));
    std::string text = " tabs:";
    for (int i = 0; i < count; ++i) {
        char buffer[256] = {};
        TCITEMA item{TCIF_TEXT, 0, 0, buffer, sizeof(buffer), 0, 0};
        SendMessageA(window, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        text += i == 0 ? " " : ", ";
        if (i == current)
            text += "*";
        text += QuotedText(buffer);
    }
    return text;
}

// Compares the class name without case and returns the text appended to the window's line.
// Standard classes are read through their messages, and any other class is read through its
// describer. A default push button shows " default". Plain push buttons, group boxes and
// owner-draw buttons show nothing. Every other button style shows its check state.
std::string Details(HWND window, const std::string& className, const std::string& indent) {
    auto is = [&](const char* name) { return strcasecmp(className.c_str(), name) == 0; };
    DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    if (is(WC_BUTTON)) {
        DWORD type = style & BS_TYPEMASK;
        if (type == BS_DEFPUSHBUTTON)
            return " default";
        if (type == BS_PUSHBUTTON || type == BS_GROUPBOX || type == BS_OWNERDRAW)
            return std::string();
        LRESULT check = SendMessageA(window, BM_GETCHECK, 0, 0);
        return check == BST_CHECKED ? " checked" : (check == BST_INDETERMINATE ? " indeterminate" : " unchecked");
    }
    if (is(WC_LISTBOX))
        return ListDetails(window, false);
    if (is(WC_COMBOBOX) || is(WC_COMBOBOXEX))
        return ListDetails(window, true);
    if (is(WC_LISTVIEW))
        return ListViewDetails(window, indent);
    if (is(WC_TABCONTROL))
        return TabDetails(window);
    if (is(UPDOWN_CLASS)) {
        int low = 0;
        int high = 0;
        // UDM_GETRANGE32 writes the bounds through the two pointers it is given.
        SendMessageA(window, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
        return " position " + std::to_string(SendMessageA(window, UDM_GETPOS32, 0, 0)) + " range " +
               std::to_string(low) + ".." + std::to_string(high);
    }
    if (is(PROGRESS_CLASS))
        return " position " + std::to_string(SendMessageA(window, PBM_GETPOS, 0, 0));
    if (is(WC_STATIC)) {
        auto icon = reinterpret_cast<HICON>(SendMessageA(window, STM_GETICON, 0, 0));
        std::string name = icon != nullptr ? IconName(icon) : std::string();
        return name.empty() ? std::string() : " icon " + name;
    }
    // Edits and dialogs end here with nothing, so they never reach DescribeWindow.
    if (is(WC_EDIT) || is(WC_DIALOG))
        return std::string();
    if (is(WC_IPADDRESS)) {
        DWORD address = 0;
        SendMessageA(window, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
        return " address " + std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) +
               "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
    }
    // Each describer word goes on the window's line after a space. Each item goes on its own line,
    // indented two spaces past the window. The spots are not shown.
    WindowDescription description;
    if (!DescribeWindow(window, description))
        return std::string();
    std::string details;
    for (const std::string& word : description.words)
        details += " " + word;
    for (const std::string& item : description.items)
        details += "\n" + indent + "  " + item;
    return details;
}

// Writes one line for the window, then recurses into its children at depth + 1. Each subtree
// follows its parent's line directly, in GW_CHILD/GW_HWNDNEXT order. The indent is two spaces per
// level, and the class name holds at most 63 characters. The rectangle comes from GetWindowRect.
void DumpInto(HWND window, int depth, std::string& out) {
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    std::string text = DisplayedText(window);
    RECT rect{};
    GetWindowRect(window, &rect);
    DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    out += indent + className;
    // Only a child window shows its id.
    if ((style & WS_CHILD) != 0)
        out += " #" + std::to_string(GetDlgCtrlID(window));
    if (std::string name = WindowName(window); !name.empty())
        out += " " + name;
    if (!text.empty())
        out += " " + QuotedText(text);
    out += " [" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom) + "]";
    out += (style & WS_VISIBLE) != 0 ? " visible" : " hidden";
    if ((style & WS_DISABLED) != 0)
        out += " disabled";
    if (GetFocus() == window)
        out += " focus";
    out += Details(window, className, indent);
    out += "\n";
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        DumpInto(child, depth + 1, out);
}

} // namespace

// Escapes only line feeds, carriage returns and double quotes; backslashes and other characters
// pass through unchanged. For example, the text say "hi" followed by a line feed becomes "say
// \"hi\"\n" with its quotes.
std::string QuotedText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else if (c == '"')
            quoted += "\\\"";
        else
            quoted += c;
    }
    return quoted + "\"";
}

// An unknown handle is ignored.
void SetWindowName(HWND window, const std::string& name) {
    std::lock_guard lock(UserLock());
    if (Window* record = FindWindowLocked(window))
        record->name = name;
}

// An unknown handle, or a window without a name, gives an empty string.
std::string WindowName(HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    return record != nullptr ? record->name : std::string();
}

// The length comes first, through WM_GETTEXTLENGTH; a length of zero or less gives an empty string
// at once. The text keeps only as many characters as were copied. Masking replaces each character
// with '*' and keeps the length.
std::string DisplayedText(HWND window) {
    int length = GetWindowTextLengthA(window);
    if (length <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    int copied = GetWindowTextA(window, buffer.data(), length + 1);
    std::string text(buffer.data(), static_cast<size_t>(std::max(copied, 0)));
    char className[64] = {};
    GetClassNameA(window, className, sizeof(className));
    DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    // ES_PASSWORD shares its bit with other classes' styles, so only an edit is masked.
    if (strcasecmp(className, WC_EDIT) == 0 && (style & ES_PASSWORD) != 0)
        text.assign(text.size(), '*');
    return text;
}

// An invalid handle gives "(no window)\n". Otherwise every line, including the last, ends with a
// line break.
std::string DumpWindowTree(HWND window) {
    if (!IsWindow(window))
        return "(no window)\n";
    std::string out;
    DumpInto(window, 0, out);
    return out;
}

} // namespace vsp::ui
