/*
 * Builds in-memory layouts for the port panel's dialogs and property pages and registers them with
 * a module, together with the panel strings and a bitmap. Each layout function returns a
 * DialogTemplate that Dialog assembles from a list of DialogItemTemplate entries, which Item or
 * Label creates. RegisterPortResources is the only public entry point. It builds all nine layouts,
 * hands each to vsp::ui::AddDialog, adds the image strip and then registers the select-character
 * dialog. The layouts hold only positions, styles and IDs; the behaviour belongs to whatever code
 * uses these IDs.
 */
#include "applet/ports/port_templates.h"

#include "applet/common/color_edit.h"
#include "applet/ports/char_dialogs.h"
#include "applet/ports/panel_strings.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace {

using vsp::ui::DialogItemTemplate;
using vsp::ui::DialogTemplate;

// Every control that should appear at start includes this style, so a control whose style leaves
// it out starts hidden and must be shown by the code that owns its ID.
constexpr DWORD kShown = WS_VISIBLE;
// A visible, tab-stop push button; the OK buttons add BS_DEFPUSHBUTTON on top of it.
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// A drop list lets the user pick only from the items already in the list, never type free text.
constexpr DWORD kDropList = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
// A bordered single-line edit; the number fields add ES_NUMBER and the status fields add
// ES_READONLY.
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// Auto checkboxes toggle themselves on click, so code only reads or sets their state.
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// The pages are captioned child windows because an MFC property sheet takes each page's template
// caption as its tab title.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_SETFONT;
// The modal dialogs share this frame; the resizable ones add WS_THICKFRAME.
constexpr DWORD kModalStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// Forwards the arguments to the aggregate in the order class, text, ID, style, x, y, width,
// height, so every layout line reads the same way.
DialogItemTemplate Item(const char* windowClass, const char* text, int id, DWORD style, int x,
                        int y, int width, int height) {
    return DialogItemTemplate{windowClass, text, id, style, x, y, width, height};
}

// Labels all share IDC_STATIC. The default height of 16 leaves room for the two-line captions such
// as "VSP\nname:", while one-line labels pass 10.
DialogItemTemplate Label(const char* text, int x, int y, int width, int height = 16) {
    return Item(WC_STATIC, text, IDC_STATIC, kShown, x, y, width, height);
}

// Takes the item list by value and moves it into the template, so the braced lists below cost one
// copy at most.
DialogTemplate Dialog(int id, const char* caption, DWORD style, int width, int height,
                      std::vector<DialogItemTemplate> items) {
    DialogTemplate dialog;
    dialog.id = id;
    dialog.caption = caption;
    dialog.style = style;
    dialog.width = width;
    dialog.height = height;
    dialog.items = std::move(items);
    return dialog;
}

// The port list's dialog can be resized. The list is on the left, the Add, Remove and Edit buttons
// are stacked 18 apart (y 7, 25, 43), and an etched line sits above the help text.
DialogTemplate VirtualPortsDialog() {
    return Dialog(
        IDD_VIRTUAL_PORTS, "Virtual Serial Ports", kModalStyle | WS_THICKFRAME, 260, 160,
        {
            Item(WC_LISTVIEW, "", IDC_PORTS_LIST,
                 kShown | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                 7, 7, 190, 120),
            Item(WC_BUTTON, "Add", IDC_PORTS_ADD, kButton, 203, 7, 50, 14),
            Item(WC_BUTTON, "Remove", IDC_PORTS_REMOVE, kButton, 203, 25, 50, 14),
            Item(WC_BUTTON, "Edit", IDC_PORTS_EDIT, kButton, 203, 43, 50, 14),
            Item(WC_STATIC, "", IDC_PORTS_LINE, kShown | SS_ETCHEDHORZ, 7, 132, 246, 1),
            Item(WC_STATIC, "Add, configure, and remove Virtual Serial Ports (VSPs)",
                 IDC_PORTS_TEXT, kShown, 7, 138, 246, 14),
        });
}

// Rows start at y 7 and step by 20, with labels at x 7 and 130 and fields at 55 and 178. The
// destination frame has no kShown and measures 236 by 68 at (7, 120), the same size as
// DestinationChild, so the child can sit over it.
DialogTemplate GeneralPage() {
    return Dialog(
        IDD_PORT_PAGE_GENERAL, "General properties", kPageStyle, 250, 215,
        {
            Label("VSP\nname:", 7, 7, 45),
            Item(WC_COMBOBOXEX, "", IDC_PAGE_NAME, kDropList, 55, 7, 70, 100),
            Label("Transport\nprotocol:", 130, 7, 45),
            Item(WC_COMBOBOX, "", IDC_PAGE_TRANSPORT, kDropList, 178, 7, 65, 60),
            Label("Connection\ntimeout:", 7, 27, 45),
            Item(WC_EDIT, "", IDC_PAGE_TIMEOUT, kEdit | ES_NUMBER, 55, 27, 70, 12),
            Label("Routing\nmode:", 130, 27, 45),
            Item(WC_COMBOBOX, "", IDC_PAGE_ROUTING, kDropList, 178, 27, 65, 60),
            Label("Connection\nmode:", 7, 47, 45),
            Item(WC_COMBOBOX, "", IDC_PAGE_CONNECT, kDropList, 55, 47, 70, 60),
            Label("Listening\nport:", 130, 47, 45),
            Item(WC_EDIT, "", IDC_PAGE_LISTEN_PORT, kEdit | ES_NUMBER, 178, 47, 65, 12),
            Label("Destination\nmode:", 7, 67, 45),
            Item(WC_COMBOBOX, "", IDC_PAGE_DESTINATION_MODE, kDropList, 55, 67, 70, 60),
            Label("On-the-fly\ncommands:", 130, 67, 45),
            Item(WC_COMBOBOX, "", IDC_PAGE_ONFLY, kDropList, 178, 67, 65, 80),
            Label("Tx error handling:", 7, 89, 70, 10),
            Item(WC_COMBOBOX, "", IDC_PAGE_TX_ERRORS, kDropList, 80, 87, 80, 60),
            Item(WC_BUTTON, "Enable data logging (in Port Monitor)", IDC_PAGE_LOGGING, kCheck, 7,
                 105, 200, 10),
            Item(WC_STATIC, "", IDC_PAGE_DESTINATION_FRAME, SS_BLACKFRAME, 7, 120, 236, 68),
            Item(WC_BUTTON, "Edit destination table...", IDC_PAGE_TABLE, kButton, 7, 125, 100, 14),
            Item(WC_BUTTON, "Status...", IDC_PAGE_STATUS, kButton, 193, 194, 50, 14),
        });
}

// The first radio button carries WS_GROUP to start the mode group. The delay checkbox's own
// WS_GROUP ends that group, so the arrow keys move only between the two radios. The spin controls
// have no UDS_AUTOBUDDY, so their edits are not attached as buddies automatically.
DialogTemplate PacketsPage() {
    return Dialog(
        IDD_PORT_PAGE_PACKETS, "Outbound packets", kPageStyle, 250, 215,
        {
            Item(WC_BUTTON, "Send data immediatly", IDC_PACKETS_IMMEDIATE,
                 kShown | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 7, 7, 200, 10),
            Item(WC_BUTTON, "Use advanced packet generation options", IDC_PACKETS_ADVANCED,
                 kShown | BS_AUTORADIOBUTTON, 7, 21, 200, 10),
            Item(WC_BUTTON, "Max. intercharacter delay", IDC_PACKETS_USE_DELAY, kCheck | WS_GROUP,
                 17, 37, 110, 10),
            Item(WC_EDIT, "", IDC_PACKETS_DELAY, kEdit | ES_NUMBER, 130, 35, 40, 12),
            Item(UPDOWN_CLASS, "", IDC_PACKETS_DELAY_SPIN,
                 kShown | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 170, 35, 10, 12),
            Label("millisecond(s)", 185, 37, 60, 10),
            Label("Max. packet length:", 17, 55, 110, 10),
            Item(WC_EDIT, "", IDC_PACKETS_LENGTH, kEdit | ES_NUMBER, 130, 53, 40, 12),
            Item(UPDOWN_CLASS, "", IDC_PACKETS_LENGTH_SPIN,
                 kShown | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 170, 53, 10, 12),
            Label("byte(s)", 185, 55, 60, 10),
            Item(WC_BUTTON, "Use start/stop characters", IDC_PACKETS_USE_CHARS, kCheck, 17, 73, 110,
                 10),
            Item(WC_BUTTON, "Details...", IDC_PACKETS_DETAILS, kButton, 130, 71, 50, 14),
            Item(WC_BUTTON, "Restore defaults...", IDC_PACKETS_DEFAULTS, kButton, 7, 194, 80, 14),
        });
}

// The code field is a single read-only line, while the explanation is multi-line and read-only, so
// the user can select and copy it but not change it.
DialogTemplate StatusDialog() {
    return Dialog(IDD_PORT_STATUS, "Virtual Serial Port Status", kModalStyle, 220, 110,
                  {
                      Label("Status code:", 7, 9, 50, 10),
                      Item(WC_EDIT, "", IDC_STATUS_CODE, kEdit | ES_READONLY, 60, 7, 80, 12),
                      Item(WC_EDIT, "", IDC_STATUS_TEXT,
                           kShown | WS_BORDER | ES_MULTILINE | ES_READONLY, 7, 25, 206, 55),
                      Item(WC_BUTTON, "OK", IDOK, kButton | BS_DEFPUSHBUTTON, 163, 89, 50, 14),
                  });
}

// WS_CHILD and DS_CONTROL let this layout act as a child inside a page, at 236 by 68, the size of
// the page's destination frame.
DialogTemplate DestinationChild() {
    DialogTemplate child = Dialog(
        IDD_DESTINATION, "", WS_CHILD | DS_CONTROL | DS_SETFONT, 236, 68,
        {
            Item(WC_BUTTON, "Enable MAC --> IP mapping", IDC_DEST_MAPPING, kCheck, 5, 5, 150, 10),
            Item(WC_STATIC, "Destination", IDC_DEST_LABEL, kShown, 5, 21, 50, 10),
            Item(WC_IPADDRESS, "", IDC_DEST_IP, kShown | WS_TABSTOP, 60, 19, 100, 12),
            Item(WC_STATIC, "", IDC_DEST_MAC_FRAME, SS_BLACKFRAME, 60, 19, 100, 12),
            Item(WC_STATIC, "Port:", IDC_DEST_PORT_LABEL, kShown, 165, 21, 20, 10),
            Item(WC_EDIT, "", IDC_DEST_PORT, kEdit | ES_NUMBER, 188, 19, 43, 12),
            Item(WC_BUTTON, "Select Device Server from the list...", IDC_DEST_SELECT, kButton, 5,
                 40, 150, 14),
            Item(WC_STATIC, "IP-address:", IDC_DEST_IP_TEXT, 0, 5, 58, 50, 8),
            Item(WC_STATIC, "MAC-address:", IDC_DEST_MAC_TEXT, 0, 60, 58, 50, 8),
        });
    // The IP control and the hidden MAC frame share the rectangle (60, 19, 100, 12), so the code
    // can show one in place of the other. The two text statics have style 0 and also start hidden.
    return child;
}

// The "Force new packet" checkbox lacks kShown and starts hidden. Unlike the other lists in this
// file, the two character lists omit LVS_SINGLESEL, so they allow several selected rows.
DialogTemplate StartStopCharsDialog() {
    // A report-view list style shared by the start list and the stop list.
    const DWORD list = kShown | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS;
    return Dialog(IDD_START_STOP_CHARS, "Start/Stop characters", kModalStyle, 250, 170,
                  {
                      Item(WC_BUTTON, "Start on any character", IDC_CHARS_ANY,
                           kShown | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 7, 7, 120, 10),
                      Item(WC_BUTTON, "Start on start characters only", IDC_CHARS_ONLY,
                           kShown | BS_AUTORADIOBUTTON, 7, 19, 120, 10),
                      Item(WC_BUTTON, "Force new packet on start char inside packet",
                           IDC_CHARS_FORCE_NEW, WS_TABSTOP | BS_AUTOCHECKBOX, 7, 31, 200, 10),
                      Label("Start characters:", 7, 45, 100, 10),
                      Item(WC_LISTVIEW, "", IDC_CHARS_START_LIST, list, 7, 56, 100, 70),
                      Item(WC_BUTTON, "Add", IDC_CHARS_ADD_START, kButton, 7, 130, 32, 14),
                      Item(WC_BUTTON, "Edit", IDC_CHARS_EDIT_START, kButton, 41, 130, 32, 14),
                      Item(WC_BUTTON, "Delete", IDC_CHARS_DELETE_START, kButton, 75, 130, 32, 14),
                      Label("Stop characters:", 120, 45, 100, 10),
                      Item(WC_LISTVIEW, "", IDC_CHARS_STOP_LIST, list, 120, 56, 123, 70),
                      Item(WC_BUTTON, "Add", IDC_CHARS_ADD_STOP, kButton, 120, 130, 32, 14),
                      Item(WC_BUTTON, "Edit", IDC_CHARS_EDIT_STOP, kButton, 154, 130, 32, 14),
                      Item(WC_BUTTON, "Delete", IDC_CHARS_DELETE_STOP, kButton, 188, 130, 32, 14),
                      Item(WC_BUTTON, "OK", IDOK, kButton | BS_DEFPUSHBUTTON, 139, 150, 50, 14),
                      Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 193, 150, 50, 14),
                  });
}

// A 186 by 120 frame takes the top of the dialog. The ASCII-code edit has no ES_NUMBER, unlike the
// count edit beside its spin control, so it accepts any text.
DialogTemplate SelectCharDialog() {
    return Dialog(
        IDD_SELECT_CHAR, "Select character", kModalStyle, 200, 200,
        {
            Item(WC_STATIC, "", IDC_SELECT_FRAME, SS_BLACKFRAME, 7, 7, 186, 120),
            Label("ASCII code:", 7, 135, 60, 10),
            Item(WC_EDIT, "", IDC_SELECT_CODE, kEdit, 70, 133, 50, 12),
            Item(WC_STATIC, "Number of post-characters:", IDC_SELECT_COUNT_LABEL, kShown, 7, 153,
                 100, 10),
            Item(WC_EDIT, "", IDC_SELECT_COUNT, kEdit, 110, 151, 40, 12),
            Item(UPDOWN_CLASS, "", IDC_SELECT_SPIN,
                 kShown | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 150, 151, 10, 12),
            Item(WC_BUTTON, "OK", IDOK, kButton | BS_DEFPUSHBUTTON, 89, 179, 50, 14),
            Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 143, 179, 50, 14),
        });
}

DialogTemplate DestinationEntryDialog() {
    // Each row pairs a characters pane with a hex pane of the colour-edit class. The frame below
    // is 236 by 68 again, matching the destination child's size.
    const DWORD pane = kShown | WS_TABSTOP | WS_BORDER;
    return Dialog(IDD_DESTINATION_ENTRY, "Edit destination entry", kModalStyle, 250, 140,
                  {
                      Label("Switch:", 7, 9, 40, 10),
                      Item(COLOREDIT_CLASS, "", IDC_ENTRY_SWITCH_CHARS, pane, 50, 7, 60, 12),
                      Item(COLOREDIT_CLASS, "", IDC_ENTRY_SWITCH_HEX, pane, 115, 7, 128, 12),
                      Label("Subst:", 7, 25, 40, 10),
                      Item(COLOREDIT_CLASS, "", IDC_ENTRY_SUBST_CHARS, pane, 50, 23, 60, 12),
                      Item(COLOREDIT_CLASS, "", IDC_ENTRY_SUBST_HEX, pane, 115, 23, 128, 12),
                      Item(WC_STATIC, "", IDC_ENTRY_FRAME, SS_BLACKFRAME, 7, 40, 236, 68),
                      Item(WC_BUTTON, "OK", IDOK, kButton | BS_DEFPUSHBUTTON, 139, 119, 50, 14),
                      Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 193, 119, 50, 14),
                  });
}

// The table dialog can be resized. The prefix panes sit under an etched line that carries the
// "Switch prefix" text, and the Add, Edit and Delete buttons are stacked 18 apart beside the list.
DialogTemplate DestinationTableDialog() {
    const DWORD pane = kShown | WS_TABSTOP | WS_BORDER;
    return Dialog(
        IDD_DESTINATION_TABLE, "Edit destination table", kModalStyle | WS_THICKFRAME, 250, 170,
        {
            Item(WC_STATIC, "Switch prefix", IDC_TABLE_FRAME, kShown | SS_ETCHEDHORZ, 7, 7, 236, 1),
            Item(COLOREDIT_CLASS, "", IDC_TABLE_PREFIX_CHARS, pane, 7, 12, 70, 12),
            Item(COLOREDIT_CLASS, "", IDC_TABLE_PREFIX_HEX, pane, 82, 12, 161, 12),
            Item(WC_LISTVIEW, "", IDC_TABLE_LIST,
                 kShown | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                 7, 30, 180, 110),
            Item(WC_BUTTON, "Add", IDC_TABLE_ADD, kButton, 193, 30, 50, 14),
            Item(WC_BUTTON, "Edit", IDC_TABLE_EDIT, kButton, 193, 48, 50, 14),
            Item(WC_BUTTON, "Delete", IDC_TABLE_DELETE, kButton, 193, 66, 50, 14),
            Item(WC_BUTTON, "OK", IDOK, kButton | BS_DEFPUSHBUTTON, 139, 149, 50, 14),
            Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 193, 149, 50, 14),
        });
}

} // namespace

// The strings are registered first, then the dialogs and bitmap, and last the select-character
// hook, whose dialog must already be added.
void RegisterPortResources(HINSTANCE module) {
    RegisterPanelStrings(module);
    // The loop variable is a copy of each const initializer-list element, so std::move hands
    // AddDialog that copy rather than the list's own entry.
    for (DialogTemplate dialog :
         {VirtualPortsDialog(), GeneralPage(), PacketsPage(), StatusDialog(), DestinationChild(),
          StartStopCharsDialog(), SelectCharDialog(), DestinationEntryDialog(),
          DestinationTableDialog()})
        vsp::ui::AddDialog(module, std::move(dialog));
    // The strip is 3 * 16 wide and 16 high, that is, three 16-wide images side by side.
    vsp::ui::AddBitmap(module, IDB_PORT_IMAGES, "com ports", 3 * 16, 16);
    // The settings grids' CHARDLG method runs the select-character dialog registered above.
    RegisterSelectCharDialog();
}
