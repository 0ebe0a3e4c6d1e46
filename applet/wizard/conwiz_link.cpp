/*
 * Turns the wizard's answers into device-server and virtual-port settings, and into the review's
 * text. PrepareLink writes the link's items into each end's settings (and into the port's settings
 * for a port link). The describe functions read those same items back, so PrepareLink must run
 * before BuildLinkSummary for the review to show what will be programmed. Numeric values become
 * names through bounds-checked tables, and a value outside a table prints as empty.
 */
#include "applet/wizard/conwiz_link.h"

#include "applet/common/mac_text.h"
#include "applet/common/network_helpers.h"

namespace {

// Indexed by routing mode: 0 Server, 1 Server/Client, 2 Client, matching the kRouting constants.
const char* const kRoutingNames[] = {"Server", "Server/Client", "Client"};
const char* const kConnectNames[] = {"Immediatly", "On-data"};
const char* const kTransportNames[] = {"UDP", "TCP"};
// Indexed by the ND item's value.
const char* const kNotifyPortNames[] = {"Last port", "65535"};
const char* const kOnFlyNames[] = {"Disabled", "Out-of-Band", "In-Band", "Disabled (w FF escape)"};

// Negative values and values at or past the table's end give an empty name. For example, routing
// mode 3 prints as "".
template <std::size_t N> const char* NameOf(const char* const (&names)[N], int value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : "";
}

// Appends one line of the summary.
void Line(CString* text, LPCSTR format, ...) {
    va_list arguments;
    va_start(arguments, format);
    CString line;
    line.FormatV(format, arguments);
    va_end(arguments);
    *text += line;
    *text += "\r\n";
}

// A name the settings do not hold gives empty text rather than failing.
CString DisplayText(const CConWizDSConfig& settings, LPCSTR name) {
    CConfigItem* item = settings.FindItem(name);
    return item != nullptr ? item->GetDisplayText() : CString();
}

} // namespace

// For an end reachable from this segment, the address is the one this PC uses on the route toward
// the end's IP. When the end is not reachable, or no route exists (0), the adapter's configured
// address is used instead.
CString LocalAddressFor(const CConWizConfig& model, const ConWizDSModel& end) {
    DWORD local = end.accessibility != 0 ? LocalAddressToward(end.entry.ip) : 0;
    return local != 0 ? CString(IpToText(local)) : model.adapter.ipText;
}

void PrepareLink(CConWizConfig* model) {
    ConWizDSModel& first = model->End(0);
    ConWizDSModel& second = model->End(1);
    CConWizDSConfig& settings1 = first.settings;
    CConWizDSConfig& settings2 = second.settings;
    switch (model->action) {
    // For a port link, the virtual port's side takes the PC-side routing and connection modes
    // chosen earlier.
    case kActionPortLink: {
        CPortConfig& port = model->portConfig;
        port.RoutingMode = model->pcRoutingMode;
        port.ConnectMode = model->pcConnectMode;
        // The port listens only when device server 1 is not a pure Server, that is, when the
        // device server connects to the PC. Otherwise the local port is 0.
        port.LocalDataPort = settings1.RoutingMode() != kRoutingServer ? model->pcListeningPort : 0;
        port.TransportProtocol = model->transport;
        // A port that connects out gets device server 1 as its destination: by MAC when the entry
        // uses mapping, always by IP, and by the device server's PN, keeping the current port when
        // PN is absent.
        if (port.RoutingMode != kRoutingServer) {
            port.Destination.MacIpMapping = first.entry.mapping ? 1 : 0;
            if (first.entry.mapping)
                port.Destination.Ethernet = MacToText(first.entry.status.ethernet);
            port.Destination.Ip = first.entry.ip;
            port.Destination.Port = settings1.GetInt("PN", port.Destination.Port);
        }
        // A port link also needs device server 1 set up as for an application link, so control
        // continues into the next case.
        [[fallthrough]];
    }
    case kActionApplication:
        // In-band access needs on-the-fly commands (RC) as well as in-band commands (IB), so both
        // are set.
        if (model->remoteInband) {
            settings1.SetInt("RC", 1);
            settings1.SetInt("IB", 1);
        }
        // Device server 1 connects to this PC: its destination is the PC's address as seen from
        // that end, on the PC listening port.
        settings1.SetString("DI", LocalAddressFor(*model, first));
        settings1.SetInt("DP", model->pcListeningPort);
        settings1.SetInt("TP", model->transport);
        break;
    case kActionServerLink:
        settings1.SetInt("TP", model->transport);
        settings1.SetInt("DP", settings2.GetInt("PN", 0));
        settings1.SetString("DI", settings2.GetString("IP", ""));
        settings1.SetInt("ND", 1);
        settings2.SetInt("TP", model->transport);
        settings2.SetInt("DP", settings1.GetInt("PN", 0));
        settings2.SetString("DI", settings1.GetString("IP", ""));
        settings2.SetInt("ND", 1);
        if (model->remoteInband) {
            for (CConWizDSConfig* settings : {&settings1, &settings2}) {
                settings->SetInt("RC", 1);
                settings->SetInt("IB", 1);
            }
        }
        break;
    // A remote job adds nothing; its settings come from the device server or the script as they
    // are.
    default:
        break;
    }
}

CString DescribeDeviceServer(CConWizConfig& model, int index) {
    const CConWizDSConfig& settings = model.End(index).settings;
    const int routing = settings.RoutingMode();
    CString text;
    // Only a link between two device servers numbers the headings.
    if (model.action == kActionServerLink)
        Line(&text, "DEVICE SERVER #%d", index + 1);
    else
        Line(&text, "DEVICE SERVER");
    Line(&text, "  Routing mode:\t\t%s", NameOf(kRoutingNames, routing));
    // Gateway, netmask, destination and connect mode are shown only for an end that connects, the
    // same split WriteItems makes.
    if (routing != kRoutingServer) {
        Line(&text, "  Gateway IP-address:\t%s", settings.GetString("GI", "").Str().c_str());
        Line(&text, "  Netmask:\t\t%s", settings.GetString("NM", "").Str().c_str());
        Line(&text, "  Destination:\t\t%s:%d", settings.GetString("DI", "").Str().c_str(),
             settings.GetInt("DP", 0));
        Line(&text, "  Connect mode:\t\t%s", NameOf(kConnectNames, settings.GetInt("CM", 0)));
    }
    // The protocol comes from the model, the value PrepareLink wrote into TP.
    Line(&text, "  Transport protocol:\t\t%s", NameOf(kTransportNames, model.transport));
    if (routing != kRoutingClient)
        Line(&text, "  Local port:\t\t%d", settings.GetInt("PN", 0));
    const int inband = settings.GetInt("IB", 0);
    if (settings.GetInt("RC", 0) != 0)
        Line(&text, "  On-the-Fly commands:\tEnabled");
    if (inband != 0)
        Line(&text, "  In-Band commands:\tEnabled");
    // Only the DSR and CTS bits are named. 0x14 prints "DSR, CTS", 0x04 prints "DSR", and a mask
    // with neither bit prints an empty list.
    const int bitmask = settings.GetInt("NB", 0);
    if (bitmask != 0) {
        CString bits;
        if (bitmask & kNotifyDsr)
            bits += "DSR";
        if ((bitmask & kNotifyDsr) && (bitmask & kNotifyCts))
            bits += ", ";
        if (bitmask & kNotifyCts)
            bits += "CTS";
        Line(&text, "  Notification bitmask:\t%s", bits.Str().c_str());
        // The notification port is listed only when in-band commands are off.
        if (inband == 0)
            Line(&text, "  Notification port:\t\t%s",
                 NameOf(kNotifyPortNames, settings.GetInt("ND", 0)));
    }
    Line(&text, "  Flow control:\t\t%s", DisplayText(settings, "FC").Str().c_str());
    Line(&text, "  Baud rate:\t\t%s", DisplayText(settings, "BR").Str().c_str());
    Line(&text, "  Partiy:\t\t\t%s", DisplayText(settings, "PR").Str().c_str());
    Line(&text, "  Data bits:\t\t%s", DisplayText(settings, "BB").Str().c_str());
    Line(&text, "  *All other Settings as per their default values");
    return text;
}

CString DescribeVirtualPort(const CPortConfig& port) {
    CString text;
    Line(&text, "VIRTUAL SERIAL PORT (%s)", port.PortName.Str().c_str());
    Line(&text, "  Routing mode:\t\t%s", NameOf(kRoutingNames, port.RoutingMode));
    if (port.RoutingMode != kRoutingServer) {
        // The destination prints as the MAC text when mapping is on, and as the dotted IP
        // otherwise.
        CString destination = port.Destination.MacIpMapping != 0
                                  ? port.Destination.Ethernet
                                  : CString(IpToText(port.Destination.Ip));
        Line(&text, "  Destination:\t\t%s:%d", destination.Str().c_str(), port.Destination.Port);
        Line(&text, "  Connect mode:\t\t%s", NameOf(kConnectNames, port.ConnectMode));
    }
    Line(&text, "  Transport protocol:\t\t%s", NameOf(kTransportNames, port.TransportProtocol));
    if (port.RoutingMode != kRoutingClient)
        Line(&text, "  Local port:\t\t%d", port.LocalDataPort);
    Line(&text, "  On-the-Fly mode:\t\t%s", NameOf(kOnFlyNames, port.OnFly));
    Line(&text, "  *All other Settings as per their default values");
    return text;
}

// Device server 1 always comes first. A port link adds the virtual port, and a link between two
// device servers adds device server 2. The application link and the remote job show device server
// 1 alone.
CString BuildLinkSummary(CConWizConfig& model) {
    CString text = DescribeDeviceServer(model, 0);
    if (model.action == kActionPortLink)
        text += "\r\n" + DescribeVirtualPort(model.portConfig);
    else if (model.action == kActionServerLink)
        text += "\r\n" + DescribeDeviceServer(model, 1);
    return text;
}
