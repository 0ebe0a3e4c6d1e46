// The network exchange's sockets: their creation, sends and receive handlers.

#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_tuning.h"

#include <cctype>

namespace {

constexpr int kLargestDatagram = 65536;
constexpr int kStreamChunk = 1024;
constexpr int kLongestSequence = 8; // hexadecimal digits of a sequence suffix

// The letter and the sequence suffix ("|" and hexadecimal digits at its very end) of a datagram
// too long to be a reply, which is all that tells which request it answers.
CString LetterAndSuffix(const char* bytes, int length) {
    CString probe(bytes, 1);
    int digits = 0;
    while (digits < kLongestSequence && digits + 1 < length &&
           std::isxdigit(static_cast<unsigned char>(bytes[length - 1 - digits])))
        ++digits;
    if (digits > 0 && length - 1 - digits > 0 && bytes[length - 1 - digits] == '|')
        probe += CString(bytes + length - 1 - digits, digits + 1);
    return probe;
}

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
    m_datagram.resize(kLargestDatagram);
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    int received = ReceiveFrom(m_datagram.data(), kLargestDatagram,
                               reinterpret_cast<SOCKADDR*>(&sender), &senderLength);
    if (received <= 0 || m_exchange == nullptr)
        return;
    DWORD ip = ntohl(sender.sin_addr.s_addr);
    int port = ntohs(sender.sin_port);
    // A longer datagram is no reply of the protocol: the request it answers fails.
    if (received > kMaxReplyText) {
        CString probe = LetterAndSuffix(m_datagram.data(), received);
        m_exchange->OnDatagram(probe, probe.GetLength(), ip, port, received);
        return;
    }
    m_exchange->OnDatagram(m_datagram.data(), received, ip, port);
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
