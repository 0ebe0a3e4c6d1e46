#pragma once
// Windows Sockets 1.1 as the applets use it: IPv4 UDP and TCP sockets, a raw ICMP socket where
// the host allows one, byte-order and address routines, and WSAAsyncSelect, which reports a
// socket's events as messages posted to a window (winsock_select.h).
//
// Every OS socket comes from the socket layer (platform/net) and every destination passes the
// machine's network policy: in loopback mode a send or connect outside 127.0.0.0/8 fails with
// WSAEACCES, and the limited broadcast reaches the configured loopback targets. Sockets are
// handles of this layer (never reused within a process); the calls set the thread's last error
// (WSAGetLastError is GetLastError) and return SOCKET_ERROR or INVALID_SOCKET on failure.
//
// Addresses and ports inside sockaddr_in are in network byte order, as on Windows.
//
// This header declares the Windows names in the global namespace; a file that includes it must
// not include the host's socket headers as well.

#include "platform/win32/types.h"

// The short type names USHORT and ULONG are left out: the host's C library defines them
// with other widths (its ULONG has 64 bits). Winsock's 32-bit ULONG is ULONG here.
using SOCKET = UINT_PTR;

constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int PF_INET = AF_INET;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int SOCK_RAW = 3;
constexpr int IPPROTO_IP = 0;
constexpr int IPPROTO_ICMP = 1;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;

constexpr ULONG INADDR_ANY = 0x00000000;
constexpr ULONG INADDR_LOOPBACK = 0x7F000001;
constexpr ULONG INADDR_BROADCAST = 0xFFFFFFFF;
// The C library of the host defines INADDR_NONE as a macro; a file that sees both uses
// WINSOCK_INADDR_NONE.
constexpr ULONG WINSOCK_INADDR_NONE = 0xFFFFFFFF;
#ifndef INADDR_NONE
constexpr ULONG INADDR_NONE = WINSOCK_INADDR_NONE;
#endif

struct in_addr {
    ULONG s_addr; // network byte order
};

struct sockaddr {
    USHORT sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;
    USHORT sin_port; // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
using LPSOCKADDR = sockaddr*;
using LPSOCKADDR_IN = sockaddr_in*;

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};

struct linger {
    USHORT l_onoff;
    USHORT l_linger;
};

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

constexpr WORD MAKEWORD(BYTE low, BYTE high) {
    return static_cast<WORD>(low | (high << 8));
}

// Socket options.
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_DEBUG = 0x0001;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_BROADCAST = 0x0020;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_ERROR = 0x1007;
constexpr int SO_TYPE = 0x1008;
constexpr int TCP_NODELAY = 0x0001;

// ioctlsocket commands.
constexpr long FIONREAD = 0x4004667F;
constexpr long FIONBIO = static_cast<long>(0x8004667E);

// shutdown directions.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// recv and send flags.
constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;

// Events of WSAAsyncSelect.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;
constexpr long FD_ALL_EVENTS = 0x3F;

constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error) {
    return static_cast<LPARAM>(static_cast<DWORD>(event) | (static_cast<DWORD>(error) << 16));
}
constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) {
    return static_cast<WORD>(static_cast<DWORD>(lParam) & 0xFFFF);
}
constexpr WORD WSAGETSELECTERROR(LPARAM lParam) {
    return static_cast<WORD>((static_cast<DWORD>(lParam) >> 16) & 0xFFFF);
}

// Error codes (WSAGetLastError).
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSANO_DATA = 11004;

// Start and end of a process's (or library's) use of the layer; counted. Version 1.1 and
// later are accepted (the layer answers 1.1 or the version asked for, whichever is lower,
// never above 2.2).
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int family, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* name, int nameLength);
// A non-blocking socket returns SOCKET_ERROR with WSAEWOULDBLOCK while the connection is being
// made; FD_CONNECT reports its end.
int connect(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* addressLength);
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength);
// A datagram longer than the buffer fills it and fails with WSAEMSGSIZE (the rest is lost).
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength);
int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int getpeername(SOCKET s, sockaddr* name, int* nameLength);
int ioctlsocket(SOCKET s, long command, ULONG* argument);
int shutdown(SOCKET s, int how);

USHORT htons(USHORT value);
USHORT ntohs(USHORT value);
ULONG htonl(ULONG value);
ULONG ntohl(ULONG value);
// Dotted text to a network-order address (INADDR_NONE for anything else), and back (a buffer
// of the calling thread, valid until its next call).
ULONG inet_addr(const char* text);
char* inet_ntoa(in_addr address);

// The machine's host name, and the addresses of a name: the local name (or "localhost")
// resolves to the machine's own address (127.0.0.1 in loopback mode), a dotted address to
// itself; other names are not found (WSAHOST_NOT_FOUND). The result lives in a buffer of the
// calling thread until its next call.
int gethostname(char* name, int nameLength);
hostent* gethostbyname(const char* name);

// Reports the events in `events` of socket s as message `message` posted to window `window`
// (wParam the socket, lParam WSAMAKESELECTREPLY(event, error)); events 0 stops the reports.
// Makes the socket non-blocking. FD_READ (and FD_ACCEPT) are not posted again until the data
// were read (recv, recvfrom, accept re-enable them); FD_CONNECT once per connect; FD_CLOSE once.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);
