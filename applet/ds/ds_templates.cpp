/*
 * Builds the exchange dialog, its pages 1073 to 1079 and the address-book entry dialog in memory,
 * then registers them once per process with the class library's resource module. The same pass
 * registers the common resources, the Scoutel templates and pictures, the device-server strings
 * and the bitmask dialog. Each page is a 235 by 60 child template, the size of the exchange
 * dialog's hidden page area. FindDSTemplate always registers before it looks an id up.
 */
#include "applet/ds/ds_templates.h"

#include "applet/common/common_resources.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/password_dlg.h"
#include "applet/ds/scoutel_templates.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

#include <mutex>

namespace {

using vsp::ui::DialogItemTemplate;
using vsp::ui::DialogTemplate;

constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// Zero adds no style bit, so an item built with it starts invisible.
constexpr DWORD kHidden = 0; // no WS_VISIBLE
constexpr DWORD kShown = WS_VISIBLE;
// Pages are captionless child controls placed inside the exchange dialog.
constexpr DWORD kPageStyle = WS_CHILD | DS_CONTROL | DS_SETFONT;

DialogItemTemplate Item(const char* windowClass, const char* text, int id, DWORD style, int x,
                        int y, int width, int height) {
    return DialogItemTemplate{windowClass, text, id, style, x, y, width, height};
}

// The text item every page has.
DialogItemTemplate PageText(const char* text, int height) {
    // Width 221 leaves a 7-unit margin on each side of the 235-unit page. The height is chosen so
    // the next item fits below: height 24 ends at 31, and page 1073's progress bar starts at 36.
    return Item(WC_STATIC, text, IDC_DS_PAGE_TEXT, kShown | SS_LEFT | SS_NOTIFY, 7, 7, 221, height);
}

DialogTemplate ExchangeDialog() {
    DialogTemplate dialog;
    dialog.id = kExchangeDialogTemplate;
    dialog.caption = "Communicating with Device Server";
    dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    dialog.width = 235;
    dialog.height = 90;
    // The page area covers the top 60 units. The etched line at 61 separates it from the button
    // row at 69, and 69 plus the buttons' 14 units ends at 83 of the dialog's 90.
    dialog.items = {
        Item(WC_STATIC, "", IDC_DS_PAGE_AREA, kHidden | SS_BLACKFRAME, 0, 0, 235, 60),
        Item(WC_STATIC, "", IDC_STATIC, kShown | SS_ETCHEDHORZ, 0, 61, 235, 1),
    };
    // The buttons wait hidden until a layout places them; their own place does not matter.
    const std::pair<int, const char*> buttons[] = {
        {IDOK, "OK"},    {IDCANCEL, "Cancel"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"},
        {IDYES, "&Yes"}, {IDNO, "&No"},        {IDCLOSE, "&Close"}};
    for (const auto& [id, text] : buttons)
        dialog.items.push_back(Item(WC_BUTTON, text, id, kHidden | kButton, 0, 69, 50, 14));
    // These are captionless hidden buttons 1101 to 1108 on the button row; 1103 is left out
    // because it is the page area's id.
    const std::pair<int, int> placeholders[] = {{1106, 12},  {1102, 38},  {1105, 66}, {1101, 92},
                                                {1108, 120}, {1104, 146}, {1107, 174}};
    for (const auto& [id, x] : placeholders)
        dialog.items.push_back(Item(WC_BUTTON, "", id, kHidden | BS_PUSHBUTTON, x, 69, 50, 14));
    return dialog;
}

DialogTemplate AddressBookEntryDialog() {
    DialogTemplate dialog;
    // Its ids 1075 and 1109 also appear in the pages. Control ids only need to differ within one
    // template, so the reuse does not clash.
    dialog.id = 1067;
    dialog.caption = "Address Book Entry";
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    dialog.width = 220;
    dialog.height = 110;
    dialog.items = {
        Item(WC_STATIC, "IP-address:", 1262, kShown, 7, 9, 60, 8),
        Item(WC_IPADDRESS, "", 1075, kShown | WS_TABSTOP, 70, 7, 100, 12),
        Item(WC_STATIC, "Access method:", IDC_STATIC, kShown, 7, 27, 60, 8),
        Item(WC_COMBOBOX, "", 1259, kShown | WS_TABSTOP | CBS_DROPDOWNLIST, 70, 25, 100, 60),
        Item(WC_STATIC, "Port:", IDC_STATIC, kShown, 7, 45, 60, 8),
        Item(WC_EDIT, "", 1261, kShown | WS_BORDER | WS_TABSTOP | ES_NUMBER, 70, 43, 50, 12),
        Item(WC_STATIC, "Comment:", IDC_STATIC, kShown, 7, 63, 60, 8),
        Item(WC_EDIT, "", 1109, kShown | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 70, 61, 143, 12),
        Item(WC_BUTTON, "OK", IDOK, kShown | kButton | BS_DEFPUSHBUTTON, 107, 89, 50, 14),
        Item(WC_BUTTON, "Cancel", IDCANCEL, kShown | kButton, 163, 89, 50, 14),
    };
    return dialog;
}

DialogTemplate Page(int id, std::vector<DialogItemTemplate> items) {
    DialogTemplate page;
    page.id = id;
    page.style = kPageStyle;
    page.width = 235;
    page.height = 60;
    page.items = std::move(items);
    return page;
}

std::vector<DialogTemplate> MakeTemplates() {
    std::vector<DialogTemplate> templates;
    templates.push_back(ExchangeDialog());
    templates.push_back(
        Page(1073, {PageText("Please wait...", 24),
                    Item(PROGRESS_CLASS, "", IDC_DS_PROGRESS, kShown, 7, 36, 221, 12)}));
    templates.push_back(Page(1074, {PageText("Please wait...", 46)}));
    templates.push_back(Page(
        1075,
        {PageText("Enter login password for this Device Server.", 24),
         Item(WC_EDIT, "", IDC_DS_PASSWORD,
              kShown | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 7, 36, 120, 12)}));
    templates.push_back(Page(
        1076,
        {PageText("The firmware on this Device Server is too old and is not supported by "
                  "the Scoutel. The Scoutel works with firmware V2.21 or higher.",
                  28),
         Item(WC_STATIC, "Current firmware version:", IDC_STATIC, kShown, 7, 40, 90, 8),
         Item(WC_EDIT, "", IDC_DS_VERSION, kShown | WS_BORDER | ES_READONLY, 100, 38, 60, 12)}));
    // Like page 1079, this page carries a hidden 1 by 1 item whose text is the name of its help
    // topic.
    templates.push_back(Page(
        1077,
        {PageText("Select firmware file to upload into the Device Server. Make sure you choose "
                  "correct firmware file.",
                  22),
         Item(WC_EDIT, "", IDC_DS_FIRMWARE_PATH, kShown | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
              7, 32, 170, 12),
         Item(WC_BUTTON, "Browse...", IDC_DS_BROWSE, kShown | kButton, 181, 31, 47, 14),
         Item(WC_STATIC, "sct_upgrade.htm", IDC_DS_HELP_TOPIC, kHidden, 0, 0, 1, 1)}));
    // The error page has no PageText. Its text keeps the id IDC_DS_PAGE_TEXT but starts at x 35,
    // which leaves room for the 20-unit icon at x 7.
    templates.push_back(
        Page(1078, {Item(WC_STATIC, "", IDC_DS_ERROR_ICON, kShown | SS_ICON, 7, 7, 20, 20),
                    Item(WC_STATIC, "Error!", IDC_DS_PAGE_TEXT, kShown | SS_LEFT | SS_NOTIFY, 35, 7,
                         193, 46)}));
    templates.push_back(
        Page(1079, {PageText("Enter new IP-address for this Device Server", 22),
                    Item(WC_IPADDRESS, "", IDC_DS_NEW_IP, kShown | WS_TABSTOP, 7, 32, 100, 12),
                    Item(WC_STATIC, "sct_change_ip.htm", IDC_DS_HELP_TOPIC, kHidden, 0, 0, 1, 1)}));
    templates.push_back(AddressBookEntryDialog());
    return templates;
}

} // namespace

void EnsureDSResources() {
    static std::once_flag registered;
    // std::call_once runs the lambda once even under concurrent calls. If it throws, the next call
    // tries again.
    std::call_once(registered, [] {
        // Everything goes into the module that is the resource handle at the first call.
        HINSTANCE module = AfxGetResourceHandle();
        // The message dialog and the common texts the manager's messages use.
        RegisterCommonResources(module);
        for (DialogTemplate& dialog : MakeTemplates())
            vsp::ui::AddDialog(module, std::move(dialog));
        for (DialogTemplate& dialog : MakeScoutelTemplates())
            vsp::ui::AddDialog(module, std::move(dialog));
        RegisterScoutelPictures(module);
        RegisterDSStrings(module);
        // The described settings' NBITMASK method runs the manager's bitmask dialog.
        RegisterNotifyBitmaskDialog();
    });
}

// Registration comes first so a lookup never searches an empty module; an unknown id gives null.
const vsp::ui::DialogTemplate* FindDSTemplate(UINT id) {
    EnsureDSResources();
    return vsp::ui::FindDialogTemplate(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
}
