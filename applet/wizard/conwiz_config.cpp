/*
 * Holds the connection wizard's model: the action, the PC side, and two device server ends, each
 * with settings, a table entry and an optional network exchange. Exchange keeps a subset of this
 * in the "main" section of the wizard's state file. Loading reads into temporaries and takes only
 * the values that pass range checks. ApplyLinkModes turns reachability and the who-sends-first
 * choice into routing and connect modes from a 3 by 3 table, written to the PC fields or to each
 * end's "RM" and "CM" settings. The model owns the open exchanges, test socket and port handle,
 * and the destructor calls the Close methods that release them.
 */
#include "applet/wizard/conwiz_config.h"

#include "applet/common/mac_text.h"
#include "applet/common/network_helpers.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_serial_exchange.h"
#include "platform/win32/file_api.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CConWizConfig, CConfig)

namespace {

constexpr char kStateSection[] = "main";

// The modes of each who-sends-first choice, by reachability group: side 2 cannot be reached;
// only side 2 can be reached; both can.
constexpr LinkModes kLinkModes[3][3] = {
    {{0, 1, 2, 0}, {0, 1, 2, 1}, {0, 1, 2, 0}},
    {{2, 1, 0, 1}, {2, 0, 0, 1}, {2, 0, 0, 1}},
    {{2, 1, 0, 1}, {0, 1, 2, 1}, {1, 1, 1, 1}},
};

// The state file's values of one end, as read before they are checked.
struct EndState {
    int accessibility;
    int mapping;
    DWORD ip;
    int access;
    int port;
    CString mac;
};

// Seeds the state with the end's current values; those are what a store writes.
EndState StateOf(const ConWizDSModel& end) {
    return {end.accessibility, end.entry.mapping, end.entry.ip,
            end.entry.access,  end.entry.port,    MacToText(end.entry.status.ethernet)};
}

// Keys get the prefix "ds1" or "ds2", so end 2's MAC text is under "ds2ether" and its mapping
// under "ds2macip".
void ExchangeEnd(CConfigExchange* exchange, int number, EndState* state) {
    CString prefix;
    prefix.Format("ds%d", number);
    CFX_Int(exchange, prefix + "accessibility", &state->accessibility);
    CFX_Int(exchange, prefix + "macip", &state->mapping);
    CFX_DWord(exchange, prefix + "ip", &state->ip);
    CFX_Int(exchange, prefix + "access", &state->access);
    CFX_Int(exchange, prefix + "port", &state->port);
    CFX_String(exchange, prefix + "ether", &state->mac);
}

bool InRange(int value, int minimum, int maximum) {
    return value >= minimum && value <= maximum;
}

// Takes the values of a state file that are in range; the others keep what the end holds.
void RestoreEnd(const EndState& state, ConWizDSModel* end) {
    if (InRange(state.accessibility, 0, 1))
        end->accessibility = state.accessibility;
    if (InRange(state.mapping, 0, 1))
        end->entry.mapping = state.mapping;
    // Any DWORD is taken as the IP.
    end->entry.ip = state.ip;
    if (InRange(state.access, kAccessUdp, kAccessTelnet))
        end->entry.access = state.access;
    // A port of 0 or 70000 leaves the current port.
    if (InRange(state.port, 1, 65535))
        end->entry.port = state.port;
    // Six numbers of a byte each, nothing else: the text must print back the same.
    BYTE mac[6] = {};
    // A rejected text leaves the end's MAC unchanged; the zeroed buffer is never copied.
    if (TextToMac(state.mac, mac) && MacToText(mac) == state.mac)
        std::copy(std::begin(mac), std::end(mac), end->entry.status.ethernet);
}

} // namespace

// Side 2 being unreachable selects group 0 whatever side 1 is; only side 1 unreachable selects
// group 1. whoSendsFirst is clamped, so 5 reads as 2. Example: side1 1, side2 0, who 1 gives group
// 0 and the entry {0, 1, 2, 1}.
LinkModes LookupLinkModes(int side1Reachable, int side2Reachable, int whoSendsFirst) {
    int group = 2;
    if (side2Reachable == 0)
        group = 0;
    else if (side1Reachable == 0)
        group = 1;
    int who = std::clamp(whoSendsFirst, 0, 2);
    return kLinkModes[group][who];
}

ConWizDSModel::ConWizDSModel() {
    entry.respstatus = kRespAnsweredAtIp;
}

ConWizDSModel::~ConWizDSModel() = default;

// Any earlier exchange is closed before it is replaced; the new one is built over this end's entry
// and stays owned by the end.
CDSNetworkExchange& ConWizDSModel::SetUpExchange() {
    CloseExchange();
    exchange = std::make_unique<CDSNetworkExchange>(FALSE, &entry, kDSLogin);
    return *exchange;
}

// This only closes the exchange; the object stays, so exchange is still non-null afterwards.
void ConWizDSModel::CloseExchange() {
    if (exchange != nullptr)
        exchange->Close();
}

CConWizConfig::CConWizConfig() {
    for (ConWizDSModel& end : ends)
        end.wizard = this;
    LoadComponentsMask();
    // The default action is a port link only when the port manager component is installed.
    action =
        (GetComponentsMask() & kComponentPortManager) == 0 ? kActionApplication : kActionPortLink;
    // Without local adapter settings, the IP comes from the host lookup and the gateway and
    // netmask show the text of address 0.
    if (!GetLocalNetworkSettings(&adapter)) {
        adapter = AdapterSettings{};
        adapter.ip = QueryLocalIpHostOrder();
        adapter.ipText = IpToText(adapter.ip);
        adapter.gatewayText = IpToText(0);
        adapter.netmaskText = IpToText(0);
    }
    for (ConWizDSModel& end : ends) {
        CString ignored;
        end.settings.LoadDescription(&ignored);
    }
}

CConWizConfig::~CConWizConfig() {
    CloseTestSocket();
    ClosePortHandle();
    CloseExchanges();
}

// The serial exchange is destroyed; the end exchanges are closed but kept.
void CConWizConfig::CloseExchanges() {
    if (serialExchange != nullptr)
        serialExchange->GetDialog().SetParentWindow(nullptr);
    CloseSerialExchange();
    for (ConWizDSModel& end : ends) {
        if (end.exchange != nullptr)
            end.exchange->GetDialog().SetParentWindow(nullptr);
        end.CloseExchange();
    }
}

void CConWizConfig::Exchange(CConfigExchange* exchange) {
    int savedAction = action;
    CString script = configScript;
    EndState first = StateOf(ends[0]);
    EndState second = StateOf(ends[1]);
    CFX_Int(exchange, "action", &savedAction);
    CFX_String(exchange, "configscript", &script);
    ExchangeEnd(exchange, 1, &first);
    ExchangeEnd(exchange, 2, &second);
    // Storing writes the current values and stops; only loading goes on to check them.
    if (exchange->IsStoring())
        return;
    // A state file written by another installation (or by hand) cannot bring back a link the
    // components do not offer.
    bool offered =
        savedAction != kActionPortLink || (GetComponentsMask() & kComponentPortManager) != 0;
    // A saved action is taken only within kActionPortLink..kActionRemoteJob and only if it is
    // offered.
    if (InRange(savedAction, kActionPortLink, kActionRemoteJob) && offered)
        action = savedAction;
    configScript = script;
    RestoreEnd(first, &ends[0]);
    RestoreEnd(second, &ends[1]);
}

BOOL CConWizConfig::LoadState() {
    return ExchangeIni(FALSE, kWizardStateFile, kStateSection, FALSE);
}

BOOL CConWizConfig::SaveState() {
    return ExchangeIni(TRUE, kWizardStateFile, kStateSection, FALSE);
}

// For a network-reachable inband end whose "RM" (default kRoutingServer) reads as client, the
// routing is widened to server-client.
void CConWizConfig::CorrectInband(ConWizDSModel& end) {
    if (end.accessibility != 0 && end.IsInband() &&
        end.settings.GetInt("RM", kRoutingServer) == kRoutingClient)
        end.settings.SetInt("RM", kRoutingServerClient);
}

void CConWizConfig::ApplyLinkModes() {
    ConWizDSModel& first = ends[0];
    ConWizDSModel& second = ends[1];
    // For a port link or an application, side 1 is the PC and side 2 is end 0; a server link pairs
    // the two ends. Other actions leave all modes as they are.
    switch (action) {
    case kActionPortLink:
    case kActionApplication: {
        LinkModes modes = LookupLinkModes(pcReachable, first.reachable, whoSendsFirst);
        pcRoutingMode = modes.routing1;
        pcConnectMode = modes.connect1;
        first.settings.SetInt("RM", modes.routing2);
        first.settings.SetInt("CM", modes.connect2);
        CorrectInband(first);
        break;
    }
    case kActionServerLink: {
        LinkModes modes = LookupLinkModes(first.reachable, second.reachable, whoSendsFirst);
        first.settings.SetInt("RM", modes.routing1);
        first.settings.SetInt("CM", modes.connect1);
        second.settings.SetInt("RM", modes.routing2);
        second.settings.SetInt("CM", modes.connect2);
        CorrectInband(first);
        CorrectInband(second);
        break;
    }
    default:
        break;
    }
}

void CConWizConfig::CloseTestSocket() {
    if (testSocket.m_hSocket != INVALID_SOCKET)
        testSocket.Close();
}

void CConWizConfig::CloseSerialExchange() {
    if (serialExchange != nullptr) {
        // jobExchange is cleared when it points at this exchange, because the object is destroyed
        // just below.
        if (jobExchange == serialExchange.get())
            jobExchange = nullptr;
        serialExchange->Close();
        serialExchange.reset();
    }
}

BOOL CConWizConfig::OpenSerialExchange(LPCSTR comPort) {
    // The previous exchange is closed first, so a failed open leaves none, and serialPortName
    // changes only on success.
    CloseSerialExchange();
    auto exchange = std::make_unique<CDSSerialExchange>(FALSE, comPort, 0);
    if (!exchange->IsPortOpen())
        return FALSE;
    serialExchange = std::move(exchange);
    serialPortName = comPort;
    return TRUE;
}

void CConWizConfig::ClosePortHandle() {
    if (portHandle != INVALID_HANDLE_VALUE) {
        CloseHandle(portHandle);
        // Resetting the handle makes a second call, as from both destructors, do nothing.
        portHandle = INVALID_HANDLE_VALUE;
    }
}
