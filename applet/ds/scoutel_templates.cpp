// The dialog templates and pictures of the device-server manager and its dialogs. Coordinates
// are dialog units.

#include "applet/ds/scoutel_templates.h"

#include "applet/ds/address_book_entry_dlg.h"
#include "applet/ds/ds_templates.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace {

using vsp::ui::DialogItemTemplate;
using vsp::ui::DialogTemplate;

// Builds the in-memory dialog templates of the manager and its dialogs from item descriptions.
// Item packs one control, Label a static eight units high, and Dialog a whole template;
// MakeScoutelTemplates collects every template in one vector. The three list dialogs share
// ListDialogItems, and all but the pin demo add AddInformationArea; both place their controls
// relative to the dialog's width and height. RegisterScoutelPictures registers the bitmaps and the
// icon that the manager and its lists load by id.
constexpr DWORD kShown = WS_VISIBLE;
constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// Lists carry no WS_VISIBLE, so they start hidden and SetAccessMode shows the current mode's list.
constexpr DWORD kList = WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
// The resizable style differs from the fixed one only by WS_THICKFRAME, which gives the sizing
// border the anchors and size grip rely on.
constexpr DWORD kResizable =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kFixed = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

DialogItemTemplate Item(const char* windowClass, const char* text, UINT id, DWORD style, int x,
                        int y, int width, int height) {
    return DialogItemTemplate{windowClass, text, static_cast<int>(id), style, x, y, width, height};
}

DialogItemTemplate Label(const char* text, int x, int y, int width) {
    return Item(WC_STATIC, text, static_cast<UINT>(IDC_STATIC), kShown, x, y, width, 8);
}

DialogTemplate Dialog(UINT id, const char* caption, DWORD style, int width, int height,
                      std::vector<DialogItemTemplate> items) {
    DialogTemplate dialog;
    dialog.id = static_cast<int>(id);
    dialog.caption = caption;
    dialog.style = style;
    dialog.width = width;
    dialog.height = height;
    dialog.items = std::move(items);
    return dialog;
}

// The part every device-server list dialog has: the access-mode combo, the two lists and
// Refresh.
std::vector<DialogItemTemplate> ListDialogItems(int width, int height) {
    // Lists leave 80 units on the right for the button column at width - 67: for 330 the lists
    // span 7..257 and the 60-unit buttons 263..323.
    int listWidth = width - 80;
    return {
        Item(WC_STATIC, "", IDC_MODE_FRAME, kShown | SS_ETCHEDHORZ, 7, 24, width - 14, 1),
        // Its height is that of the closed box: the lists and buttons below stay clickable.
        Item(WC_COMBOBOX, "", IDC_ACCESS_MODE, kShown | WS_TABSTOP | CBS_DROPDOWNLIST, 7, 7,
             width - 14, 12),
        Item(WC_LISTVIEW, "", IDC_LOCAL_LIST, kList, 7, 30, listWidth, height - 100),
        Item(WC_LISTVIEW, "", IDC_BOOK_LIST, kList, 7, 30, listWidth, height - 100),
        Item(WC_BUTTON, "&Refresh", IDC_REFRESH, kButton, width - 67, 30, 60, 14),
    };
}

// The frame, picture and text sit in the bottom 66 units; the anchors move them down together when
// the window grows.
void AddInformationArea(std::vector<DialogItemTemplate>& items, int width, int height) {
    items.push_back(Item(WC_STATIC, "", IDC_INFO_FRAME, kShown | SS_ETCHEDFRAME, 7, height - 66,
                         width - 14, 59));
    items.push_back(
        Item(WC_STATIC, "", IDC_INFO_PICTURE, kShown | SS_BITMAP, 12, height - 62, 40, 40));
    items.push_back(
        Item(WC_STATIC, "", IDC_INFO_TEXT, kShown | SS_NOTIFY, 58, height - 62, width - 70, 50));
}

DialogTemplate Manager() {
    constexpr int kWidth = 330;
    constexpr int kHeight = 240;
    std::vector<DialogItemTemplate> items = ListDialogItems(kWidth, kHeight);
    int x = kWidth - 67;
    const std::pair<UINT, const char*> buttons[] = {
        {IDC_SETTINGS, "&Settings"},
        {IDC_UPGRADE, "&Upgrade"},
        {IDC_INITIALIZE, "&Initialize"},
        {IDC_CHANGE_IP, "Change &IP"},
        {IDC_ROUTING_STATUS, "Routing S&tatus"},
        {IDC_BUZZ, "&Buzz!"},
    };
    // Job buttons stack 18 units apart from y 48, so the six end in the slot at 156. The book
    // label follows at 158, and Add, Remove and Edit sit at 168, 186 and 204.
    int y = 48;
    for (const auto& [id, text] : buttons) {
        items.push_back(Item(WC_BUTTON, text, id, kButton, x, y, 60, 14));
        y += 18;
    }
    items.push_back(Item(WC_STATIC, "Address book:", IDC_BOOK_LABEL, kShown, x, y + 2, 60, 8));
    y += 12;
    for (const auto& [id, text] : {std::pair<UINT, const char*>{IDC_ADD, "&Add"},
                                   {IDC_REMOVE, "Re&move"},
                                   {IDC_EDIT_ENTRY, "&Edit"}}) {
        items.push_back(Item(WC_BUTTON, text, id, kButton, x, y, 60, 14));
        y += 18;
    }
    // The COM list takes the same rectangle as the other two lists; only one of the three is shown
    // in any mode.
    items.push_back(Item(WC_LISTVIEW, "", IDC_COM_LIST, kList, 7, 30, kWidth - 80, kHeight - 100));
    // Style 0 leaves the no-network label hidden until OnInitDialog finds no sockets.
    items.push_back(Item(WC_STATIC, "(No Network!)", IDC_NO_NETWORK, 0, 7, 18, 60, 8));
    AddInformationArea(items, kWidth, kHeight);
    return Dialog(IDD_SCOUTEL, "Device Servers", kResizable, kWidth, kHeight, std::move(items));
}

DialogTemplate SelectDialog() {
    constexpr int kWidth = 330;
    constexpr int kHeight = 240;
    std::vector<DialogItemTemplate> items = ListDialogItems(kWidth, kHeight);
    items.push_back(
        Item(WC_BUTTON, "Select", IDOK, kButton | BS_DEFPUSHBUTTON, kWidth - 67, 48, 60, 14));
    items.push_back(Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, kWidth - 67, 66, 60, 14));
    AddInformationArea(items, kWidth, kHeight);
    return Dialog(IDD_DS_SELECT, "Device Servers", kResizable, kWidth, kHeight, std::move(items));
}

DialogTemplate PinDemo() {
    constexpr int kWidth = 330;
    constexpr int kHeight = 200;
    // Passing kHeight + 66 gives the lists 266 - 100 = 166 units, reaching y 196 in the 200-unit
    // dialog and using the space the omitted information area would take.
    std::vector<DialogItemTemplate> items = ListDialogItems(kWidth, kHeight + 66);
    items.push_back(Item(WC_BUTTON, "Pin Control", IDC_SETTINGS, kButton | BS_DEFPUSHBUTTON,
                         kWidth - 67, 48, 60, 14));
    items.push_back(Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, kWidth - 67, 66, 60, 14));
    return Dialog(IDD_PIN_DEMO, "Pin Control Demo", kResizable, kWidth, kHeight, std::move(items));
}

DialogTemplate IoDemo() {
    std::vector<DialogItemTemplate> items;
    const struct {
        const char* name;
        UINT low;
        int y;
    } outputs[] = {{"Pin0", IDC_PIN0_LO, 18}, {"Pin1", IDC_PIN1_LO, 34}, {"Pin3", IDC_PIN3_LO, 50}};
    items.push_back(Item(WC_BUTTON, "Outputs", static_cast<UINT>(IDC_STATIC), kShown | BS_GROUPBOX,
                         7, 5, 110, 64));
    for (const auto& output : outputs) {
        items.push_back(Label(output.name, 14, output.y + 2, 25));
        // WS_GROUP on each LO button starts a radio group per pin, so LO and HI exclude each other
        // only within one pin; HI's id is always LO's id + 1.
        items.push_back(Item(WC_BUTTON, "LO", output.low,
                             kShown | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 42, output.y, 30,
                             12));
        items.push_back(Item(WC_BUTTON, "HI", output.low + 1, kShown | BS_AUTORADIOBUTTON, 76,
                             output.y, 30, 12));
    }
    // WS_GROUP on the Inputs box ends the last pin's radio group.
    items.push_back(Item(WC_BUTTON, "Inputs", static_cast<UINT>(IDC_STATIC),
                         kShown | BS_GROUPBOX | WS_GROUP, 124, 5, 100, 80));
    const UINT states[] = {IDC_STATE0, IDC_STATE1, IDC_STATE2, IDC_STATE3};
    // Input rows are 15 units apart: labels at y 20, 35, 50, 65, each read-only box 2 units
    // higher.
    for (int pin = 0; pin < 4; ++pin) {
        static const char* const kNames[] = {"Pin0", "Pin1", "Pin2", "Pin3"};
        items.push_back(Label(kNames[pin], 131, 20 + pin * 15, 25));
        items.push_back(Item(WC_EDIT, "", states[pin], kShown | WS_BORDER | ES_READONLY, 160,
                             18 + pin * 15, 50, 12));
    }
    items.push_back(Item(WC_BUTTON, "&Update", IDC_UPDATE, kButton | WS_GROUP, 7, 92, 50, 14));
    items.push_back(Item(WC_BUTTON, "Close", IDCANCEL, kButton, 174, 92, 50, 14));
    return Dialog(IDD_IO_DEMO, "I/O Demo", kFixed, 231, 113, std::move(items));
}

DialogTemplate Refresh() {
    return Dialog(IDD_REFRESH, "Refreshing device list...", kFixed, 186, 50,
                  {
                      Item(WC_STATIC, "", IDC_REFRESH_ICON, kShown | SS_ICON, 7, 7, 20, 20),
                      Label("Please wait...", 36, 12, 100),
                      Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 129, 29, 50, 14),
                  });
}

DialogTemplate Settings() {
    return Dialog(
        IDD_DS_SETTINGS, "DS Settings", kResizable | WS_CLIPCHILDREN, 300, 220,
        {
            Item(WC_TABCONTROL, "", IDC_SETTINGS_TABS, kShown | WS_TABSTOP, 7, 7, 286, 184),
            Item(WC_BUTTON, "&Load...", IDC_SCRIPT_LOAD, kButton, 7, 199, 50, 14),
            Item(WC_BUTTON, "&Save...", IDC_SCRIPT_SAVE, kButton, 61, 199, 50, 14),
            Item(WC_BUTTON, "&Password...", IDC_PASSWORD_BUTTON, kButton, 115, 199, 56, 14),
            Item(WC_BUTTON, "OK", IDOK, kButton | BS_DEFPUSHBUTTON, 189, 199, 50, 14),
            Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 243, 199, 50, 14),
        });
}

// The grid-area frame and Reset overruns carry no WS_VISIBLE, so both start hidden.
DialogTemplate RoutingStatus() {
    return Dialog(
        IDD_DS_STATUS, "DS Status", kResizable, 240, 200,
        {
            Item(WC_STATIC, "", IDC_STATUS_GRID_AREA, SS_BLACKFRAME, 7, 7, 226, 165),
            Item(WC_BUTTON, "Reset overruns", IDC_RESET_OVERRUNS, WS_TABSTOP, 7, 179, 60, 14),
            Item(WC_BUTTON, "&Refresh", IDC_REFRESH, kButton, 129, 179, 50, 14),
            Item(WC_BUTTON, "Close", IDCANCEL, kButton | BS_DEFPUSHBUTTON, 183, 179, 50, 14),
        });
}

DialogTemplate Tuning() {
    std::vector<DialogItemTemplate> items;
    const std::pair<UINT, const char*> fields[] = {
        {IDC_TIMER_GRANULARITY, "Timer granularity:"},
        {IDC_REFRESH_TIMEOUT, "Timeout for request (ms):"},
        {IDC_REFRESH_LAST_TIMEOUT, "Timeout for last retry (ms):"},
        {IDC_REFRESH_RETRIES, "Number of retries for timed out requests:"},
        {IDC_MAX_ACTIVE, "Max active requests:"},
        {IDC_BROADCAST_PORT, "UDP Broadcast local port"},
        {IDC_ASYNC_BATCH, "Asynchronous batch size:"},
        {IDC_BROADCAST_BATCH, "Asynchrounous batch size (broadcast mode):"},
        {IDC_EXCHANGE_RETRIES, "Number of retries for timed out DS requests:"},
        {IDC_EXCHANGE_TIMEOUT, "Timeout for DS request (ms):"},
    };
    // Each field takes a 16-unit row: ten rows end at y 167, the buttons sit at 171 and the dialog
    // is 167 + 25 = 192 units high.
    int y = 7;
    for (const auto& [id, text] : fields) {
        items.push_back(Label(text, 7, y + 2, 150));
        // ES_NUMBER lets only digits be typed into the tuning values.
        items.push_back(Item(WC_EDIT, "", id, kEdit | ES_NUMBER, 160, y, 50, 12));
        y += 16;
    }
    items.push_back(Item(WC_BUTTON, "OK", IDOK, kButton | BS_DEFPUSHBUTTON, 106, y + 4, 50, 14));
    items.push_back(Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 160, y + 4, 50, 14));
    return Dialog(IDD_SCOUTEL_SETTINGS, "Scoutel Settings", kFixed, 217, y + 25, std::move(items));
}

DialogTemplate Password() {
    return Dialog(
        IDD_PASSWORD, "Password", kFixed, 180, 90,
        {
            Item(WC_STATIC, "Enter new login password for this Device Server.\n(6 characters max)",
                 IDC_PASSWORD_TEXT, kShown, 7, 7, 166, 18),
            Label("Password:", 7, 32, 50),
            Item(WC_EDIT, "", IDC_NEW_PASSWORD, kEdit | ES_PASSWORD, 70, 30, 103, 12),
            Label("Re-type password:", 7, 50, 60),
            Item(WC_EDIT, "", IDC_CONFIRM_PASSWORD, kEdit | ES_PASSWORD, 70, 48, 103, 12),
            Item(WC_BUTTON, "OK", IDOK, kButton | BS_DEFPUSHBUTTON, 69, 69, 50, 14),
            Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 123, 69, 50, 14),
        });
}

DialogTemplate NotifyBitmask() {
    return Dialog(IDD_NOTIFY_BITMASK, "Edit Notification Bitmask", kFixed, 170, 62,
                  {
                      Item(WC_BUTTON, "Transmit changes on CTS line", IDC_NOTIFY_CTS,
                           kShown | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 7, 156, 10),
                      Item(WC_BUTTON, "Transmit changes on DSR line", IDC_NOTIFY_DSR,
                           kShown | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 21, 156, 10),
                      Item(WC_BUTTON, "OK", IDOK, kButton | BS_DEFPUSHBUTTON, 59, 41, 50, 14),
                      Item(WC_BUTTON, "Cancel", IDCANCEL, kButton, 113, 41, 50, 14),
                  });
}

} // namespace

// The ids inside each template, not this order, identify the dialogs.
std::vector<DialogTemplate> MakeScoutelTemplates() {
    return {Manager(),  SelectDialog(),  PinDemo(), IoDemo(),   Refresh(),
            Settings(), RoutingStatus(), Tuning(),  Password(), NotifyBitmask()};
}

void RegisterScoutelPictures(HINSTANCE module) {
    // The status column's images side by side: nine 16 x 16 connection images (blank,
    // connection states 0 to 6, the session) and seven 20 x 16 status images (blank, status
    // 0 to 5).
    vsp::ui::AddBitmap(module, IDB_CONNECTION_ICONS, "connection", 9 * 16, 16);
    vsp::ui::AddBitmap(module, IDB_STATUS_ICONS, "status", 7 * 20, 16);
    // The four 64 x 64 pictures below are the ones OnInitDialog loads into m_pictures, in this
    // same order.
    vsp::ui::AddBitmap(module, IDB_LOCAL_SEGMENT, "local segment", 64, 64);
    vsp::ui::AddBitmap(module, IDB_ADDRESS_BOOK, "address book", 64, 64);
    vsp::ui::AddBitmap(module, IDB_SELECTED_DS, "device server", 64, 64);
    vsp::ui::AddBitmap(module, IDB_COM_MODE, "com port", 64, 64);
    vsp::ui::AddIcon(module, IDI_SCOUTEL, "Scoutel");
}
