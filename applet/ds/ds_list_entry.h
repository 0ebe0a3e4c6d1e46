#pragma once
// One device server as the tools know it: how to reach it, what the last refresh learned about
// it, its parsed status, and the status text and icons built from them.

#include "applet/ds/ds_status.h"

// respstatus bits.
constexpr int kRespRefreshing = 1;   // a refresh runs for the entry
constexpr int kRespAnsweredAtIp = 2; // it answered "X" at its own IP
constexpr int kRespBroadcast = 4;    // it answered the broadcast "X" (or was found by it)
constexpr int kRespIcmp = 8;         // something at its IP answered an ICMP echo

// Access methods.
constexpr int kAccessUdp = 0;    // out-of-band, UDP 65535
constexpr int kAccessInband = 1; // in-band commands on the TCP data connection
constexpr int kAccessTelnet = 2; // Telnet framing over TCP

struct DSListEntry {
    DWORD ip = 0;      // host order, first octet most significant
    int location = -1; // -1 not located, 1 on the local segment
    int access = kAccessUdp;
    BOOL mapping = FALSE; // MAC-to-IP mapping
    int port = 65535;
    CString comment;
    int respstatus = kRespRefreshing;
    DSStatus status;
    int connectionIcon = -1;
    int statusIcon = -1;
    int sessionIcon = -1;
    CString statusText;

    // Sets the three icon indexes and the status text from respstatus and status.
    void BuildStatusText();

    // Column texts of the device-server lists.
    CString GetIpText() const;
    CString GetAccessText() const;
    CString GetNameText() const;
    CString GetMacText() const;
    // Every field, one "name = value" line each, for diagnosis.
    CString Dump(int index) const;
};

// Icon indexes of the status column: images of the connection list (connection icons 0-6 and
// the session icon 7) and of the status list (status icons 0-5); a dimmed copy of an image
// lies this far behind it.
constexpr int kSessionIcon = 7;
constexpr int kDimmedConnectionOffset = 9;
constexpr int kDimmedStatusOffset = 7;
