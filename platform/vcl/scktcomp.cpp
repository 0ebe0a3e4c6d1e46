// The blocking client socket.

#include "platform/vcl/scktcomp.h"

#include <algorithm>
#include <climits>

namespace vsp::vcl {

namespace {

// Reads the error code first, before any other call can change it. The message carries the reason
// text, the code and the call's name.
[[noreturn]] void Raise(const char* call) {
    int code = WSAGetLastError();
    throw ESocketError("Windows socket error: " + SocketErrorText(code) + " (" +
                       std::to_string(code) + "), on API '" + call + "'");
}

} // namespace

// Codes not listed here read "Socket error"; the code itself still shows in Raise's message. Both
// unreachable cases share one text.
std::string SocketErrorText(int code) {
    switch (code) {
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAETIMEDOUT:
        return "Connection timed out";
    case WSAEACCES:
        return "Permission denied";
    case WSAECONNRESET:
        return "Connection reset by peer";
    case WSAENOTCONN:
        return "Socket is not connected";
    case WSAHOST_NOT_FOUND:
        return "Host not found";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
        return "No route to host";
    default:
        return "Socket error";
    }
}

int TClientWinSocket::SendText(const std::string& text) {
    return SendBuf(text.data(), static_cast<int>(text.size()));
}

// Loops because send may take fewer bytes than asked. The result is count once everything is sent,
// 0 with no connection or when count <= 0, and a throw on failure, so a partial count is never
// returned.
int TClientWinSocket::SendBuf(const void* buffer, int count) {
    if (m_socket == INVALID_SOCKET)
        return 0;
    int sent = 0;
    while (sent < count) {
        int result = send(m_socket, static_cast<const char*>(buffer) + sent, count - sent, 0);
        if (result == SOCKET_ERROR)
            Raise("send");
        sent += result;
    }
    return sent;
}

// A failed query or a missing socket reads as 0. The count is capped at INT_MAX so the cast to int
// cannot turn negative.
int TClientWinSocket::ReceiveLength() {
    ULONG length = 0;
    if (m_socket == INVALID_SOCKET || ioctlsocket(m_socket, FIONREAD, &length) == SOCKET_ERROR)
        return 0;
    return static_cast<int>(std::min<ULONG>(length, INT_MAX));
}

int TClientWinSocket::ReceiveBuf(void* buffer, int count) {
    if (m_socket == INVALID_SOCKET || count <= 0)
        return 0;
    int received = recv(m_socket, static_cast<char*>(buffer), count, 0);
    if (received == SOCKET_ERROR)
        Raise("recv");
    return received;
}

// Each component starts Windows Sockets 1.1 itself; m_started lets the destructor call WSACleanup
// only when this startup succeeded.
TClientSocket::TClientSocket(TComponent* owner) : TComponent(owner) {
    WSADATA data{};
    m_started = WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

TClientSocket::~TClientSocket() {
    Close();
    if (m_started)
        WSACleanup();
}

// Closes first, so a connection already open is dropped, not left behind. When Address is empty or
// not a dotted address, Host is looked up and its first address is used.
void TClientSocket::Open() {
    Close();
    ULONG address = inet_addr(Address.c_str());
    if (Address.empty() || address == WINSOCK_INADDR_NONE) {
        hostent* host = gethostbyname(Host.c_str());
        if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
            Raise("gethostbyname");
        address = reinterpret_cast<in_addr*>(host->h_addr_list[0])->s_addr;
    }
    SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET)
        Raise("socket");
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<USHORT>(Port));
    peer.sin_addr.s_addr = address;
    if (connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == SOCKET_ERROR) {
        // closesocket may overwrite the last error, so connect's code is saved and put back for
        // Raise to report.
        int code = WSAGetLastError();
        closesocket(handle);
        WSASetLastError(code);
        Raise("connect");
    }
    // The handle is stored only after connect succeeds, so Active stays false whenever Open
    // throws.
    m_socket.m_socket = handle;
}

void TClientSocket::Close() {
    if (m_socket.m_socket == INVALID_SOCKET)
        return;
    closesocket(m_socket.m_socket);
    m_socket.m_socket = INVALID_SOCKET;
}

} // namespace vsp::vcl
