/*
 * Derives a device-server entry's status column and its text columns from the reply bits and the
 * parsed status. BuildStatusText first picks a status icon and a first text line from respstatus
 * and the status flags. Unless the server runs its loader, it then appends a connection line (from
 * BuildConnectionLine) and a session line, each with its own icon. A reply by broadcast only
 * appends one more line and shifts every icon that is set to its dimmed copy. The Get*Text methods
 * format the other list columns, and Dump writes out every field for diagnosis.
 */
#include "applet/ds/ds_list_entry.h"

#include "applet/common/mac_text.h"
#include "applet/common/network_helpers.h"
#include "applet/ds/ds_strings.h"

namespace {

// The connection line and its icon for the data-connection character; the overflow text is
// appended to the "C" and "U" lines.
void BuildConnectionLine(const DSStatus& status, int* icon, CString* line) {
    // Any flag character other than '*' counts as an overflow. Together the two flags choose one
    // of three texts to append, so overflowText stays 0 only when both flags are '*'.
    bool netOverflow = status.flags[kFlagNetOverflow] != '*';
    bool serialOverflow = status.flags[kFlagSerOverflow] != '*';
    UINT overflowText = 0;
    if (netOverflow && serialOverflow)
        overflowText = 225;
    else if (serialOverflow)
        overflowText = 226;
    else if (netOverflow)
        overflowText = 227;
    switch (status.flags[kFlagConnection]) {
    case 'A':
        *icon = 0;
        *line = LoadDSString(214);
        break;
    case 'O':
        *icon = 1;
        *line = LoadDSString(218);
        break;
    case 'C':
    case 'U':
        *icon = overflowText != 0 ? 3 : 2;
        *line = LoadDSString(status.flags[kFlagConnection] == 'C' ? 215 : 216);
        if (overflowText != 0)
            *line += LoadDSString(overflowText);
        break;
    case 'R':
        *icon = 4;
        *line = LoadDSString(219);
        break;
    case 'L':
        *icon = 5;
        *line = LoadDSString(228);
        break;
    case 'F':
        *icon = 6;
        *line = LoadDSString(229);
        break;
    // An unknown character leaves *icon as the caller set it (-1 in BuildStatusText), so the line
    // appears without a connection icon.
    default:
        *line = LoadDSString(217);
        break;
    }
}

// Maps the session flag to a string id. It returns 0 for any other character, which means no
// session line and no session icon.
UINT SessionText(char session) {
    switch (session) {
    case 'H':
        return 223;
    case 'S':
        return 222;
    case 'T':
        return 221;
    case 'U':
        return 220;
    default:
        return 0;
    }
}

} // namespace

void DSListEntry::BuildStatusText() {
    // All three icons start at -1 (none), so an entry that answered nothing shows only text.
    connectionIcon = statusIcon = sessionIcon = -1;
    statusText.Empty();
    // Nothing answered at all (only the refreshing bit, or no bit): one line and no icons.
    if ((respstatus & (kRespAnsweredAtIp | kRespBroadcast | kRespIcmp)) == 0) {
        statusText = LoadDSString(206);
        return;
    }
    // An ICMP echo without an answer at the IP means something is at the address, but no flags are
    // read.
    if ((respstatus & kRespIcmp) != 0 && (respstatus & kRespAnsweredAtIp) == 0) {
        statusIcon = 1;
        statusText = LoadDSString(210);
    } else if (status.extstatus == 1) {
        const char* flags = status.flags;
        bool loader = flags[kFlagMode] == 'L';
        if (loader) {
            statusIcon = 4;
            statusText = LoadDSString(211);
        } else if (flags[kFlagErrorMode] == 'E') {
            statusIcon = 3;
            statusText = LoadDSString(209);
        } else if (flags[kFlagIpConfig] == '*') {
            statusIcon = 2;
            statusText = LoadDSString(212);
        } else {
            statusIcon = 0;
            statusText = LoadDSString(208);
        }
        // In loader mode neither the connection line nor the session line is added, and both icons
        // stay -1.
        if (!loader) {
            CString connection;
            BuildConnectionLine(status, &connectionIcon, &connection);
            if (!connection.IsEmpty())
                statusText += "\n" + connection;
            UINT session = SessionText(flags[kFlagSession]);
            if (session != 0) {
                sessionIcon = kSessionIcon;
                statusText += "\n" + LoadDSString(session);
            }
        }
    } else {
        statusIcon = 5;
        statusText = LoadDSString(207);
    }
    // For example, respstatus 4 with extstatus 1, a normal status and connection 'C' with no
    // overflow gives statusIcon 0+7=7 and connectionIcon 2+9=11. Icons still at -1 stay -1.
    if ((respstatus & kRespBroadcast) != 0 && (respstatus & kRespAnsweredAtIp) == 0) {
        // Reachable by broadcast only: say so and show every icon dimmed.
        statusText += "\n" + LoadDSString(213);
        if (connectionIcon != -1)
            connectionIcon += kDimmedConnectionOffset;
        if (sessionIcon != -1)
            sessionIcon += kDimmedConnectionOffset;
        if (statusIcon != -1)
            statusIcon += kDimmedStatusOffset;
    }
}

CString DSListEntry::GetIpText() const {
    CString text = IpToText(ip);
    // Any IP-configuration flag other than 'M' counts as DHCP. For example, location 1 with flag
    // '*' gives "<ip> (local DHCP)", while location -1 with 'M' gives the bare address.
    bool dhcp = status.flags[kFlagIpConfig] != 'M';
    if (location == 1) {
        text += " (local";
        if (dhcp)
            text += " DHCP";
        text += ")";
    } else if (dhcp) {
        text += " (DHCP)";
    }
    return text;
}

CString DSListEntry::GetAccessText() const {
    CString text;
    // Only kAccessUdp shows as UDP; in-band and Telnet access both show as TCP with the port.
    text.Format(access == kAccessUdp ? "UDP (%d)" : "TCP (%d)", port);
    return text;
}

CString DSListEntry::GetNameText() const {
    // The text is empty only when both names are empty. A single missing name still keeps the
    // slash, as in "owner/".
    if (status.ownername.IsEmpty() && status.devicename.IsEmpty())
        return CString();
    return status.ownername + "/" + status.devicename;
}

CString DSListEntry::GetMacText() const {
    return MacToText(status.ethernet);
}

CString DSListEntry::Dump(int index) const {
    const char* flags = status.flags;
    CString text;
    // The flags line prints exactly the first eight flag characters.
    text.Format("idx = %d\nIP = %s\nlocation = %d\naccess = %d\nmapping = %d\nport = %d\n"
                "respstatus = %d\nextstatus = %d\nethernet = %s\ndataport = %d\n"
                "devicename = %s\nownername = %s\nflags = %c%c%c%c%c%c%c%c\n",
                index, static_cast<LPCSTR>(IpToText(ip)), location, access, mapping, port,
                respstatus, status.extstatus, static_cast<LPCSTR>(GetMacText()),
                static_cast<int>(status.dataport), static_cast<LPCSTR>(status.devicename),
                static_cast<LPCSTR>(status.ownername), flags[0], flags[1], flags[2], flags[3],
                flags[4], flags[5], flags[6], flags[7]);
    return text;
}
