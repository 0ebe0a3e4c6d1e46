// The port's property sheet: its two pages, their rules, Apply, the settings-file buttons and
// the port status dialog.

#include "applet/ports/port_sheet.h"

#include "applet/common/common_resources.h"
#include "applet/common/error_messages.h"
#include "applet/common/product_settings.h"
#include "applet/ports/char_dialogs.h"
#include "applet/ports/panel_strings.h"
#include "applet/ports/port_devices.h"
#include "applet/ports/port_list.h"
#include "applet/ports/port_templates.h"
#include "devices/data_port.h"
#include "platform/ui/shell.h"
#include "platform/ui/udaccel.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/format_message.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"
#include "platform/win32/version.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Runtime class information for the four classes, as MFC's dynamic type checks need.
IMPLEMENT_DYNAMIC(CPortPropPage1, CPropertyPage)
IMPLEMENT_DYNAMIC(CPortPropPage2, CPropertyPage)
IMPLEMENT_DYNAMIC(CPortConfigSheet, CSubclassWnd)
IMPLEMENT_DYNAMIC(CPortStatusDlg, CDialog)

namespace {

// Indexes in the routing list filled in OnInitDialog: Server 0, Server/Client 1, Client 2.
constexpr int kRoutingServer = 0;
constexpr int kRoutingClient = 2;
// Index of "On data" in the connect list; 0 is "Immediatly".
constexpr int kConnectOnData = 1;
// Pairs of description and pattern separated by nulls; the literal's own terminator gives the
// second null that ends the list for the file dialogs.
constexpr char kFileFilter[] = "VSP config files (*.vsp)\0*.vsp\0All Files (*.*)\0*.*\0";

// A number edit checked against the value's range in the device key's list.
void ExchangeBoundedNumber(CDataExchange* exchange, int id, const portkey::NumberValue& row,
                           int* field) {
    // The int field goes through a UINT for DDX_Text and DDV_MinMaxUInt; on saving, a number
    // outside the row's lowest to highest fails the exchange before the field is written.
    UINT number = static_cast<UINT>(*field);
    DDX_Text(exchange, id, number);
    DDV_MinMaxUInt(exchange, number, static_cast<UINT>(row.lowest), static_cast<UINT>(row.highest));
    *field = static_cast<int>(number);
}

void FillList(CWnd* page, int id, std::initializer_list<const char*> texts) {
    // Items keep the order given, so their index is what DDX_CBIndex reads and writes.
    page->SendDlgItemMessage(id, CB_RESETCONTENT);
    for (const char* text : texts)
        page->SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void EnableItem(CWnd* dialog, int id, BOOL enable) {
    // A control the dialog lacks is skipped.
    if (CWnd* control = dialog->GetDlgItem(id))
        control->EnableWindow(enable);
}

void ShowItem(CWnd* dialog, int id, BOOL show) {
    if (CWnd* control = dialog->GetDlgItem(id))
        control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// The file a person picks in the file dialog; empty when cancelled.
CString ChooseVspFile(HWND owner, BOOL save) {
    // nMaxFile counts chars, which for the ANSI call equals sizeof file. Saving asks before
    // overwriting, and "vsp" is appended when no extension is typed.
    char file[MAX_PATH] = {};
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFilter = kFileFilter;
    request.lpstrFile = file;
    request.nMaxFile = sizeof file;
    request.lpstrDefExt = "vsp";
    request.Flags = OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : 0);
    BOOL chosen = save ? GetSaveFileNameA(&request) : GetOpenFileNameA(&request);
    return chosen ? CString(file) : CString();
}

} // namespace

// The port-name combo: the standard ports that may be replaced, the current name, and every
// free COM name.
CComPortCombo::~CComPortCombo() {
    // The image list is created by Fill and owned by the combo.
    if (m_images != nullptr)
        ImageList_Destroy(m_images);
}

int CComPortCombo::Append(LPCSTR name, int image, DWORD_PTR data) {
    COMBOBOXEXITEMA item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
    // Index -1 appends at the end; InsertItem returns the new item's index.
    item.iItem = -1;
    item.pszText = const_cast<LPSTR>(name);
    item.iImage = image;
    item.iSelectedImage = image;
    item.lParam = static_cast<LPARAM>(data);
    return InsertItem(&item);
}

// Items go in three groups: standard ports that may be replaced (data 1), the current name when
// not among them, then each free name COM1 to COM255 not yet listed (data 0); the item data is
// what page 1 saves as Subst. Example: COM1 and COM2 replaceable, current COM5 not substituted:
// COM1, COM2, COM5 at index 2, then the free names, with index 2 selected. Without a current name
// the first free one is selected, or none.
BOOL CComPortCombo::Fill(LPCSTR current, BOOL substituted) {
    ResetContent();
    if (m_images == nullptr)
        m_images = CreatePortImageList();
    SetImageList(m_images);
    std::vector<SubstitutablePort> ports;
    // A failed listing only leaves out the standard ports.
    EnumSubstitutablePorts(&ports);
    for (const SubstitutablePort& port : ports)
        Append(port.portName, kImageStandardPort, 1);
    int selected = -1;
    const bool hasCurrent = current != nullptr && *current != '\0';
    if (hasCurrent) {
        selected = FindStringExact(-1, current);
        if (selected < 0)
            selected = Append(current, substituted ? kImageStandardPort : -1, substituted ? 1 : 0);
        else
            SetItemData(selected, substituted ? 1 : 0);
    }
    const int firstFree = GetCount();
    for (int n = 1; n <= 255; ++n) {
        CString name;
        name.Format("COM%d", n);
        if (hasCurrent && std::strcmp(name, current) == 0)
            continue;
        if (FindStringExact(-1, name) >= 0)
            continue;
        HANDLE port = OpenVspPort(name, FALSE);
        if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
            continue;
        }
        // Only names whose open fails with ERROR_FILE_NOT_FOUND are offered; a port that opens or
        // fails otherwise is held.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            Append(name, -1, 0);
    }
    if (!hasCurrent && firstFree < GetCount())
        selected = firstFree;
    SetCurSel(selected);
    return TRUE;
}

// Page 1: general properties.

CPortPropPage1::CPortPropPage1(CPortConfigSheet* sheet)
    : CPropertyPage(IDD_PORT_PAGE_GENERAL), m_sheet(sheet), m_destination(nullptr) {
    // PSP_PREMATURE creates the page with the sheet rather than on first showing, so both pages
    // initialise at once and the sheet's setup that needs both windows can run.
    m_psp.dwFlags |= PSP_PREMATURE;
}

// -1 when nothing is chosen; the cast lets the const method send the message.
int CPortPropPage1::Selection(int id) const {
    return static_cast<int>(
        const_cast<CPortPropPage1*>(this)->SendDlgItemMessage(id, CB_GETCURSEL));
}

void CPortPropPage1::FillOnFlyList(BOOL tcp) {
    // The choice is read before the list is refilled and clamped to the new last index: In-Band
    // (2) becomes Out-of-Band (1) for UDP, and -1 stays -1.
    int selected = Selection(IDC_PAGE_ONFLY);
    if (tcp)
        FillList(this, IDC_PAGE_ONFLY,
                 {"Disabled", "Out-of-Band", "In-Band", "Disabled w FF escape"});
    else
        FillList(this, IDC_PAGE_ONFLY, {"Disabled", "Out-of-Band"});
    const int last = tcp ? 3 : 1;
    SendDlgItemMessage(IDC_PAGE_ONFLY, CB_SETCURSEL,
                       static_cast<WPARAM>(selected > last ? last : selected));
}

BOOL CPortPropPage1::OnInitDialog() {
    CPortConfig& config = m_sheet->Config();
    // The lists, the name combo and the destination control exist before the base OnInitDialog,
    // which runs DoDataExchange and needs them to place the settings.
    FillList(this, IDC_PAGE_TRANSPORT, {"UDP", "TCP"});
    FillList(this, IDC_PAGE_ROUTING, {"Server", "Server/Client", "Client"});
    FillList(this, IDC_PAGE_CONNECT, {"Immediatly", "On data"});
    FillList(this, IDC_PAGE_DESTINATION_MODE, {"Single destination", "Multi destination"});
    FillList(this, IDC_PAGE_TX_ERRORS, {"Prompt user", "Auto-discard"});
    FillOnFlyList(config.TransportProtocol == 1);
    m_nameCombo.SubclassDlgItem(IDC_PAGE_NAME, this);
    m_nameCombo.Fill(config.PortName.IsEmpty() ? nullptr : static_cast<LPCSTR>(config.PortName),
                     config.m_substituting);
    m_destination.m_address = &config.Destination;
    m_destination.m_readOnly = m_sheet->IsReadOnly();
    m_destination.CreateOverFrame(this, IDC_PAGE_DESTINATION_FRAME);
    CPropertyPage::OnInitDialog();
    // The status button shows only when the port reported a nonzero LastError.
    ShowItem(this, IDC_PAGE_STATUS, config.LastError != 0);
    ApplyRules();
    if (m_sheet->IsReadOnly()) {
        for (int id : {IDC_PAGE_TX_ERRORS, IDC_PAGE_NAME, IDC_PAGE_TRANSPORT, IDC_PAGE_LISTEN_PORT,
                       IDC_PAGE_ONFLY, IDC_PAGE_LOGGING, IDC_PAGE_DESTINATION_MODE,
                       IDC_PAGE_TIMEOUT, IDC_PAGE_TABLE, IDC_PAGE_CONNECT, IDC_PAGE_ROUTING})
            EnableItem(this, id, FALSE);
        m_destination.EnableControls(FALSE);
    }
    // Last, so the sheet sees the page complete; once both pages have reported, it attaches to the
    // holder window.
    m_sheet->OnPageInitDialog(this);
    return TRUE;
}

void CPortPropPage1::DoDataExchange(CDataExchange* exchange) {
    CPropertyPage::DoDataExchange(exchange);
    CPortConfig& config = m_sheet->Config();
    if (exchange->m_bSaveAndValidate) {
        // On saving, a name must be chosen; its text becomes PortName and its item data Subst, 1
        // for a standard port it replaces.
        exchange->PrepareCtrl(IDC_PAGE_NAME);
        int selected = m_nameCombo.GetCurSel();
        if (selected < 0)
            exchange->Fail();
        m_nameCombo.GetLBText(selected, config.PortName);
        config.Subst = static_cast<int>(m_nameCombo.GetItemData(selected));
    } else if (m_nameCombo.m_hWnd != nullptr) {
        // On loading, the item matching PortName without case is selected; with no match the
        // selection stays.
        for (int i = 0; i < m_nameCombo.GetCount(); ++i) {
            CString text;
            m_nameCombo.GetLBText(i, text);
            if (lstrcmpiA(text, config.PortName) == 0) {
                m_nameCombo.SetCurSel(i);
                break;
            }
        }
    }
    DDX_CBIndex(exchange, IDC_PAGE_TRANSPORT, config.TransportProtocol);
    // ConnectionTimeout goes through a UINT copy for DDX_Text.
    UINT timeout = config.ConnectionTimeout;
    DDX_Text(exchange, IDC_PAGE_TIMEOUT, timeout);
    config.ConnectionTimeout = timeout;
    DDX_CBIndex(exchange, IDC_PAGE_ROUTING, config.RoutingMode);
    DDX_CBIndex(exchange, IDC_PAGE_CONNECT, config.ConnectMode);
    DDX_Text(exchange, IDC_PAGE_LISTEN_PORT, config.LocalDataPort);
    // The range check follows its DDX_Text, as DDV calls must, and fails the save for values above
    // 65534.
    DDV_MinMaxInt(exchange, config.LocalDataPort, 0, 65534);
    // Zero is allowed only for Client: Server/Client (1) with port 0 shows the message and keeps
    // the page open on the edit.
    if (exchange->m_bSaveAndValidate && config.RoutingMode != kRoutingClient &&
        config.LocalDataPort == 0) {
        AfxMessageBox(IDS_LISTENING_PORT_ZERO);
        exchange->PrepareEditCtrl(IDC_PAGE_LISTEN_PORT);
        exchange->Fail();
    }
    // Mode 2 (what a load makes of any mode above 1) is neither item: the list shows none, and
    // the mode stays as it is until the person chooses one.
    if (!exchange->m_bSaveAndValidate || Selection(IDC_PAGE_DESTINATION_MODE) >= 0)
        DDX_CBIndex(exchange, IDC_PAGE_DESTINATION_MODE, config.DestinationMode);
    DDX_CBIndex(exchange, IDC_PAGE_ONFLY, config.OnFly);
    DDX_CBIndex(exchange, IDC_PAGE_TX_ERRORS, config.AutoDiscard);
    DDX_Check(exchange, IDC_PAGE_LOGGING, config.RXTXLogging);
    // The destination goes with the page: an address that does not read keeps the page open
    // instead of leaving the old one in place.
    if (m_destination.m_hWnd != nullptr &&
        !m_destination.UpdateData(exchange->m_bSaveAndValidate) && exchange->m_bSaveAndValidate) {
        exchange->PrepareCtrl(IDC_PAGE_DESTINATION_FRAME);
        exchange->Fail();
    }
}

void CPortPropPage1::ApplyDestinationModeRule() {
    // The single destination for mode 0, the table for mode 1; with neither item chosen (mode 2)
    // the driver uses neither, and neither shows.
    const int mode = Selection(IDC_PAGE_DESTINATION_MODE);
    if (m_destination.m_hWnd != nullptr)
        m_destination.ShowWindow(mode == 0 ? SW_SHOW : SW_HIDE);
    ShowItem(this, IDC_PAGE_TABLE, mode == 1);
}

// For Server or Server/Client the listening port follows the COM number: atoi of the name after
// its third character, plus 998, so "COM5" gives 1003 and a name with no number there gives 998.
// Names of three characters or fewer, no routing choice and Client leave the edit alone.
void CPortPropPage1::ApplyDefaultListeningPort() {
    const int routing = Selection(IDC_PAGE_ROUTING);
    if (routing == kRoutingClient || routing < 0)
        return;
    CString name;
    int selected = m_nameCombo.GetCurSel();
    if (selected >= 0)
        m_nameCombo.GetLBText(selected, name);
    if (name.GetLength() <= 3)
        return;
    SetDlgItemInt(IDC_PAGE_LISTEN_PORT,
                  static_cast<UINT>(std::atoi(static_cast<LPCSTR>(name) + 3) + 998), FALSE);
}

// A changed routing sets dependent values first: Client clears the listening port to 0, the others
// reset the destination mode to single and reapply its rule and the default port. Then, unless
// read-only, enabling follows routing and connect: destination mode only for Client with On data;
// destination, connect and table for all but Server; the listening port for all but Client.
void CPortPropPage1::ApplyRoutingRule(BOOL routingChanged) {
    const int routing = Selection(IDC_PAGE_ROUTING);
    if (routingChanged) {
        if (routing == kRoutingClient) {
            SetDlgItemText(IDC_PAGE_LISTEN_PORT, "0");
        } else {
            SendDlgItemMessage(IDC_PAGE_DESTINATION_MODE, CB_SETCURSEL, 0);
            ApplyDestinationModeRule();
            ApplyDefaultListeningPort();
        }
    }
    if (m_sheet->IsReadOnly())
        return;
    const int connect = Selection(IDC_PAGE_CONNECT);
    EnableItem(this, IDC_PAGE_DESTINATION_MODE,
               routing == kRoutingClient && connect == kConnectOnData);
    m_destination.EnableControls(routing != kRoutingServer);
    EnableItem(this, IDC_PAGE_CONNECT, routing != kRoutingServer);
    EnableItem(this, IDC_PAGE_TABLE, routing != kRoutingServer);
    EnableItem(this, IDC_PAGE_LISTEN_PORT, routing != kRoutingClient);
}

void CPortPropPage1::ApplyRules() {
    // Only enabling and visibility follow here; no value changes, since routingChanged is FALSE.
    ApplyDestinationModeRule();
    ApplyRoutingRule(FALSE);
}

BOOL CPortPropPage1::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == CBN_SELCHANGE) {
        switch (id) {
        case IDC_PAGE_DESTINATION_MODE:
            ApplyDestinationModeRule();
            return TRUE;
        case IDC_PAGE_ROUTING:
            ApplyRoutingRule(TRUE);
            return TRUE;
        case IDC_PAGE_NAME:
            ApplyDefaultListeningPort();
            return TRUE;
        case IDC_PAGE_CONNECT:
            // Choosing Immediatly forces single destination before the routing rule runs.
            if (Selection(IDC_PAGE_CONNECT) == 0) {
                SendDlgItemMessage(IDC_PAGE_DESTINATION_MODE, CB_SETCURSEL, 0);
                ApplyDestinationModeRule();
            }
            ApplyRoutingRule(FALSE);
            return TRUE;
        case IDC_PAGE_TRANSPORT:
            // The transport touches both pages, so the sheet handles it.
            m_sheet->UpdateTransportControls();
            return TRUE;
        default:
            break;
        }
    }
    if (code == BN_CLICKED && id == IDC_PAGE_TABLE) {
        // The table is edited in the settings directly, outside the page's exchange.
        EditDestinationTable(this, &m_sheet->Config().Table, m_sheet->IsReadOnly());
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDC_PAGE_STATUS) {
        CPortStatusDlg(this, m_sheet->Config().LastError).DoModal();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

BOOL CPortPropPage1::OnHelpInfo(HELPINFO* help) {
    ShowHelpTopic("vsp_manager.htm");
    return TRUE;
}

BOOL CPortPropPage1::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Load and Save show while either page is active: activation shows them and leaving a page
    // hides them.
    if (header->code == PSN_SETACTIVE || header->code == PSN_KILLACTIVE)
        m_sheet->ShowFileButtons(header->code == PSN_SETACTIVE);
    return CPropertyPage::OnNotify(wParam, lParam, result);
}

BOOL CPortPropPage1::OnApply() {
    // Short-circuit: the base OnApply runs only after the sheet accepted this page's Apply.
    return m_sheet->OnApply(this) && CPropertyPage::OnApply();
}

void CPortPropPage1::PostNcDestroy() {
    // After the window is gone the sheet counts the page; once both are counted it may delete
    // itself and the settings.
    CPropertyPage::PostNcDestroy();
    m_sheet->OnPagesReleased(this);
}

// Page 2: outbound packets.

CPortPropPage2::CPortPropPage2(CPortConfigSheet* sheet)
    : CPropertyPage(IDD_PORT_PAGE_PACKETS), m_sheet(sheet) {
    m_psp.dwFlags |= PSP_PREMATURE;
}

BOOL CPortPropPage2::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Delay runs 0 to 2550, stepping 10 and, after 3 seconds of holding, 100; length runs 1 to 255
    // in steps of 10.
    SendDlgItemMessage(IDC_PACKETS_DELAY_SPIN, UDM_SETBUDDY,
                       reinterpret_cast<WPARAM>(GetDlgItem(IDC_PACKETS_DELAY)->m_hWnd));
    SendDlgItemMessage(IDC_PACKETS_DELAY_SPIN, UDM_SETRANGE32, 0, 2550);
    UDACCEL delayAcceleration[] = {{0, 10}, {3, 100}};
    SendDlgItemMessage(IDC_PACKETS_DELAY_SPIN, UDM_SETACCEL, 2,
                       reinterpret_cast<LPARAM>(delayAcceleration));
    SendDlgItemMessage(IDC_PACKETS_LENGTH_SPIN, UDM_SETBUDDY,
                       reinterpret_cast<WPARAM>(GetDlgItem(IDC_PACKETS_LENGTH)->m_hWnd));
    SendDlgItemMessage(IDC_PACKETS_LENGTH_SPIN, UDM_SETRANGE32, 1, 255);
    UDACCEL lengthAcceleration[] = {{0, 10}};
    SendDlgItemMessage(IDC_PACKETS_LENGTH_SPIN, UDM_SETACCEL, 1,
                       reinterpret_cast<LPARAM>(lengthAcceleration));
    // After the base OnInitDialog, so the rules read buttons already set from the settings.
    ApplyRules();
    if (m_sheet->IsReadOnly())
        for (int id : {IDC_PACKETS_USE_DELAY, IDC_PACKETS_DELAY, IDC_PACKETS_LENGTH,
                       IDC_PACKETS_DELAY_SPIN, IDC_PACKETS_LENGTH_SPIN, IDC_PACKETS_IMMEDIATE,
                       IDC_PACKETS_ADVANCED, IDC_PACKETS_USE_CHARS, IDC_PACKETS_DEFAULTS})
            EnableItem(this, id, FALSE);
    m_sheet->OnPageInitDialog(this);
    return TRUE;
}

void CPortPropPage2::DoDataExchange(CDataExchange* exchange) {
    CPropertyPage::DoDataExchange(exchange);
    CPortConfig& config = m_sheet->Config();
    // The first button sends at once, the second makes packets.
    int packets = config.SendImmediatly != 0 ? 0 : 1;
    // Inverted mapping: SendImmediatly 1 checks the first button (0), and saving with the second
    // (1) gives SendImmediatly 0; DDX_Radio needs IDC_PACKETS_IMMEDIATE to be the group's first
    // button.
    DDX_Radio(exchange, IDC_PACKETS_IMMEDIATE, packets);
    config.SendImmediatly = packets != 0 ? 0 : 1;
    DDX_Check(exchange, IDC_PACKETS_USE_DELAY, config.UseMaxDelay);
    // Bounds come from the device key's value list by name, and the found row is dereferenced, so
    // MaxDelay and MaxLength must be listed there.
    ExchangeBoundedNumber(exchange, IDC_PACKETS_DELAY, *portkey::FindNumber("MaxDelay"),
                          &config.MaxDelay);
    ExchangeBoundedNumber(exchange, IDC_PACKETS_LENGTH, *portkey::FindNumber("MaxLength"),
                          &config.MaxLength);
    DDX_Check(exchange, IDC_PACKETS_USE_CHARS, config.UseStartStopChars);
}

void CPortPropPage2::ApplyRules() {
    // Read-only pages keep every control disabled, so no rule re-enables one.
    if (m_sheet->IsReadOnly())
        return;
    const bool immediate = IsDlgButtonChecked(IDC_PACKETS_IMMEDIATE) == BST_CHECKED;
    const bool delay = IsDlgButtonChecked(IDC_PACKETS_USE_DELAY) == BST_CHECKED;
    const bool chars = IsDlgButtonChecked(IDC_PACKETS_USE_CHARS) == BST_CHECKED;
    // The length controls are left to UpdateTransportControls, which ties them to the transport.
    EnableItem(this, IDC_PACKETS_USE_DELAY, !immediate);
    EnableItem(this, IDC_PACKETS_USE_CHARS, !immediate);
    EnableItem(this, IDC_PACKETS_DETAILS, !immediate && chars);
    EnableItem(this, IDC_PACKETS_DELAY, !immediate && delay);
    EnableItem(this, IDC_PACKETS_DELAY_SPIN, !immediate && delay);
}

BOOL CPortPropPage2::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) != BN_CLICKED)
        return CPropertyPage::OnCommand(wParam, lParam);
    CPortConfig& config = m_sheet->Config();
    switch (LOWORD(wParam)) {
    case IDC_PACKETS_IMMEDIATE:
    case IDC_PACKETS_ADVANCED:
    case IDC_PACKETS_USE_CHARS:
        ApplyRules();
        return TRUE;
    case IDC_PACKETS_USE_DELAY:
        // Checking the delay puts 10 in the edit and unchecking puts 0, before the rule enables or
        // disables it.
        SetDlgItemText(IDC_PACKETS_DELAY,
                       IsDlgButtonChecked(IDC_PACKETS_USE_DELAY) == BST_CHECKED ? "10" : "0");
        ApplyRules();
        return TRUE;
    case IDC_PACKETS_DETAILS:
        EditStartStopChars(this, &config, m_sheet->IsReadOnly());
        return TRUE;
    case IDC_PACKETS_DEFAULTS:
        // Defaults: immediate sending, no delay, length 255; the start and stop character settings
        // have no controls on this page, so they are reset in the settings directly.
        CheckDlgButton(IDC_PACKETS_IMMEDIATE, BST_CHECKED);
        CheckDlgButton(IDC_PACKETS_ADVANCED, BST_UNCHECKED);
        CheckDlgButton(IDC_PACKETS_USE_CHARS, BST_UNCHECKED);
        CheckDlgButton(IDC_PACKETS_USE_DELAY, BST_UNCHECKED);
        SetDlgItemText(IDC_PACKETS_DELAY, "0");
        SetDlgItemText(IDC_PACKETS_LENGTH, "255");
        config.StartOnAny = 1;
        config.UseStartStopChars = 0;
        config.StartChars.clear();
        config.EndChars.clear();
        ApplyRules();
        return TRUE;
    default:
        return CPropertyPage::OnCommand(wParam, lParam);
    }
}

BOOL CPortPropPage2::OnHelpInfo(HELPINFO* help) {
    ShowHelpTopic("vsp_outbound_packets.htm");
    return TRUE;
}

BOOL CPortPropPage2::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->code == PSN_SETACTIVE || header->code == PSN_KILLACTIVE)
        m_sheet->ShowFileButtons(header->code == PSN_SETACTIVE);
    return CPropertyPage::OnNotify(wParam, lParam, result);
}

BOOL CPortPropPage2::OnApply() {
    return m_sheet->OnApply(this) && CPropertyPage::OnApply();
}

void CPortPropPage2::PostNcDestroy() {
    CPropertyPage::PostNcDestroy();
    m_sheet->OnPagesReleased(this);
}

// The sheet.

CPortConfigSheet::CPortConfigSheet(CPortConfig* config, CPortDeviceKeyExchange* exchange,
                                   DWORD flags)
    : m_config(config), m_exchange(exchange), m_flags(flags), m_page1(this), m_page2(this) {
    // The port is opened through the door and held for the sheet's life, for the reload after
    // storing. Not found leaves the handle invalid and the sheet editable; any other failure shows
    // the in-use message and turns the sheet read-only.
    m_port = OpenVspPort(config->PortName, TRUE);
    if (m_port == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
        AfxMessageBox(IDS_PORT_IN_USE, MB_ICONINFORMATION);
        m_flags |= kReadOnly;
    }
}

CPortConfigSheet::~CPortConfigSheet() {
    Attach(nullptr);
    if (m_port != INVALID_HANDLE_VALUE)
        CloseHandle(m_port);
}

int CPortConfigSheet::PageBit(CPropertyPage* page) const {
    // Page 1 is bit 1 and any other page bit 2; the masks m_initialised, m_applied and m_released
    // are complete at 3.
    return page == &m_page1 ? 1 : 2;
}

void CPortConfigSheet::OnPageInitDialog(CPropertyPage* page) {
    m_initialised |= PageBit(page);
    // Waits for both pages and does its setup once; a call after the holder is attached returns.
    if (m_initialised != 3 || m_holder != nullptr)
        return;
    CWnd* holder = m_page1.GetParent();
    // The property sheet window is subclassed so WindowProc gets the clicks of the Load and Save
    // buttons made below.
    if (holder != nullptr && Attach(holder->m_hWnd)) {
        m_holder = holder->m_hWnd;
        CWnd* ok = holder->GetDlgItem(IDOK);
        CWnd* cancel = holder->GetDlgItem(IDCANCEL);
        HWND tab = reinterpret_cast<HWND>(holder->SendMessage(PSM_GETTABCONTROL));
        if (ok != nullptr && cancel != nullptr && tab != nullptr) {
            CRect okRect;
            ok->GetWindowRect(&okRect);
            holder->ScreenToClient(&okRect);
            RECT tabRect{};
            ::GetWindowRect(tab, &tabRect);
            ::MapWindowPoints(nullptr, m_holder, reinterpret_cast<POINT*>(&tabRect), 2);
            // OK and Cancel keep their size and move to the tab's right edge, 5 pixels apart: OK
            // 75 wide with the tab ending at 400 puts OK at 245 and Cancel at 325.
            const int w = okRect.Width();
            ShowItem(holder, IDC_SHEET_APPLY, FALSE);
            ok->SetWindowPos(nullptr, tabRect.right - 2 * w - 5, okRect.top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER);
            cancel->SetWindowPos(nullptr, tabRect.right - w, okRect.top, 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER);
            HFONT font = reinterpret_cast<HFONT>(holder->SendMessage(WM_GETFONT));
            const std::pair<int, const char*> buttons[] = {{IDC_SHEET_LOAD, "Load"},
                                                           {IDC_SHEET_SAVE, "Save"}};
            // Load and Save start at the tab's left edge, each OK's size and 5 pixels apart; they
            // are made without WS_VISIBLE and shown by ShowFileButtons when page 1 or 2 is
            // current.
            int x = tabRect.left;
            for (const auto& [id, text] : buttons) {
                HWND button = ::CreateWindowExA(
                    0, "BUTTON", text, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, x, okRect.top, w,
                    okRect.Height(), m_holder, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)),
                    nullptr, nullptr);
                ::SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
                x += w + 5;
            }
            HWND current = reinterpret_cast<HWND>(holder->SendMessage(PSM_GETCURRENTPAGEHWND));
            ShowFileButtons(current == m_page1.m_hWnd || current == m_page2.m_hWnd);
        }
    }
    // Runs once both pages exist, so the transport rules can reach the two windows.
    UpdateTransportControls();
}

void CPortConfigSheet::ShowFileButtons(BOOL show) {
    if (m_holder == nullptr)
        return;
    for (int id : {IDC_SHEET_LOAD, IDC_SHEET_SAVE})
        if (HWND button = ::GetDlgItem(m_holder, id))
            ::ShowWindow(button, show ? SW_SHOW : SW_HIDE);
}

void CPortConfigSheet::UpdateTransportControls() {
    if (m_page1.m_hWnd == nullptr || m_page2.m_hWnd == nullptr)
        return;
    const BOOL tcp = m_page1.SendDlgItemMessage(IDC_PAGE_TRANSPORT, CB_GETCURSEL) == 1;
    // TCP fixes MaxLength at 255 in the settings and the edit, and disables the length controls;
    // the on-the-fly list is refilled for the transport, clamping its choice.
    if (tcp) {
        m_config->MaxLength = 255;
        m_page2.SetDlgItemText(IDC_PACKETS_LENGTH, "255");
    }
    m_page1.FillOnFlyList(tcp);
    EnableItem(&m_page2, IDC_PACKETS_LENGTH, !IsReadOnly() && !tcp);
    EnableItem(&m_page2, IDC_PACKETS_LENGTH_SPIN, !IsReadOnly() && !tcp);
}

BOOL CPortConfigSheet::OnApply(CPropertyPage* page) {
    // Each page's Apply sets its bit; the checks run on the call that completes the mask, once for
    // both pages.
    m_applied |= PageBit(page);
    if (m_applied != 3)
        return TRUE;
    // Substituting under a name other than the one substituted before asks for confirmation;
    // Cancel keeps the sheet open.
    if (m_config->Subst && !(m_config->PortName == m_config->m_substitutedName) &&
        AfxMessageBox(IDS_SUBSTITUTION, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return FALSE;
    // Destination table mode (1) needs a switch prefix.
    if (m_config->DestinationMode == 1 && m_config->Table.SwitchPrefix.IsEmpty()) {
        AfxMessageBox(IDS_SWITCH_STRING_EMPTY, MB_ICONERROR);
        return FALSE;
    }
    CString why;
    if (!m_config->Validate(&why)) {
        AfxMessageBox(PanelString(IDS_INVALID_PORT_CONFIG, why), MB_ICONERROR);
        return FALSE;
    }
    // Stores only with kSaveOnApply, editable and with an exchange; otherwise the checked settings
    // stay in the config for the caller.
    const bool stores = (m_flags & kSaveOnApply) != 0 && !IsReadOnly() && m_exchange != nullptr;
    // A data port another port listens on would stop one of the two at the next boot (the one
    // that starts second): refused before anything is stored.
    if (stores) {
        // The port's own device instance goes with its listening port to DataPortConflict; a
        // nonempty text refuses the Apply.
        std::string why = vspdevices::DataPortConflict(
            vspdevices::ListeningPortOf(static_cast<std::uint32_t>(m_config->TransportProtocol),
                                        static_cast<std::uint32_t>(m_config->RoutingMode),
                                        static_cast<std::uint32_t>(m_config->LocalDataPort)),
            m_exchange->GetDevice().DevInst);
        if (!why.empty()) {
            AfxMessageBox(PanelString(IDS_INVALID_PORT_CONFIG, why.c_str()), MB_ICONERROR);
            return FALSE;
        }
    }
    // The mask clears only after every check passed; after a refusal it stays 3, so the next Apply
    // runs the checks on its first page's call.
    m_applied = 0;
    if (!stores)
        return TRUE;
    m_exchange->SetStoring(TRUE);
    if (!m_exchange->Exchange(m_config)) {
        ReportLastError(IDS_CONFIG_NOT_SAVED);
        return FALSE;
    }
    // Off Windows 9x, with a held port, the driver is told to reload; a failure here is reported
    // after the settings are already stored.
    if (!OnWindows9x() && m_port != INVALID_HANDLE_VALUE) {
        DWORD returned = 0;
        if (!DeviceIoControl(m_port, IOCTL_VAVADAPORT_RELOAD_CONFIG, nullptr, 0, nullptr, 0,
                             &returned, nullptr)) {
            ReportLastError(IDS_CONFIG_STORED_NOT_RELOADED);
            return FALSE;
        }
    }
    return TRUE;
}

void CPortConfigSheet::OnPagesReleased(CPropertyPage* page) {
    m_released |= PageBit(page);
    if (m_released != 3)
        return;
    // Ownership follows the flags: kDeleteConfig frees the settings and exchange, kDeleteSelf the
    // sheet, after which nothing may touch this object.
    if ((m_flags & kDeleteConfig) != 0) {
        delete m_exchange;
        delete m_config;
        m_exchange = nullptr;
        m_config = nullptr;
    }
    if ((m_flags & kDeleteSelf) != 0)
        delete this;
}

BOOL CPortConfigSheet::TransferPages(BOOL save) {
    // The on-the-fly list holds the modes of the settings' own transport before their mode is
    // chosen in it: the list of the transport shown until now may lack that mode.
    if (!save && m_page1.m_hWnd != nullptr)
        m_page1.FillOnFlyList(m_config->TransportProtocol == 1);
    // Page 1 goes first and a failing page stops the transfer.
    if (!m_page1.UpdateData(save) || !m_page2.UpdateData(save))
        return FALSE;
    if (!save) {
        // Loading sets the controls without selection notifications, so the rules are reapplied by
        // hand.
        m_page1.ApplyRules();
        m_page2.ApplyRules();
        UpdateTransportControls();
    }
    return TRUE;
}

void CPortConfigSheet::OnSaveFile() {
    CString file = ChooseVspFile(m_holder, TRUE);
    // The file is chosen before the pages are read, so a cancelled dialog leaves the settings as
    // they were.
    if (file.IsEmpty() || !TransferPages(TRUE))
        return;
    CString why;
    if (!m_config->Validate(&why)) {
        AfxMessageBox(PanelString(IDS_INVALID_PORT_CONFIG, why), MB_ICONERROR);
        return;
    }
    if (!SavePortConfigFile(*m_config, file, &why))
        ReportLastError(IDS_CONFIG_NOT_SAVED);
}

void CPortConfigSheet::OnLoadFile() {
    CString file = ChooseVspFile(m_holder, FALSE);
    if (file.IsEmpty())
        return;
    CString why;
    // The file is read into the settings, then the pages are refreshed from them; a failed read
    // shows its reason and leaves the pages unchanged.
    if (!LoadPortConfigFile(m_config, file, &why)) {
        AfxMessageBox(PanelString(IDS_INVALID_PORT_CONFIG, why), MB_ICONERROR);
        return;
    }
    TransferPages(FALSE);
}

LRESULT CPortConfigSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The Load and Save buttons are children of the holder, so their clicks arrive here rather
    // than at a page.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDC_SHEET_LOAD) {
            OnLoadFile();
            return 0;
        }
        if (LOWORD(wParam) == IDC_SHEET_SAVE) {
            OnSaveFile();
            return 0;
        }
    }
    return CSubclassWnd::WindowProc(message, wParam, lParam);
}

// The status dialog.

CPortStatusDlg::CPortStatusDlg(CWnd* parent, DWORD status)
    : CDialog(IDD_PORT_STATUS, parent), m_status(status) {}

CString CPortStatusDlg::Explain(DWORD status) {
    // Zero and three driver codes have fixed texts; any other code is looked up in the system's
    // messages, falling back to the unknown-status text.
    switch (status) {
    case 0:
        return PanelString(IDS_STATUS_SUCCESS);
    case 0xE0000001:
        return PanelString(IDS_STATUS_BAD_NAME);
    case 0xE0000002:
        return PanelString(IDS_STATUS_NAME_IN_USE);
    case 0xE0000003:
        return PanelString(IDS_STATUS_PORT_IN_USE);
    default:
        break;
    }
    CString system = FormatSystemError(status);
    return system.IsEmpty() ? PanelString(IDS_STATUS_UNKNOWN) : system;
}

BOOL CPortStatusDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CString code;
    // Eight hex digits: 5 shows as 0x00000005.
    code.Format("0x%08x", static_cast<unsigned>(m_status));
    SetDlgItemText(IDC_STATUS_CODE, code);
    // The explanation is kept whole while its characters are walked.
    const CString explanation = Explain(m_status);
    std::string text;
    for (char c : explanation.Str()) {
        // Each line feed gets a carriage return before it, "a\nb" becoming "a\r\nb", so the text
        // control breaks the line.
        if (c == '\n')
            text += '\r';
        text += c;
    }
    SetDlgItemText(IDC_STATUS_TEXT, text.c_str());
    return TRUE;
}

BOOL RunPortSheet(CWnd* parent, LPCSTR title, CPortConfig* config, CPortDeviceKeyExchange* exchange,
                  BOOL noApply) {
    // A stack sheet with no delete flags; it stores on Apply only when an exchange is given,
    // otherwise the pages leave their edits in config.
    CPortConfigSheet sheet(config, exchange,
                           exchange != nullptr ? CPortConfigSheet::kSaveOnApply : 0);
    CPropertySheet holder(title, parent);
    if (noApply)
        holder.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    holder.AddPage(&sheet.Page1());
    holder.AddPage(&sheet.Page2());
    // TRUE only for OK; Cancel and a failed dialog give FALSE.
    return holder.DoModal() == IDOK;
}

BOOL RunNewPortSheet(CWnd* parent, CPortConfig* config, CPortDeviceKeyExchange* exchange) {
    return RunPortSheet(parent, PanelString(IDS_NEW_PORT_TITLE), config, exchange, FALSE);
}
