// The step base classes and the steps that choose the job and the link's ends.

#include "applet/wizard/conwiz_steps.h"

#include "applet/common/mac_text.h"
#include "applet/common/message_dialog.h"
#include "applet/common/network_helpers.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_jobs.h"
#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_select_dlg.h"
#include "applet/ds/ds_serial_exchange.h"
#include "applet/ds/ds_strings.h"
#include "applet/ports/panel_strings.h"
#include "applet/wizard/conwiz_dlg.h"
#include "applet/wizard/conwiz_ids.h"
#include "applet/wizard/wizard_strings.h"
#include "platform/ui/shell.h"
#include "platform/win32/file_api.h"
#include "platform/win32/registry.h"

#include <algorithm>
#include <cstdio>
#include <string>

// Both step bases get MFC runtime class information.
IMPLEMENT_DYNAMIC(CConWizStepDlg, CWizardStepDlg)
IMPLEMENT_DYNAMIC(CConWizEmptyDlg, CConWizStepDlg)

namespace {

// "Don't show" screens in a row are few; the bound only guards against a loop.
constexpr int kMaximumSkips = 8;
// The standard Telnet port.
constexpr UINT kTelnetPort = 23;
// The index order must match kAccessUdp, kAccessInband and kAccessTelnet, since DDX_CBIndex stores
// the combo index in entry.access.
const char* const kAccessNames[] = {"Out-of-Band (UDP)", "In-Band (TCP)", "Telnet (TCP)"};

void FillAccessMethods(CWnd* step) {
    HWND combo = ::GetDlgItem(step->m_hWnd, IDC_CW_ACCESS_METHOD);
    ::SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (const char* name : kAccessNames)
        ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
}

// The COM ports of this computer (the serial map), into a list box.
void FillComPorts(CWnd* step, const CString& selected) {
    HWND list = ::GetDlgItem(step->m_hWnd, IDC_CW_COM_PORTS);
    ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
    HKEY key = nullptr;
    // If the key cannot be opened, the list stays empty.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    // A computer has at most a few hundred ports.
    for (DWORD index = 0; index < 1024; ++index) {
        char name[256] = {};
        DWORD nameSize = sizeof name;
        char value[256] = {};
        // One byte is kept back, so the value stays NUL-terminated even when the registry string
        // lacks its terminator.
        DWORD valueSize = sizeof value - 1;
        DWORD type = 0;
        // Enumeration ends at the first value that cannot be read, which includes the end of the
        // list.
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(value), &valueSize) != ERROR_SUCCESS)
            break;
        // Only string values are added as port names.
        if (type == REG_SZ)
            ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(value));
    }
    RegCloseKey(key);
    ::SendMessageA(list, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(static_cast<LPCSTR>(selected)));
}

CString SelectedComPort(CWnd* step) {
    HWND list = ::GetDlgItem(step->m_hWnd, IDC_CW_COM_PORTS);
    // LB_GETCURSEL gives -1 with no selection, returned as an empty name.
    LRESULT index = ::SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (index < 0)
        return CString();
    char text[256] = {};
    LRESULT length = ::SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // A name that would not fit the buffer also gives an empty name.
    if (length < 0 || length >= static_cast<LRESULT>(sizeof text))
        return CString();
    ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

// The file dialog of a script: its path goes into the step's path edit.
void ChooseScript(CWnd* step, BOOL save) {
    CString current;
    step->GetDlgItemText(IDC_CW_SCRIPT_PATH, current);
    char file[260] = {};
    // The current path is the dialog's starting file; snprintf cuts it to 259 characters and ends
    // it with a NUL.
    std::snprintf(file, sizeof file, "%s", static_cast<LPCSTR>(current));
    // The filter's form for the file dialog: its fields end in NULs.
    std::string filter = kScriptFilter;
    std::replace(filter.begin(), filter.end(), '|', '\0');
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = step->m_hWnd;
    request.lpstrFilter = filter.c_str();
    request.lpstrFile = file;
    request.nMaxFile = sizeof file;
    request.lpstrDefExt = kScriptExtension;
    // Saving asks before overwriting; opening requires an existing file.
    request.Flags = OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    // If the dialog is cancelled the edit keeps its text.
    if (save ? GetSaveFileNameA(&request) : GetOpenFileNameA(&request))
        step->SetDlgItemText(IDC_CW_SCRIPT_PATH, file);
}

// The settings read check with the wizard's firmware test: a device server without extended
// status cannot take the wizard's settings.
void WizardReadCheck(CDSNetworkExchange* exchange, DSStatus* status, void* data) {
    // The usual read check runs first; the firmware test is added after it.
    SettingsReadCheck(exchange, status, data);
    if (status->extstatus == 0)
        exchange->AskUser(nullptr, nullptr, IDS_DS_OLD_FIRMWARE, {kAnswerClose});
}

// Finds out whether a device server is on this segment: it is when it answers a broadcast
// status request (its MAC in the reply).
class CVerifyLocalJob : public CConfig {
public:
    explicit CVerifyLocalJob(ConWizDSModel* end) : m_end(end) {}
    void Exchange(CConfigExchange* exchange) override {
        auto* network = static_cast<CDSNetworkExchange*>(exchange);
        // The end is taken as local until NotLocal gets a Yes and marks it remote.
        m_end->entry.location = 1;
        network->SetProgressText(IDS_WIZ_VERIFYING_LOCAL);
        DSRequestOptions options;
        // Only a reply carrying this end's MAC counts, so other servers answering the broadcast
        // are ignored.
        options.match = MatchMac;
        options.matchData = m_end->entry.status.ethernet;
        options.failure = NotLocal;
        options.failureData = m_end;
        CString reply;
        // The reply text itself is not used; the outcome is the location set on the end.
        network->SendCommand("X", &reply, &options, TRUE);
    }

private:
    static BOOL MatchMac(CDSExchange*, DSRequest* request, CString* text, DWORD, void* mac) {
        // Everything from the last '|' on is dropped, then a reply must start with 'A' or 'a' and
        // the rest must parse as a status with this end's MAC; on a match the text passed back is
        // the trimmed reply.
        CString data = *text;
        int bar = data.ReverseFind('|');
        if (bar >= 0)
            data = data.Left(bar);
        DSStatus status;
        if (data.GetLength() < 2 || (data[0] != 'A' && data[0] != 'a') ||
            !status.Parse(data.Mid(1)))
            return FALSE;
        if (CompareMac(status.ethernet, static_cast<const BYTE*>(mac)) != 0)
            return FALSE;
        (void)request;
        *text = data;
        return TRUE;
    }
    static int NotLocal(CDSExchange* exchange, DSRequest* request, void* end) {
        // Only a timeout means "not local"; any other failure cancels.
        if (request->status != ERROR_TIMEOUT)
            return kAnswerCancel;
        int answer = exchange->AskUser(nullptr, nullptr, IDS_WIZ_NOT_LOCAL,
                                       {kAnswerYes, kAnswerRetry, kAnswerCancel});
        // Yes marks the end remote (location 0); the answer goes back to the exchange.
        if (answer == kAnswerYes)
            static_cast<ConWizDSModel*>(end)->entry.location = 0;
        return answer;
    }

    ConWizDSModel* m_end;
};

} // namespace

// ---- The step base ----

CConWizStepDlg::CConWizStepDlg(UINT templateId, CConWizardDlg* wizard, int end)
    : CWizardStepDlg(templateId, wizard), m_owner(wizard), m_end(end) {}

CConWizConfig& CConWizStepDlg::Model() const {
    return m_owner->GetModel();
}

ConWizDSModel& CConWizStepDlg::End() const {
    // Steps not tied to an end (m_end negative) use end 1.
    return Model().End(m_end < 0 ? 0 : m_end);
}

BOOL CConWizStepDlg::OnInitDialog() {
    LOGFONTA font{};
    ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    // 700 is the bold weight.
    font.lfWeight = 700;
    m_boldFont.CreateFontIndirect(&font);
    if (CWnd* title = GetDlgItem(IDC_CW_TITLE))
        title->SetFont(&m_boldFont);
    m_link.SubclassDlgItem(IDC_CW_LINK, this);
    // The title is set before the base OnInitDialog runs.
    UpdateTitle();
    return CWizardStepDlg::OnInitDialog();
}

void CConWizStepDlg::UpdateTitle() {
    // Steps without a hidden format control keep their title.
    CWnd* format = GetDlgItem(IDC_CW_TITLE_FORMAT);
    if (format == nullptr)
        return;
    // Example: "Device Server%i" on end 2 of a server link becomes "Device Server #2"; in other
    // links "%i" is removed. At most four are replaced.
    CString text;
    format->GetWindowText(text);
    CString number;
    if (Model().action == kActionServerLink && m_end >= 0)
        number.Format(" #%d", m_end + 1);
    // Every "%i" of the format; a title holds one or none.
    for (int at = text.Find("%i"), count = 0; at >= 0 && count < 4; at = text.Find("%i"), ++count)
        text = text.Left(at) + number + text.Mid(at + 2);
    SetDlgItemText(IDC_CW_TITLE, text);
}

CWizardStepDlg* CConWizStepDlg::GetNextStep() {
    // Skipped "don't show" screens are passed over; after eight of them the last one reached is
    // returned even if skipped.
    CWizardStepDlg* next = GetOwnNext();
    for (int skips = 0; skips < kMaximumSkips; ++skips) {
        auto* empty = dynamic_cast<CConWizEmptyDlg*>(next);
        if (empty == nullptr || !empty->IsSkipped())
            break;
        next = empty->GetOwnNext();
    }
    return next;
}

void CConWizStepDlg::GetHelpTopic(CString& topic) {
    CString format;
    if (CWnd* hidden = GetDlgItem(IDC_CW_HELP_TOPIC))
        hidden->GetWindowText(format);
    // The format from the hidden control gets action + 1; in a server link the end's number goes
    // before the last dot, so "cw_3_x.htm" becomes "cw_3_x2.htm" for end 2.
    topic.Format(format, Model().action + 1);
    if (Model().action == kActionServerLink && m_end >= 0) {
        int dot = topic.ReverseFind('.');
        if (dot >= 0) {
            CString number;
            number.Format("%d", m_end + 1);
            topic = topic.Left(dot) + number + topic.Mid(dot);
        }
    }
}

void CConWizStepDlg::Enable(int id, BOOL enable) {
    // A missing control is ignored here and in Show.
    if (CWnd* control = GetDlgItem(id))
        control->EnableWindow(enable);
}

void CConWizStepDlg::Show(int id, BOOL show) {
    if (CWnd* control = GetDlgItem(id))
        control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CConWizStepDlg::Refuse(CDataExchange* exchange, UINT messageId, int focusId) {
    ShowMessageId(messageId, MB_OK | MB_ICONEXCLAMATION);
    exchange->PrepareCtrl(focusId);
    // Fail throws, so the caller's lines after Refuse do not run.
    exchange->Fail();
}

void CConWizStepDlg::OpenChosenSerialPort(CDataExchange* exchange) {
    CString port = SelectedComPort(this);
    if (port.IsEmpty()) {
        // Without a chosen port Fail throws before the port is opened.
        exchange->PrepareCtrl(IDC_CW_COM_PORTS);
        exchange->Fail();
    }
    if (!Model().OpenSerialExchange(port))
        Refuse(exchange, IDS_DS_SERIAL_PORT_BUSY, IDC_CW_COM_PORTS);
}

void CConWizEmptyDlg::DoDataExchange(CDataExchange* exchange) {
    // The check box is bound to the flag m_flag points to.
    DDX_Check(exchange, IDC_CW_DONT_SHOW, *m_flag);
}

// ---- Welcome and kind of link ----

BOOL CCwWelcomeDlg::OnInitDialog() {
    CConWizStepDlg::OnInitDialog();
    LOGFONTA font{};
    ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfWeight = 700;
    // Height and width are doubled for the welcome title, on top of bold.
    font.lfHeight *= 2;
    font.lfWidth *= 2;
    m_bigFont.CreateFontIndirect(&font);
    if (CWnd* title = GetDlgItem(IDC_CW_WELCOME_TITLE))
        title->SetFont(&m_bigFont);
    ReplaceCompanyName(this, IDC_CW_WELCOME_TITLE, TRUE);
    ReplaceCompanyName(this, IDC_CW_WELCOME_TEXT, TRUE);
    return TRUE;
}

void CCwKindDlg::DoDataExchange(CDataExchange* exchange) {
    // The port link is offered only when the port manager component is installed.
    const BOOL portsOffered = (GetComponentsMask() & kComponentPortManager) != 0;
    if (!exchange->m_bSaveAndValidate)
        Enable(IDC_CW_KIND_PORT, portsOffered);
    int action = Model().action;
    DDX_Radio(exchange, IDC_CW_KIND_PORT, action);
    if (!exchange->m_bSaveAndValidate)
        return;
    // An index out of range, or a port link without the component, is refused with focus on the
    // application radio.
    if (action < kActionPortLink || action > kActionRemoteJob ||
        (action == kActionPortLink && !portsOffered)) {
        exchange->PrepareCtrl(IDC_CW_KIND_APPLICATION);
        exchange->Fail();
    }
    // The job is stored only after it has passed the check above.
    Model().action = action;
    CConWizardDlg::Steps& steps = Wizard().GetSteps();
    switch (action) {
    case kActionPortLink:
        SetNextStep(&steps.port);
        break;
    case kActionRemoteJob:
        SetNextStep(&steps.access);
        break;
    default:
        SetNextStep(&steps.specify1);
        break;
    }
}

// ---- Specify the device server ----

CCwSpecifyDlg::CCwSpecifyDlg(UINT templateId, CConWizardDlg* wizard, int end)
    : CConWizStepDlg(templateId, wizard, end) {}

BOOL CCwSpecifyDlg::OnInitDialog() {
    // The MAC control is created over its frame only when the step has one; other code checks
    // HasMac before using it.
    if (HasMac())
        m_mac.CreateOverItem(WS_EX_CLIENTEDGE, WS_CHILD | WS_VISIBLE | WS_TABSTOP, IDC_CW_MAC_FRAME,
                             this, IDC_CW_MAC);
    FillAccessMethods(this);
    return CConWizStepDlg::OnInitDialog();
}

void CCwSpecifyDlg::GetHelpTopic(CString& topic) {
    switch (Model().action) {
    case kActionPortLink:
        topic = "cw_1_target_ds.htm";
        break;
    case kActionApplication:
        topic = "cw_2_target_ds.htm";
        break;
    default:
        topic = GetEnd() == 0 ? "cw_3_target_ds1.htm" : "cw_3_target_ds2.htm";
        break;
    }
}

void CCwSpecifyDlg::ApplyRules() {
    const BOOL accessible = IsDlgButtonChecked(IDC_CW_ACCESSIBLE) == BST_CHECKED;
    // End 1 of a server link cannot change its access method or port.
    const BOOL fixedEnd = Model().action == kActionServerLink && GetEnd() == 0;
    const BOOL mapping = HasMac() && IsDlgButtonChecked(IDC_CW_MAPPING) == BST_CHECKED;
    Enable(IDC_CW_IP, accessible);
    Enable(IDC_CW_MAPPING, accessible);
    Enable(IDC_CW_MAC, accessible);
    Enable(IDC_CW_ACCESS_METHOD, accessible && !fixedEnd);
    Enable(IDC_CW_ACCESS_PORT, accessible && !fixedEnd);
    Enable(IDC_CW_SELECT, accessible);
    // The IP and MAC edits share one place; the label is copied from the hidden text of the one
    // shown.
    Show(IDC_CW_IP, !mapping);
    Show(IDC_CW_MAC, mapping);
    CString label;
    GetDlgItemText(mapping ? IDC_CW_TEXT_MAC : IDC_CW_TEXT_IP, label);
    SetDlgItemText(IDC_CW_ADDRESS_LABEL, label);
}

BOOL CCwSpecifyDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    ConWizDSModel& end = End();
    if (code == BN_CLICKED &&
        (id == IDC_CW_ACCESSIBLE || id == IDC_CW_NOT_ACCESSIBLE || id == IDC_CW_MAPPING)) {
        ApplyRules();
    } else if (code == CBN_SELCHANGE && id == IDC_CW_ACCESS_METHOD) {
        // In-band commands travel on the data port, Telnet on its own port, the rest on the
        // command port.
        int method = static_cast<int>(SendDlgItemMessage(IDC_CW_ACCESS_METHOD, CB_GETCURSEL, 0, 0));
        // UDP uses 65535, in-band the server's data port, Telnet port 23.
        UINT port = 65535;
        if (method == kAccessInband)
            port = end.entry.status.dataport;
        else if (method == kAccessTelnet)
            port = kTelnetPort;
        SetDlgItemInt(IDC_CW_ACCESS_PORT, port, FALSE);
    } else if (code == BN_CLICKED && id == IDC_CW_SELECT) {
        CDSSelectDlg select(this);
        // End 1 of a server link may be picked only among servers on this segment.
        if (Model().action == kActionServerLink && GetEnd() == 0)
            select.m_options |= kSelectLocalOnly;
        if (select.DoModal() == IDOK) {
            // The accessible radio is read before the entry is replaced, so UpdateData(FALSE)
            // shows the person's choice again.
            const int accessibility = IsDlgButtonChecked(IDC_CW_ACCESSIBLE) == BST_CHECKED;
            end.entry = select.m_selected;
            // Mapping is proposed for a local server whose IP config flag is not 'M'.
            end.entry.mapping =
                HasMac() && end.entry.location == 1 && end.entry.status.flags[kFlagIpConfig] != 'M';
            end.accessibility = accessibility;
            UpdateData(FALSE);
        }
    } else {
        return CConWizStepDlg::OnCommand(wParam, lParam);
    }
    return TRUE;
}

void CCwSpecifyDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    ConWizDSModel& end = End();
    const BOOL saving = exchange->m_bSaveAndValidate;
    const BOOL fixedEnd = model.action == kActionServerLink && GetEnd() == 0;
    if (!saving) {
        UpdateTitle();
        // The radio texts are taken from hidden labels: segment wording for a server link, PC
        // wording for an application link.
        if (model.action == kActionServerLink || model.action == kActionApplication) {
            CString notText;
            CString text;
            const bool segment = model.action == kActionServerLink;
            GetDlgItemText(segment ? IDC_CW_TEXT_SEGMENT_NOT : IDC_CW_TEXT_PC_NOT, notText);
            GetDlgItemText(segment ? IDC_CW_TEXT_SEGMENT : IDC_CW_TEXT_PC, text);
            SetDlgItemText(IDC_CW_NOT_ACCESSIBLE, notText);
            SetDlgItemText(IDC_CW_ACCESSIBLE, text);
        }
        // End 1 of a server link is always accessible; its radios are disabled.
        if (fixedEnd)
            end.accessibility = 1;
        Enable(IDC_CW_NOT_ACCESSIBLE, !fixedEnd);
        Enable(IDC_CW_ACCESSIBLE, !fixedEnd);
    }
    DDX_Radio(exchange, IDC_CW_NOT_ACCESSIBLE, end.accessibility);
    DDX_IPAddress(exchange, IDC_CW_IP, &end.entry.ip);
    CString mac = MacToText(end.entry.status.ethernet);
    if (HasMac()) {
        DDX_Check(exchange, IDC_CW_MAPPING, end.entry.mapping);
        DDX_DottedEdit(exchange, IDC_CW_MAC, &mac);
    }
    DDX_CBIndex(exchange, IDC_CW_ACCESS_METHOD, end.entry.access);
    DDX_Text(exchange, IDC_CW_ACCESS_PORT, end.entry.port);
    if (!saving) {
        ApplyRules();
        return;
    }
    // Ports outside 1 to 65535 are refused, and an unknown access method falls back to UDP.
    DDV_MinMaxInt(exchange, end.entry.port, 1, 65535);
    if (end.entry.access < kAccessUdp || end.entry.access > kAccessTelnet)
        end.entry.access = kAccessUdp;
    // Any exchange of an earlier visit is closed, since the settings are read again below.
    end.CloseExchange();
    // In one-server links the PC reaches the end exactly when it is accessible.
    if (model.action == kActionPortLink || model.action == kActionApplication)
        end.reachable = end.accessibility;
    // An end out of reach has no known location (-1).
    if (end.accessibility == 0)
        end.entry.location = -1;
    if (HasMac())
        TextToMac(mac, end.entry.status.ethernet);
    CConWizardDlg::Steps& steps = Wizard().GetSteps();
    // The next step is set before the checks; a failing check throws and the step stays anyway.
    if (GetEnd() == 0 && model.action == kActionServerLink)
        SetNextStep(&steps.specify2);
    else if (GetEnd() == 0 && model.action == kActionApplication)
        SetNextStep(&steps.whoApplication);
    // An end out of reach needs only its settings description; the error text is not shown.
    if (end.accessibility == 0) {
        CString error;
        if (!end.settings.LoadDescription(&error))
            Refuse(exchange, IDS_WIZ_SERIAL_SDF_NOT_FOUND, IDC_CW_NOT_ACCESSIBLE);
        return;
    }
    // End 2 may not use end 1's IP.
    if (GetEnd() == 1 && end.entry.ip == model.End(0).entry.ip)
        Refuse(exchange, IDS_WIZ_SAME_IP, IDC_CW_IP);
    if (!CheckEnd(exchange))
        exchange->Fail();
}

BOOL CCwSpecifyDlg::CheckEnd(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    ConWizDSModel& end = End();
    // The local check's broadcast exchange takes the broadcast port before the end's own
    // exchange is made: that one stays open for the programming session and talks to one
    // address, from any port. So the port is found busy only when another program holds it.
    CDSNetworkExchange broadcast(FALSE, INADDR_BROADCAST, 0, 65535);
    broadcast.GetDialog().SetParentWindow(this);
    CDSNetworkExchange& network = end.SetUpExchange();
    network.GetDialog().SetParentWindow(this);
    network.SetStatusCallback(WizardReadCheck, nullptr);
    // The settings are read over the end's own exchange first; WizardReadCheck can stop on old
    // firmware.
    if (!network.Exchange(&end.settings))
        return FALSE;
    // A busy broadcast port only warns; the local check still runs.
    if (broadcast.IsBroadcastPortBusy())
        ShowMessageId(IDS_WIZ_BROADCAST_PORT_BUSY, MB_OK | MB_ICONWARNING);
    CVerifyLocalJob verify(&end);
    if (!broadcast.Exchange(&verify))
        return FALSE;
    const bool local = end.entry.location == 1;
    // remoteInband makes the protocol step force TCP.
    model.remoteInband = !local && end.IsInband() ? 1 : 0;
    // An in-band local end, or a local end advised to use mapping, is kept only when the person
    // answers Yes.
    if (local && end.IsInband() &&
        ShowMessageId(IDS_WIZ_INBAND_FOR_LOCAL, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        exchange->PrepareCtrl(IDC_CW_ACCESS_METHOD);
        return FALSE;
    }
    if (local && HasMac() && end.entry.status.flags[kFlagIpConfig] != 'M' && !end.entry.mapping &&
        ShowMessageId(IDS_WIZ_MAPPING_ADVISED, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        exchange->PrepareCtrl(IDC_CW_MAPPING);
        return FALSE;
    }
    // End 1 of a server link must be local; no question is asked.
    if (GetEnd() == 0 && model.action == kActionServerLink && !local) {
        ShowMessageId(IDS_WIZ_DS1_MUST_BE_LOCAL, MB_OK | MB_ICONEXCLAMATION);
        exchange->PrepareCtrl(IDC_CW_IP);
        return FALSE;
    }
    if (model.action == kActionApplication && end.IsInband())
        ShowMessageId(IDS_WIZ_AVOID_FF, MB_OK | MB_ICONINFORMATION);
    return TRUE;
}

// ---- Remote job: access, script ----

BOOL CCwAccessDlg::OnInitDialog() {
    FillAccessMethods(this);
    FillComPorts(this, Model().serialPortName);
    return CConWizStepDlg::OnInitDialog();
}

void CCwAccessDlg::ApplyRules() {
    const BOOL network = IsDlgButtonChecked(IDC_CW_VIA_NETWORK) == BST_CHECKED;
    Show(IDC_CW_COM_PORTS, !network);
    // The network controls are shown only with the network radio; the COM port list only without
    // it.
    for (int id : {IDC_CW_IP, IDC_CW_ACCESS_METHOD, IDC_CW_ACCESS_PORT, IDC_CW_ADDRESS_LABEL, 1312,
                   1355, IDC_CW_SELECT})
        Show(id, network);
}

BOOL CCwAccessDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) != BN_CLICKED)
        return CConWizStepDlg::OnCommand(wParam, lParam);
    if (id == IDC_CW_VIA_NETWORK || id == IDC_CW_VIA_SERIAL) {
        ApplyRules();
        return TRUE;
    }
    if (id == IDC_CW_SELECT) {
        CDSSelectDlg select(this);
        // Here the list may include servers that cannot be reached, and only those on this
        // segment.
        select.m_options = kSelectAcceptUnreachable | kSelectLocalOnly;
        if (select.DoModal() == IDOK) {
            ConWizDSModel& end = End();
            end.entry = select.m_selected;
            end.entry.mapping =
                end.entry.location == 1 && end.entry.status.flags[kFlagIpConfig] != 'M';
            UpdateData(FALSE);
        }
        return TRUE;
    }
    return CConWizStepDlg::OnCommand(wParam, lParam);
}

void CCwAccessDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    ConWizDSModel& end = End();
    // Reset before DDX: loading always shows UDP and port 65535, and saving then takes the
    // person's values.
    end.entry.access = kAccessUdp;
    end.entry.port = 65535;
    DDX_Radio(exchange, IDC_CW_VIA_SERIAL, end.accessibility);
    DDX_IPAddress(exchange, IDC_CW_IP, &end.entry.ip);
    DDX_CBIndex(exchange, IDC_CW_ACCESS_METHOD, end.entry.access);
    DDX_Text(exchange, IDC_CW_ACCESS_PORT, end.entry.port);
    if (!exchange->m_bSaveAndValidate) {
        ApplyRules();
        return;
    }
    // Earlier exchanges are closed and jobExchange cleared before one is chosen.
    end.CloseExchange();
    model.CloseSerialExchange();
    model.jobExchange = nullptr;
    if (end.accessibility != 0) {
        CDSNetworkExchange& network = end.SetUpExchange();
        network.SetStatusCallback(WizardReadCheck, nullptr);
        model.jobExchange = &network;
    } else {
        // OpenChosenSerialPort throws on failure, so serialExchange is open when the next line
        // runs.
        OpenChosenSerialPort(exchange);
        model.jobExchange = model.serialExchange.get();
    }
    auto* job = static_cast<CDSExchange*>(model.jobExchange);
    job->GetDialog().SetParentWindow(this);
    // The exchange runs with storing turned off.
    job->SetStoring(FALSE);
    if (!job->Exchange(&end.settings))
        exchange->Fail();
}

BOOL CCwScriptDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) != IDC_CW_BROWSE || HIWORD(wParam) != BN_CLICKED)
        return CConWizStepDlg::OnCommand(wParam, lParam);
    ChooseScript(this, FALSE);
    return TRUE;
}

void CCwScriptDlg::DoDataExchange(CDataExchange* exchange) {
    DDX_Text(exchange, IDC_CW_SCRIPT_PATH, Model().configScript);
    if (!exchange->m_bSaveAndValidate)
        return;
    // programNow is set to 1 on this step.
    Model().programNow = 1;
    // The script is loaded into the end's settings; a failure keeps the step.
    if (!End().settings.ExchangeWizardScript(FALSE, Model().configScript))
        Refuse(exchange, IDS_WIZ_SCRIPT_NOT_LOADED, IDC_CW_SCRIPT_PATH);
}

// ---- A device server out of reach ----

int CCwInaccessibleDlg::InaccessibleEnd() const {
    // The end that can be out of reach: end 2 in a server link, else end 1.
    return Model().action == kActionServerLink ? 1 : 0;
}

BOOL CCwInaccessibleDlg::OnInitDialog() {
    FillComPorts(this, Model().serialPortName);
    return CConWizStepDlg::OnInitDialog();
}

void CCwInaccessibleDlg::ApplyRules() {
    const BOOL now = IsDlgButtonChecked(IDC_CW_PROGRAM_NOW) == BST_CHECKED;
    // The COM port list is shown for programming now, the script path and browse button for a
    // script written later.
    Show(IDC_CW_COM_PORTS, now);
    for (int id : {IDC_CW_SCRIPT_LABEL, IDC_CW_SCRIPT_PATH, IDC_CW_BROWSE})
        Show(id, !now);
}

BOOL CCwInaccessibleDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == IDC_CW_PROGRAM_NOW || id == IDC_CW_SCRIPT_LATER)) {
        ApplyRules();
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && id == IDC_CW_BROWSE) {
        ChooseScript(this, TRUE);
        return TRUE;
    }
    return CConWizStepDlg::OnCommand(wParam, lParam);
}

void CCwInaccessibleDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    DDX_Radio(exchange, IDC_CW_SCRIPT_LATER, model.programNow);
    DDX_Text(exchange, IDC_CW_SCRIPT_PATH, model.configScript);
    if (!exchange->m_bSaveAndValidate) {
        ApplyRules();
        return;
    }
    // Any serial exchange of an earlier visit is closed first.
    model.CloseSerialExchange();
    if (model.programNow != 0) {
        OpenChosenSerialPort(exchange);
        model.serialExchange->GetDialog().SetParentWindow(this);
        model.serialExchange->SetStoring(FALSE);
        // The settings are read into the out-of-reach end over the chosen COM port.
        if (!model.serialExchange->Exchange(&model.End(InaccessibleEnd()).settings))
            exchange->Fail();
        return;
    }
    // The script is written when the person finishes; here it is only made sure that it can
    // be, and a file that is there already is replaced only when the person agrees.
    const CString& path = model.configScript;
    // An empty path is treated like a file that is not there.
    const DWORD attributes = path.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path);
    // An existing file is replaced only with a Yes; opening it with OPEN_EXISTING tests that it is
    // writable without changing it.
    if (attributes == FILE_ATTRIBUTE_NORMAL) {
        CString question;
        question.Format(WizardString(IDS_WIZ_SCRIPT_EXISTS), static_cast<LPCSTR>(path));
        if (ShowMessage(question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            exchange->PrepareCtrl(IDC_CW_SCRIPT_PATH);
            exchange->Fail();
        }
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            Refuse(exchange, IDS_WIZ_SCRIPT_NOT_WRITTEN, IDC_CW_SCRIPT_PATH);
        CloseHandle(file);
        return;
    }
    // A new file is made with CREATE_NEW and deleted at once, so the path is tested and nothing is
    // left before the finish.
    HANDLE file = attributes == INVALID_FILE_ATTRIBUTES && !path.IsEmpty()
                      ? CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    // An empty path, a failed create, or a path whose attributes are not exactly normal is refused
    // here.
    if (file == INVALID_HANDLE_VALUE)
        Refuse(exchange, IDS_WIZ_SCRIPT_NOT_WRITTEN, IDC_CW_SCRIPT_PATH);
    CloseHandle(file);
    DeleteFileA(path);
}
