// The network exchange's sockets: their creation, sends and receive handlers.

#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_tuning.h"

namespace {

// A datagram longer than this is not a reply of the protocol and is dropped.
constexpr int kDatagramLimit = kMaxReplyText;
constexpr int kStreamChunk = 1024;

} // namespace

BOOL CDSUdpSocket::Create(CDSNetworkExchange* exchange, BOOL* busy) {
    m_exchange = exchange;
    Close();
    *busy = FALSE;
    int broadcastPort = ScoutelSettings().Values().broadcastPort;
    if (broadcastPort < 0 || broadcastPort > 65535 ||
        !CAsyncSocket::Create(static_cast<UINT>(broadcastPort), SOCK_DGRAM, FD_READ)) {
        *busy = TRUE;
        if (!CAsyncSocket::Create(0, SOCK_DGRAM, FD_READ))
            return FALSE;
    }
    BOOL on = TRUE;
    return SetSockOpt(SO_BROADCAST, &on, sizeof on);
}

BOOL CDSUdpSocket::Send(const BYTE* bytes, int length, DWORD ip, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<USHORT>(port));
    address.sin_addr.s_addr = htonl(ip);
    return SendTo(bytes, length, reinterpret_cast<const SOCKADDR*>(&address), sizeof address) ==
           length;
}

void CDSUdpSocket::OnReceive(int errorCode) {
    char buffer[kDatagramLimit + 1];
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    int received =
        ReceiveFrom(buffer, sizeof buffer, reinterpret_cast<SOCKADDR*>(&sender), &senderLength);
    if (received <= 0 || received > kDatagramLimit || m_exchange == nullptr)
        return;
    m_exchange->OnDatagram(buffer, received, ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port));
}

BOOL CDSTcpSocket::Create(CDSNetworkExchange* exchange, DSFraming framing) {
    m_exchange = exchange;
    m_framing = framing;
    m_reader = CDSFrameReader(framing);
    m_connected = false;
    Close();
    return CAsyncSocket::Create(0, SOCK_STREAM, FD_READ | FD_CONNECT | FD_CLOSE);
}

BOOL CDSTcpSocket::Send(const BYTE* bytes, int length) {
    std::string frame = FrameRequest(m_framing, bytes, length);
    std::size_t sent = 0;
    // The frame is a few hundred bytes at most; a full send buffer clears within a few tries.
    for (int tries = 0; sent < frame.size() && tries < 100; ++tries) {
        int result = CAsyncSocket::Send(frame.data() + sent, static_cast<int>(frame.size() - sent));
        if (result > 0)
            sent += static_cast<std::size_t>(result);
        else if (GetLastError() != WSAEWOULDBLOCK)
            return FALSE;
    }
    return sent == frame.size();
}

void CDSTcpSocket::OnReceive(int errorCode) {
    BYTE buffer[kStreamChunk];
    int received = Receive(buffer, sizeof buffer);
    if (received <= 0 || m_exchange == nullptr)
        return;
    // Replies may arrive in pieces or several in one block: reassemble them.
    m_reader.Append(buffer, received);
    CString text;
    while (m_reader.Next(&text))
        m_exchange->OnStreamReply(text);
}

void CDSTcpSocket::OnConnect(int errorCode) {
    if (errorCode == 0)
        m_connected = true;
    if (m_exchange != nullptr)
        m_exchange->OnConnectDone();
}

void CDSTcpSocket::OnClose(int errorCode) {
    m_connected = false;
    if (m_exchange != nullptr)
        m_exchange->OnConnectionLost();
}
