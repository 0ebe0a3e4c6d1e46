#pragma once
// A device server's status as the reply to the status command "X" reports it, and the routing
// status of the command "U".
//
// "X" reply data (after the letter "A", the sequence suffix already removed), slash-separated:
//   MAC (dotted decimal) / data port / five status characters / two overflow characters /
//   owner name / device name
// A device server in firmware upgrade mode answers one character after the data port; older
// firmware answers the MAC and the data port only.
//
// "U" reply data: remote IP / remote port / Ethernet-to-serial data / capacity /
//   serial-to-Ethernet committed / data / capacity / baud index /
//   five port-setting characters / four line characters

#include "platform/ui/mfc_core.h"

#include <string_view>

// Positions of the status characters (DSStatus::flags).
constexpr int kFlagMode = 0;        // "N" normal, "L" firmware upgrade mode
constexpr int kFlagSession = 1;     // "U", "T", "S", "H" programming session, "*" none
constexpr int kFlagErrorMode = 2;   // "E" settings invalid, "*" normal
constexpr int kFlagIpConfig = 3;    // "M" static IP, "*" DHCP without address, other: DHCP
constexpr int kFlagConnection = 4;  // "A", "O", "C", "U", "R", "L", "F", "*"
constexpr int kFlagSeparator = 5;   // "/"
constexpr int kFlagNetOverflow = 6; // Ethernet-to-serial overflow unless "*"
constexpr int kFlagSerOverflow = 7; // serial-to-Ethernet overflow unless "*"
constexpr int kFlagCount = 8;

struct DSStatus {
    int extstatus = 0; // 1 when the reply carried status information
    BYTE ethernet[6] = {};
    DWORD dataport = 1001;
    char flags[kFlagCount] = {'N', '*', '*', 'M', '*', '/', '*', '*'};
    CString devicename;
    CString ownername;

    // Back to the defaults; the MAC is zeroed only when clearMac is TRUE.
    void Clear(BOOL clearMac);
    // Parses an "X" reply's data. The status is cleared first, so a reply that fails leaves the
    // defaults (extstatus 0). FALSE for anything that is not one of the reply's three forms,
    // nothing guessed and nothing wrapped: a MAC that is not six numbers 0 to 255, a data port
    // that is not a number 0 to 65535, a status of other than one or eight characters, eight
    // without the slash at their middle, names not given as "/owner/device", or a NUL anywhere.
    // The one parser of the reply: the session's status query, the device list's refresh and the
    // address book all parse through here.
    BOOL Parse(std::string_view data);
    BOOL Parse(LPCSTR data) { return Parse(std::string_view(data != nullptr ? data : "")); }
    BOOL Parse(const CString& data) { return Parse(std::string_view(data.Str())); }
};

// A received datagram is a status reply when it is not empty and begins with "A" (or "a"); the
// rest is parsed into status (FALSE when it does not parse).
BOOL ParseDiscoveryReply(const char* buffer, int length, DSStatus* status);

struct DSRoutingStatus {
    CString remoteIp;
    int valid = 0; // 1 once a reply parsed
    int remotePort = 0;
    int netToSerialData = 0;
    int netToSerialCapacity = 0;
    int serialToNetData = 0;
    int serialToNetCommitted = 0;
    int serialToNetCapacity = 0;
    int portState = 0;   // 0 closed ("*"), 1 opened ("O")
    int commMode = 0;    // 0 half-duplex ("H"), 1 full-duplex ("F")
    int baudIndex = 0;   // 0 1200 ... 7 115200, 8 150, 9 300, 10 600, 11 28800
    int flowControl = 0; // 0 none ("*"), 1 RTS/CTS ("R")
    int parity = 0;      // "*EOMS": none, even, odd, mark, space
    int dataBits = 0;    // 0 seven, 1 eight
    int rts = 0;         // lines: 0 low ("*"), 1 high (its letter)
    int cts = 0;
    int dtr = 0;
    int dsr = 0;

    // Parses a "U" reply's data. A character outside its alphabet gives -1. FALSE when the
    // remote IP has no slash behind it or the port-setting characters are not followed by a
    // slash.
    BOOL Parse(LPCSTR data);
};

// Reads decimal numbers (32-bit atol) separated by `separator` into the targets (a list ending
// in null), advancing *cursor past each number and its separator; stops at the end of the text.
// Returns the number of targets filled.
int ParseNumberList(LPCSTR* cursor, char separator, int* const targets[]);

// One character per target (a list ending in null): its index in the target's alphabet (16
// characters each, shorter ones padded with NULs), or -1. Stops at the end of the text.
// Returns the number of characters read.
int ParseCharacterFields(LPCSTR text, int* const targets[], const char (*alphabets)[16]);
