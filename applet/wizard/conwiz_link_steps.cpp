// The steps that set the link's parameters once its ends are known, the virtual port step, the
// review and the final screen.

#include "applet/common/common_resources.h"
#include "applet/common/mac_text.h"
#include "applet/common/message_dialog.h"
#include "applet/common/network_helpers.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_config.h"
#include "applet/ports/device_key_exchange.h"
#include "applet/ports/panel_strings.h"
#include "applet/ports/port_sheet.h"
#include "applet/wizard/conwiz_dlg.h"
#include "applet/wizard/conwiz_ids.h"
#include "applet/wizard/conwiz_link.h"
#include "applet/wizard/conwiz_steps.h"
#include "applet/wizard/wizard_strings.h"
#include "platform/ui/device_notification.h"
#include "platform/ui/shell.h"

#include <cstdlib>

namespace {

// Listening ports a link may use: 65535 is the device servers' command port.
constexpr int kFirstListeningPort = 1;
constexpr int kLastListeningPort = 65534;

// Parses dotted text with inet_addr and turns the network-order result into host order, the form
// DDX_IPAddress and IpToText take in this file; text that inet_addr rejects gives 0, shown as
// 0.0.0.0.
DWORD AddressOf(const CString& text) {
    ULONG address = inet_addr(text);
    return address == WINSOCK_INADDR_NONE ? 0 : ntohl(address);
}

} // namespace

// ---- Who sends first ----

void CCwWhoDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    // The radio index counts from IDC_CW_SIDE1, so it is compared with kSide1First through
    // kAnySideFirst below.
    DDX_Radio(exchange, IDC_CW_SIDE1, model.whoSendsFirst);
    if (!exchange->m_bSaveAndValidate)
        return;
    // DDX_Radio stores -1 when no radio is checked; that and any other value outside the three
    // choices fall back to side 1 first.
    if (model.whoSendsFirst < kSide1First || model.whoSendsFirst > kAnySideFirst)
        model.whoSendsFirst = kSide1First;
    CConWizardDlg::Steps& steps = Wizard().GetSteps();
    ConWizDSModel& first = model.End(0);
    ConWizDSModel& second = model.End(1);
    // With one device server the only gateway that can matter is this PC's, so the flow goes
    // either to the gateway step or through the first "no gateway" screen to the protocol step of
    // the job.
    if (model.action != kActionServerLink) {
        // A port link and an application link have different protocol steps; noGateway1 is pointed
        // at the right one before it is made the next step.
        CWizardStepDlg* protocol = model.action == kActionPortLink
                                       ? static_cast<CWizardStepDlg*>(&steps.protocolPort)
                                       : &steps.protocolApplication;
        // The PC needs no gateway when the server is on its segment (location 1), or when side 1
        // sends first and the PC reaches it.
        if (first.entry.location == 1 ||
            (model.whoSendsFirst == kSide1First && first.reachable != 0)) {
            steps.noGateway1.SetNextStep(protocol);
            SetNextStep(&steps.noGateway1);
        } else {
            SetNextStep(&steps.gateway);
        }
        return;
    }
    // Two servers on this segment reach each other directly, so no reachability is recorded and
    // the bothLocal screen follows.
    if (first.entry.location == 1 && second.entry.location == 1) {
        SetNextStep(&steps.bothLocal);
        return;
    }
    // End 1 of a server link must be on this segment (CheckEnd refuses it otherwise), so it counts
    // as reachable; end 2 counts as reachable only when it was marked accessible.
    first.reachable = 1;
    second.reachable = second.accessibility;
    // Server 1's gateway is asked when server 2 can be reached and side 2 is not the one that
    // sends first; otherwise end 1's "no gateway" screen leads on to end 2's gateway step.
    if (second.accessibility != 0 && model.whoSendsFirst != kSide2First) {
        SetNextStep(&steps.gateway1);
    } else {
        steps.noGateway1.SetNextStep(&steps.gateway2);
        SetNextStep(&steps.noGateway1);
    }
}

// ---- Gateway and netmask ----

int& CCwGatewayDlg::BoundFlag() const {
    // Returns a reference, so the DDX_Radio in DoDataExchange writes straight into the model: the
    // PC's flag for a one-server link, otherwise the reachable flag of the other end, the side
    // that must reach this one.
    CConWizConfig& model = Model();
    if (model.action != kActionServerLink)
        return model.pcReachable;
    return GetEnd() == 0 ? model.End(1).reachable : model.End(0).reachable;
}

void CCwGatewayDlg::ApplyRules() {
    // Gateway and netmask are needed only when the end must be reached from outside, so they are
    // editable only while the accessible radio is checked.
    const BOOL accessible = IsDlgButtonChecked(IDC_CW_ACCESSIBLE) == BST_CHECKED;
    Enable(IDC_CW_GATEWAY_IP, accessible);
    Enable(IDC_CW_NETMASK, accessible);
}

BOOL CCwGatewayDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == IDC_CW_ACCESSIBLE || id == IDC_CW_NOT_ACCESSIBLE)) {
        ApplyRules();
        return TRUE;
    }
    // The button copies this PC's adapter gateway and netmask into the two controls only; the
    // model takes them when the step is saved.
    if (HIWORD(wParam) == BN_CLICKED && id == IDC_CW_SET_AS_PC) {
        // An exchange built with FALSE loads, so the DDX calls below write the values into the
        // controls.
        CDataExchange load(this, FALSE);
        DWORD gateway = Model().adapter.gateway;
        DWORD netmask = Model().adapter.netmask;
        DDX_IPAddress(&load, IDC_CW_GATEWAY_IP, &gateway);
        DDX_IPAddress(&load, IDC_CW_NETMASK, &netmask);
        return TRUE;
    }
    return CConWizStepDlg::OnCommand(wParam, lParam);
}

void CCwGatewayDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    ConWizDSModel& end = End();
    int& bound = BoundFlag();
    const BOOL saving = exchange->m_bSaveAndValidate;
    if (!saving) {
        UpdateTitle();
        // The radios stay disabled on end 1's gateway template and whenever this end is not
        // reachable; in that case the line below forces the accessible choice.
        const BOOL radios = end.reachable != 0 && GetTemplateId() != IDD_CW_GATEWAY_END1;
        Enable(IDC_CW_NOT_ACCESSIBLE, radios);
        Enable(IDC_CW_ACCESSIBLE, radios);
        // Someone must make the connection: an end nobody reaches reaches the other side.
        if (end.reachable == 0)
            bound = 1;
    }
    // The group starts at IDC_CW_NOT_ACCESSIBLE, so 0 means not accessible and 1 accessible, the
    // values kept in the bound flag.
    DDX_Radio(exchange, IDC_CW_NOT_ACCESSIBLE, bound);
    DWORD gateway = AddressOf(end.settings.GetString("GI", "0.0.0.0"));
    DWORD netmask = AddressOf(end.settings.GetString("NM", "0.0.0.0"));
    DDX_IPAddress(exchange, IDC_CW_GATEWAY_IP, &gateway);
    DDX_IPAddress(exchange, IDC_CW_NETMASK, &netmask);
    if (!saving) {
        ApplyRules();
        return;
    }
    // Stored back in the same dotted text form that was read above.
    end.settings.SetString("GI", IpToText(gateway));
    end.settings.SetString("NM", IpToText(netmask));
    CConWizardDlg::Steps& steps = Wizard().GetSteps();
    // One-server links have no second gateway to ask, so their protocol step follows at once.
    if (model.action == kActionPortLink) {
        SetNextStep(&steps.protocolPort);
        return;
    }
    if (model.action == kActionApplication) {
        SetNextStep(&steps.protocolApplication);
        return;
    }
    // With server 2 out of reach nothing more about gateways can be used, so the two-server
    // protocol step follows.
    if (model.End(1).accessibility == 0) {
        SetNextStep(&steps.protocolServers);
        return;
    }
    const int who = model.whoSendsFirst;
    // other is the index of the opposite end: 1 on end 1's step, 0 on end 2's.
    const int other = GetEnd() == 0 ? 1 : 0;
    // The side that sends first connects; the other side's gateway matters only when it must
    // connect too, or when it cannot be reached.
    const bool ownSideFirst =
        (GetEnd() == 0 && who == kSide1First) || (GetEnd() == 1 && who == kSide2First);
    // With either side sending first both gateways are asked: end 1's step leads to end 2's
    // gateway, end 2's to the protocol step.
    if (who == kAnySideFirst) {
        SetNextStep(GetEnd() == 0 ? static_cast<CWizardStepDlg*>(&steps.gateway2)
                                  : &steps.protocolServers);
    } else if (ownSideFirst) {
        // When this side sends first the other end must be reached: a reachable other end gets its
        // "no gateway" screen, chained on to the protocol step; one nobody reaches gets its
        // gateway step.
        if (model.End(other).reachable != 0) {
            steps.NoGateway(other).SetNextStep(&steps.protocolServers);
            SetNextStep(&steps.NoGateway(other));
        } else {
            SetNextStep(&steps.ServerGateway(other));
        }
    } else {
        // The other side sends first, so this end's gateway was the last one needed.
        SetNextStep(&steps.protocolServers);
    }
}

// ---- Serial settings ----

BOOL CCwSerialDlg::OnInitDialog() {
    CConWizStepDlg::OnInitDialog();
    CRect area;
    // The grid is laid over the placeholder frame, its rectangle turned from screen into dialog
    // coordinates.
    GetDlgItem(IDC_CW_GRID_FRAME)->GetWindowRect(&area);
    ScreenToClient(&area);
    m_grid.CreateEx(WS_EX_CLIENTEDGE, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, area, this,
                    IDC_CW_GRID);
    // m_grid exists only from this point; FillGrid returns at once when called before the grid
    // window is made.
    FillGrid();
    return TRUE;
}

void CCwSerialDlg::FillGrid() {
    if (m_grid.m_hWnd == nullptr)
        return;
    // The rows show the end's items, which a new read of the device server replaces: they are
    // made again each time the step is shown.
    m_grid.RemoveAll();
    // One row per serial item, appended at the end (-1) in the order SerialItems returns them.
    for (CConfigItem* item : End().settings.SerialItems()) {
        CPropertyRow* row = CConfigCtrl::MakeRow(item->GetValue());
        row->m_owned = TRUE;
        m_grid.InsertRow(-1, row);
    }
}

void CCwSerialDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    if (!exchange->m_bSaveAndValidate) {
        UpdateTitle();
        FillGrid();
        return;
    }
    // An edit still open in the grid is committed first; if the value is rejected Fail throws and
    // the step stays.
    if (m_grid.m_hWnd != nullptr && !m_grid.CommitEdit())
        exchange->Fail();
    CConWizardDlg::Steps& steps = Wizard().GetSteps();
    // Server 1's serial step always leads to server 2's; after the last serial step the review
    // follows only when every end that matters is accessible, otherwise the step for an end out of
    // reach.
    if (model.action == kActionServerLink && GetEnd() == 0)
        SetNextStep(&steps.serial2);
    else if (End().accessibility != 0 &&
             (model.action != kActionServerLink || model.End(0).accessibility != 0))
        SetNextStep(&steps.review);
    else
        SetNextStep(&steps.inaccessible);
}

// ---- Virtual serial port ----

BOOL CCwPortDlg::OnInitDialog() {
    m_list.SubclassDlgItem(IDC_CW_PORTS, this);
    m_names.SubclassDlgItem(IDC_CW_PORT_NAME, this);
    // The list shares the image list of the wizard's port list, the one RefreshListCtrl fills rows
    // for.
    m_list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL,
                       reinterpret_cast<LPARAM>(Wizard().GetPortList().GetImageList()));
    m_list.InsertColumn(0, "", LVCFMT_LEFT, 180);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    // Only on Windows 2000 is the wizard window registered for COM port changes; a failed
    // registration is reported but the step still opens.
    if (GetPlatformCode() == PlatformCode::Windows2000 &&
        !RegisterForComPortChanges(Wizard().m_hWnd))
        ShowMessageId(IDS_NO_DEVICE_NOTIFICATION, MB_OK | MB_ICONERROR);
    // Called after the list and combo are subclassed and set up.
    return CConWizStepDlg::OnInitDialog();
}

void CCwPortDlg::RefreshPorts() {
    Wizard().GetPortList().RefreshListCtrl(&m_list);
    // The first port is selected and focused, so Next works without a click when ports exist.
    if (m_list.GetItemCount() > 0)
        m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CCwPortDlg::ApplyRules() {
    const BOOL create = IsDlgButtonChecked(IDC_CW_NEW_PORT) == BST_CHECKED;
    // The existing-port list and the new-name combo share the step: only the one for the checked
    // radio is shown.
    Show(IDC_CW_PORTS, !create);
    Show(IDC_CW_PORT_NAME, create);
    Show(IDC_CW_PORT_NAME_LABEL, create);
}

BOOL CCwPortDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == IDC_CW_NEW_PORT || id == IDC_CW_EXISTING_PORT)) {
        ApplyRules();
        return TRUE;
    }
    return CConWizStepDlg::OnCommand(wParam, lParam);
}

BOOL CCwPortDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A double-click on a port row acts as Next, going through the same save and validation as the
    // button.
    if (header != nullptr && header->idFrom == IDC_CW_PORTS && header->code == NM_DBLCLK) {
        Wizard().OnNext();
        *result = 0;
        return TRUE;
    }
    return CConWizStepDlg::OnNotify(wParam, lParam, result);
}

void CCwPortDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    CVspPortList& ports = Wizard().GetPortList();
    if (!exchange->m_bSaveAndValidate) {
        RefreshPorts();
        m_names.Fill(nullptr, FALSE);
        // With no existing port the new-port radio (index 1 of the group starting at
        // IDC_CW_EXISTING_PORT) is forced.
        if (ports.GetNodes().empty())
            model.createNewPort = 1;
    }
    DDX_Radio(exchange, IDC_CW_EXISTING_PORT, model.createNewPort);
    if (!exchange->m_bSaveAndValidate) {
        ApplyRules();
        return;
    }
    CPortConfig& config = model.portConfig;
    // Routing and connect modes survive the change of port: CopyFrom and SelectExistingPort
    // replace the config, and both values are put back after.
    const int routing = config.RoutingMode;
    const int connect = config.ConnectMode;
    if (model.createNewPort != 0) {
        const int selected =
            static_cast<int>(SendDlgItemMessage(IDC_CW_PORT_NAME, CB_GETCURSEL, 0, 0));
        // CB_GETCURSEL gives -1 with no name picked; Fail throws, so nothing below runs.
        if (selected < 0) {
            exchange->PrepareCtrl(IDC_CW_PORT_NAME);
            exchange->Fail();
        }
        CString name;
        GetDlgItemText(IDC_CW_PORT_NAME, name);
        // Item data 1 marks a name that means substitution, which the person must confirm with OK.
        const BOOL substitutes = SendDlgItemMessage(IDC_CW_PORT_NAME, CB_GETITEMDATA,
                                                    static_cast<WPARAM>(selected), 0) == 1;
        if (substitutes && ShowMessageId(IDS_SUBSTITUTION, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
            exchange->PrepareCtrl(IDC_CW_PORT_NAME);
            exchange->Fail();
        }
        // The handle and selection of a port chosen earlier are dropped, so later steps treat this
        // as a new port.
        model.ClosePortHandle();
        model.hasSelectedPort = FALSE;
        // A new port starts from the defaults alone: nothing of a port chosen before and left
        // (its characters, its destinations, its SERIALCOMM entry or substitution) comes along.
        config.CopyFrom(CPortConfig());
        config.SetDefaults(FALSE);
        config.PortName = name;
        config.Subst = substitutes ? 1 : 0;
    } else {
        const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
        // The row is checked against the node count before it indexes the node list.
        if (row < 0 || static_cast<std::size_t>(row) >= ports.GetNodes().size()) {
            exchange->PrepareCtrl(IDC_CW_PORTS);
            exchange->Fail();
        }
        if (!Wizard().SelectExistingPort(*ports.GetNodes()[static_cast<std::size_t>(row)])) {
            exchange->PrepareCtrl(IDC_CW_PORTS);
            exchange->Fail();
        }
    }
    config.RoutingMode = routing;
    config.ConnectMode = connect;
    // The port's destination is always end 1: the mapping flag, its IP and its MAC are all filled,
    // whichever one is used.
    config.DestinationMode = 0;
    const ConWizDSModel& first = model.End(0);
    config.Destination.MacIpMapping = first.entry.mapping ? 1 : 0;
    config.Destination.Ip = first.entry.ip;
    config.Destination.Ethernet = MacToText(first.entry.status.ethernet);
}

// ---- Transport protocol and listening ports ----

BOOL CCwProtocolDlg::HoldListeningPort(int port) {
    // A port is held only when no other virtual port listens on it and a test socket can be bound
    // to it; the socket stays open in model.testSocket, and any failure returns FALSE.
    CConWizConfig& model = Model();
    // The socket of an earlier try is closed first, so trying the same number again is not blocked
    // by this wizard's own bind.
    model.CloseTestSocket();
    for (const auto& node : Wizard().GetPortList().GetNodes()) {
        // The port being edited is skipped, so keeping its own number does not count as a clash.
        const bool self = model.createNewPort == 0 && model.hasSelectedPort &&
                          node->Device.DevInst == model.selectedPort.DevInst;
        if (!self && node->LocalDataPort == port)
            return FALSE;
    }
    // The test socket has the link's transport, UDP giving a datagram socket and TCP a stream
    // socket.
    const int type = model.transport == kTransportUdp ? SOCK_DGRAM : SOCK_STREAM;
    if (!model.testSocket.Socket(
            type, FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE, 0))
        return FALSE;
    // A failed bind closes the socket, so no half-made socket is left in the model.
    if (!model.testSocket.Bind(static_cast<UINT>(port))) {
        model.CloseTestSocket();
        return FALSE;
    }
    return TRUE;
}

void CCwProtocolDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    ConWizDSModel& first = model.End(0);
    ConWizDSModel& second = model.End(1);
    // Read before ApplyLinkModes runs on loading; on saving it is simply the end's current routing
    // mode.
    const int routing1 = first.settings.RoutingMode();
    if (!exchange->m_bSaveAndValidate) {
        model.ApplyLinkModes();
        const int routing1Now = first.settings.RoutingMode();
        int listen1 = 0;
        int listen2 = 0;
        if (model.action == kActionServerLink) {
            // Missing PN values read as 1001.
            listen1 = first.settings.GetInt("PN", 1001);
            listen2 = second.settings.GetInt("PN", 1001);
            Enable(IDC_CW_LISTEN1,
                   second.settings.RoutingMode() != kRoutingServer && !first.IsInband());
            Enable(IDC_CW_LISTEN2, routing1Now != kRoutingServer && !second.IsInband());
        } else {
            // A server-routed end makes the PC connect, so the PC listens on nothing (0).
            if (routing1Now == kRoutingServer) {
                listen1 = 0;
            } else if (model.action == kActionApplication) {
                listen1 = 1001;
            } else {
                // The number follows the port name past its first three characters: "COM5" gives 5
                // + 998 = 1003, text that is not a number gives 998, and a name of three
                // characters or fewer keeps the last pcListeningPort.
                const CString& name = model.portConfig.PortName;
                listen1 =
                    name.GetLength() > 3 ? std::atoi(name.Mid(3)) + 998 : model.pcListeningPort;
            }
            Enable(IDC_CW_LISTEN1, routing1Now != kRoutingServer);
            // listen2 is the port end 1 listens on.
            listen2 = first.settings.GetInt("PN", 1001);
            Enable(IDC_CW_LISTEN2, model.pcRoutingMode != kRoutingServer && !first.IsInband());
        }
        SetDlgItemInt(IDC_CW_LISTEN1, static_cast<UINT>(listen1), FALSE);
        SetDlgItemInt(IDC_CW_LISTEN2, static_cast<UINT>(listen2), FALSE);
        // A remote in-band end forces TCP and locks both transport radios.
        if (model.remoteInband)
            model.transport = kTransportTcp;
        Enable(IDC_CW_UDP, !model.remoteInband);
        Enable(IDC_CW_TCP, !model.remoteInband);
        DDX_Radio(exchange, IDC_CW_UDP, model.transport);
        return;
    }
    DDX_Radio(exchange, IDC_CW_UDP, model.transport);
    int listen1 = 0;
    int listen2 = 0;
    DDX_Text(exchange, IDC_CW_LISTEN1, listen1);
    // A disabled field still counts in a server link, where both numbers are always written.
    const bool listen1Used =
        GetDlgItem(IDC_CW_LISTEN1)->IsWindowEnabled() || model.action == kActionServerLink;
    // In one-server links 0 means no listening port and passes here; the routing check below
    // decides whether it is allowed.
    if (listen1Used && !(model.action != kActionServerLink && listen1 == 0))
        DDV_MinMaxInt(exchange, listen1, kFirstListeningPort, kLastListeningPort);
    DDX_Text(exchange, IDC_CW_LISTEN2, listen2);
    DDV_MinMaxInt(exchange, listen2, kFirstListeningPort, kLastListeningPort);
    CConWizardDlg::Steps& steps = Wizard().GetSteps();
    if (model.action == kActionServerLink) {
        first.settings.SetInt("PN", listen1);
        second.settings.SetInt("PN", listen2);
        SetNextStep(&steps.controlLines);
        return;
    }
    // The PC must listen unless the end routes as server, and then 0 is refused.
    if (listen1 == 0 && routing1 != kRoutingServer)
        Refuse(exchange, IDS_LISTENING_PORT_ZERO, IDC_CW_LISTEN1);
    if (model.action == kActionPortLink && routing1 != kRoutingServer) {
        // The bind test runs only for a new port or a changed number; an existing port keeping its
        // own number is not tested again.
        const bool changed = model.createNewPort != 0 || listen1 != model.portConfig.LocalDataPort;
        if (changed && !HoldListeningPort(listen1))
            Refuse(exchange, IDS_WIZ_PORT_IN_USE, IDC_CW_LISTEN1);
    }
    model.pcListeningPort = listen1;
    first.settings.SetInt("PN", listen2);
    // Port links go on to the on-the-fly step, application links straight to the serial step.
    SetNextStep(model.action == kActionPortLink ? static_cast<CWizardStepDlg*>(&steps.onFly)
                                                : &steps.serial1);
}

// ---- On-the-fly commands ----

void CCwOnFlyDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    ConWizDSModel& first = model.End(0);
    CPortConfig& port = model.portConfig;
    if (!exchange->m_bSaveAndValidate) {
        const bool tcp = model.transport == kTransportTcp;
        const bool reachable = first.reachable != 0;
        // In-band commands need a TCP connection, out-of-band ones a device server that this PC
        // reaches.
        const bool inbandAllowed = tcp;
        bool outOfBandAllowed = reachable;
        // Starting choice: 2 with TCP, else 1 when the server is reachable, else 0.
        int choice = tcp ? 2 : (reachable ? 1 : 0);
        if (reachable) {
            // A reachable end starts at 1 when on this segment, else 2.
            choice = first.entry.location == 1 ? 1 : 2;
            const bool inbandAccess = first.exchange != nullptr
                                          ? (first.exchange->GetFlags() & kDSInband) != 0
                                          : first.IsInband();
            // An end reached in-band or on any port but 65535 cannot take out-of-band commands, so
            // in-band is proposed.
            if (inbandAccess || first.entry.port != 65535) {
                choice = 2;
                outOfBandAllowed = false;
            }
            // Unless side 1 sends first, commands start switched off.
            if (model.whoSendsFirst != kSide1First)
                choice = 0;
        }
        // The choice offered first is always one the link allows.
        if (choice == 2 && !inbandAllowed)
            choice = outOfBandAllowed ? 1 : 0;
        if (choice == 1 && !outOfBandAllowed)
            choice = inbandAllowed ? 2 : 0;
        port.OnFly = choice;
        Enable(IDC_CW_ONFLY_INBAND, inbandAllowed);
        Enable(IDC_CW_ONFLY_OUT_OF_BAND, outOfBandAllowed);
    }
    int choice = port.OnFly;
    DDX_Radio(exchange, IDC_CW_ONFLY_OFF, choice);
    if (!exchange->m_bSaveAndValidate)
        return;
    // -1, no radio checked, counts as off.
    port.OnFly = choice < 0 ? 0 : choice;
    // An in-band end keeps 2, or else gets 3.
    if (first.IsInband() && port.OnFly != 2)
        port.OnFly = 3;
    // OnFly maps to RC and IB as 0: 0/0, 1: 1/0, 2: 1/1, 3: 0/1.
    first.settings.SetInt("RC", port.OnFly == 1 || port.OnFly == 2 ? 1 : 0);
    first.settings.SetInt("IB", port.OnFly == 2 || port.OnFly == 3 ? 1 : 0);
    CConWizardDlg::Steps& steps = Wizard().GetSteps();
    // With commands on and end 1 routing as server, the serial step is replaced by noSerial1,
    // chained to the review or to the step for an end out of reach.
    if ((port.OnFly == 1 || port.OnFly == 2) && first.settings.RoutingMode() == kRoutingServer) {
        steps.noSerial1.SetNextStep(first.accessibility != 0
                                        ? static_cast<CWizardStepDlg*>(&steps.review)
                                        : &steps.inaccessible);
        SetNextStep(&steps.noSerial1);
    } else {
        SetNextStep(&steps.serial1);
    }
}

// ---- Control lines of a two-server link ----

void CCwControlLinesDlg::DoDataExchange(CDataExchange* exchange) {
    CConWizConfig& model = Model();
    DDX_Check(exchange, IDC_CW_DTR_DSR, model.exchangeDtrDsr);
    DDX_Check(exchange, IDC_CW_RTS_CTS, model.exchangeRtsCts);
    if (!exchange->m_bSaveAndValidate)
        return;
    // Run before NB, RC and CM are written, so those writes are the last ones made here.
    model.ApplyLinkModes();
    // Both boxes checked give kNotifyDsr | kNotifyCts; none give 0.
    const int bitmask =
        (model.exchangeDtrDsr ? kNotifyDsr : 0) | (model.exchangeRtsCts ? kNotifyCts : 0);
    CConWizDSConfig& first = model.End(0).settings;
    CConWizDSConfig& second = model.End(1).settings;
    for (CConWizDSConfig* settings : {&first, &second}) {
        settings->SetInt("NB", bitmask);
        // Exchanging any line state also sets RC to 1 on both ends.
        if (bitmask != 0)
            settings->SetInt("RC", 1);
    }
    // The line states travel at once: one side connects immediately.
    if (bitmask != 0 && first.GetInt("CM", 0) != 0 && second.GetInt("CM", 0) != 0) {
        // Only one end is changed: end 1 unless it routes as server, then end 2.
        if (first.RoutingMode() != kRoutingServer)
            first.SetInt("CM", 0);
        else
            second.SetInt("CM", 0);
    }
}

// ---- Review ----

BOOL CCwReviewDlg::OnInitDialog() {
    CConWizStepDlg::OnInitDialog();
    ReplaceCompanyName(this, IDC_CW_REVIEW_TEXT, TRUE);
    return TRUE;
}

void CCwReviewDlg::DoDataExchange(CDataExchange* exchange) {
    // Only loading does work; the settings are applied in CanLeave.
    if (exchange->m_bSaveAndValidate)
        return;
    // The summary is built after PrepareLink, from the settings it just made.
    PrepareLink(&Model());
    SetDlgItemText(IDC_CW_SUMMARY, BuildLinkSummary(Model()));
    Wizard().SetNextText(IDS_WIZARD_FINISH);
}

BOOL CCwReviewDlg::CanLeave() {
    // The review is left only when the link is applied; FALSE keeps the wizard on this step.
    return Wizard().ApplyLink();
}

// ---- Final screen ----

BOOL CCwFinalDlg::OnInitDialog() {
    m_link1.SubclassDlgItem(IDC_CW_LINK1, this);
    m_link2.SubclassDlgItem(IDC_CW_LINK2, this);
    return CConWizStepDlg::OnInitDialog();
}

CString CCwFinalDlg::EndLinkText(int index) {
    CConWizConfig& model = Model();
    const ConWizDSModel& end = model.End(index);
    CString number;
    if (model.action == kActionServerLink)
        number.Format(" #%d", index + 1);
    CString text;
    // The three texts follow the same cases, in the same order, as OpenEnd: network settings,
    // serial settings, or the script.
    if (end.accessibility != 0)
        text.Format("Open ~DS%s (%s) Settings~", number.Str().c_str(), IpToText(end.entry.ip));
    else if (model.programNow != 0)
        text.Format("Open ~DS%s (%s) Settings~", number.Str().c_str(),
                    model.serialPortName.Str().c_str());
    else
        text.Format("Open ~DS%s Configuration Script~", number.Str().c_str());
    return text;
}

void CCwFinalDlg::SetLink(CLinkStatic& control, int id, const CString& text) {
    SetDlgItemText(id, text);
    // Layout runs only once the control has been subclassed in OnInitDialog.
    if (control.m_hWnd != nullptr)
        control.Layout();
}

void CCwFinalDlg::DoDataExchange(CDataExchange* exchange) {
    if (exchange->m_bSaveAndValidate)
        return;
    CConWizConfig& model = Model();
    Wizard().SetNextText(IDS_WIZARD_FINISH);
    // Back becomes Restart and Cancel is disabled: the link is already applied.
    Wizard().SetBackText(IDS_WIZARD_RESTART);
    Wizard().EnableBack(TRUE);
    Wizard().EnableCancel(FALSE);
    Show(IDC_CW_LINK2, TRUE);
    switch (model.action) {
    case kActionPortLink: {
        CString text;
        text.Format("Open ~%s Settings~", model.portConfig.PortName.Str().c_str());
        SetLink(m_link1, IDC_CW_LINK1, text);
        SetLink(m_link2, IDC_CW_LINK2, EndLinkText(0));
        // m_targets tells OnCommand what each link opens: 2 the port settings, 0 or 1 an end, -1
        // nothing.
        m_targets[0] = 2;
        m_targets[1] = 0;
        break;
    }
    case kActionServerLink:
        SetLink(m_link1, IDC_CW_LINK1, EndLinkText(0));
        SetLink(m_link2, IDC_CW_LINK2, EndLinkText(1));
        m_targets[0] = 0;
        m_targets[1] = 1;
        break;
    default:
        SetLink(m_link1, IDC_CW_LINK1, EndLinkText(0));
        Show(IDC_CW_LINK2, FALSE);
        m_targets[0] = 0;
        m_targets[1] = -1;
        break;
    }
}

BOOL CCwFinalDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (id != IDC_CW_LINK1 && id != IDC_CW_LINK2)
        return CConWizStepDlg::OnCommand(wParam, lParam);
    // The index follows the clicked control: 0 for the first link, 1 for the second.
    const int target = m_targets[id == IDC_CW_LINK1 ? 0 : 1];
    if (target == 2)
        OpenPortSettings();
    else if (target >= 0)
        OpenEnd(target);
    return TRUE;
}

void CCwFinalDlg::OpenPortSettings() {
    CConWizConfig& model = Model();
    // Without a selected port there is nothing to open.
    if (!model.hasSelectedPort)
        return;
    CVspPortList& ports = Wizard().GetPortList();
    CPortConfig config;
    // The sheet starts from the port's registry values; if they cannot be loaded it is not shown.
    if (!ExchangeDeviceRegistry(&config, kExchangeLoad, ports.GetDeviceSet(), &model.selectedPort))
        return;
    CPortDeviceKeyExchange exchange(TRUE, ports.GetDeviceSet(), &model.selectedPort);
    RunPortSheet(this, PanelString(IDS_PORT_TITLE), &config, &exchange, TRUE);
}

void CCwFinalDlg::OpenEnd(int index) {
    CConWizConfig& model = Model();
    ConWizDSModel& end = model.End(index);
    // An accessible end opens over the network, an end programmed now over the chosen COM port,
    // and otherwise the script opens in Notepad.
    if (end.accessibility != 0) {
        OpenDSSettingsOverNetwork(this, &end.entry, nullptr, nullptr, nullptr, FALSE);
        return;
    }
    if (model.programNow != 0) {
        OpenDSSettingsOverSerial(this, model.serialPortName, FALSE);
        return;
    }
    // The editor gets the script's path as its one argument; nothing in the path is ever read
    // as a command line.
    const CString& path = model.configScript;
    // An empty path or one holding a quote is refused with the same message as a failed start.
    if (path.IsEmpty() || path.Find('"') >= 0) {
        ShowMessageId(IDS_WIZ_EDITOR_NOT_STARTED, MB_OK | MB_ICONERROR);
        return;
    }
    CString argument = "\"" + path + "\"";
    HINSTANCE started =
        ShellExecuteA(m_hWnd, "open", "notepad.exe", argument, nullptr, SW_SHOWNORMAL);
    // ShellExecuteA returns a value above 32 on success; anything else is reported.
    if (reinterpret_cast<INT_PTR>(started) <= 32)
        ShowMessageId(IDS_WIZ_EDITOR_NOT_STARTED, MB_OK | MB_ICONERROR);
}
