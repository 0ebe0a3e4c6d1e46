#pragma once
// The connection wizard's model: everything the wizard learns and decides while it sets up one
// data link, kept in one settings object (CConWizConfig) so that its state file "default.wiz"
// can restore the ends of the last job. It holds this PC's network settings, the action, the
// link parameters of the PC side, the two ends (ConWizDSModel) with their device-server
// settings and exchanges, and the virtual port's settings.
//
// Actions: 0 link between a virtual serial port and a device server, 1 a device server for an
// application on this PC, 2 link between two device servers, 3 finish a remote job (program a
// device server from a script). Side 1 of a link is the virtual port, the application or
// Device Server #1; side 2 the device server or Device Server #2.
//
// The model and the exchanges it owns live on the user-interface thread.

#include "applet/ds/ds_list_entry.h"
#include "applet/ports/port_config.h"
#include "applet/ports/port_list.h"
#include "applet/wizard/conwiz_ds_config.h"
#include "platform/ui/async_socket.h"

#include <array>
#include <memory>

class CConWizConfig;
class CDSExchange;
class CDSNetworkExchange;
class CDSSerialExchange;

constexpr int kActionPortLink = 0;
constexpr int kActionApplication = 1;
constexpr int kActionServerLink = 2;
constexpr int kActionRemoteJob = 3;

constexpr int kRoutingServer = 0;
constexpr int kRoutingServerClient = 1;
constexpr int kRoutingClient = 2;

constexpr int kTransportUdp = 0;
constexpr int kTransportTcp = 1;

// The bits of a device server's notification bitmask ("NB"): the input lines of its serial
// port whose changes it reports.
constexpr int kNotifyDsr = 0x04;
constexpr int kNotifyCts = 0x10;

constexpr int kSide1First = 0;
constexpr int kSide2First = 1;
constexpr int kAnySideFirst = 2;

// This PC's adapter: addresses as numbers with the first octet most significant, and as text.
struct AdapterSettings {
    int dhcpEnabled = 0;
    DWORD ip = 0;
    CString ipText;
    DWORD gateway = 0;
    CString gatewayText;
    DWORD netmask = 0;
    CString netmaskText;
};

// Reads the adapter that carries this computer's first address; FALSE when the address or
// adapter tables cannot be read or none matches.
BOOL GetLocalNetworkSettings(AdapterSettings* settings);

// This computer's address as a device server at `ipHostOrder` sees it: the source address of a
// datagram toward it (nothing is sent). 0 when no route leads there.
DWORD LocalAddressToward(DWORD ipHostOrder);

// One end of the link.
struct ConWizDSModel {
    int reachable = 1;     // the other side can make a connection to this end
    DSListEntry entry;     // how it is reached, and what its status said
    int accessibility = 1; // 1 reachable from this PC's network segment
    CConWizDSConfig settings;
    CConWizConfig* wizard = nullptr;
    // Set up by the step that chose the end; open once it chose its socket.
    std::unique_ptr<CDSNetworkExchange> exchange;

    ConWizDSModel();
    ~ConWizDSModel();
    // The end's network exchange for its entry (made or remade), in read mode with the login.
    CDSNetworkExchange& SetUpExchange();
    void CloseExchange();
    BOOL IsInband() const { return entry.access == kAccessInband; }
};

// The routing and connection modes of both sides of a link.
struct LinkModes {
    int routing1 = 0;
    int connect1 = 0;
    int routing2 = 0;
    int connect2 = 0;
};

// Which side connects to which: x side 1 can be reached, y side 2 can be reached, who sends
// first (clamped to 0..2).
LinkModes LookupLinkModes(int side1Reachable, int side2Reachable, int whoSendsFirst);

class CConWizConfig : public CConfig {
    DECLARE_DYNAMIC(CConWizConfig)
public:
    // The defaults: TCP, listening port 1001, both ends reachable, the port link offered only
    // when the port manager is one of the components, and this PC's network settings.
    CConWizConfig();
    ~CConWizConfig() override;

    // The state file's keys (section "main" of "default.wiz"). Loading takes only values in
    // their ranges and never an action the component mask does not offer.
    void Exchange(CConfigExchange* exchange) override;
    BOOL LoadState();
    BOOL SaveState();

    // Sets the modes of both sides from who can reach whom and who sends first, then corrects
    // ends accessed in-band.
    void ApplyLinkModes();
    // A Client end reached in-band from this segment must also accept the connection that
    // carries its commands: it becomes Server/Client.
    static void CorrectInband(ConWizDSModel& end);

    ConWizDSModel& End(int index) { return ends[static_cast<std::size_t>(index)]; }
    // Ends the sessions with the device servers (their dialogs over no window: the wizard's
    // steps may be gone by then).
    void CloseExchanges();
    // Closes the test socket, the serial exchange and the existing port's handle.
    void CloseTestSocket();
    void CloseSerialExchange();
    void ClosePortHandle();
    // Opens the serial exchange on a COM port; FALSE when the port cannot be opened.
    BOOL OpenSerialExchange(LPCSTR comPort);

    AdapterSettings adapter;
    int action = kActionPortLink;
    int transport = kTransportTcp;
    int pcListeningPort = 1001;
    int pcRoutingMode = kRoutingServer;
    int pcConnectMode = 0;
    // Holds the PC listening port while the wizard runs.
    CAsyncSocket testSocket;
    int programNow = 0;
    CString serialPortName;
    CString configScript;
    std::unique_ptr<CDSSerialExchange> serialExchange;
    // The remote job's exchange: end 1's network exchange or the serial exchange.
    CDSExchange* jobExchange = nullptr;
    int remoteInband = 0;
    int exchangeDtrDsr = 1;
    int exchangeRtsCts = 1;
    int whoSendsFirst = kSide1First;
    std::array<ConWizDSModel, 2> ends;
    int pcReachable = 1;
    int createNewPort = 0;
    // The chosen existing port (its device in the port list), none by default.
    SP_DEVINFO_DATA selectedPort{0};
    BOOL hasSelectedPort = FALSE;
    CPortConfig portConfig;
    HANDLE portHandle = INVALID_HANDLE_VALUE;
};

// The state file's name (in the Windows folder).
inline constexpr char kWizardStateFile[] = "default.wiz";
