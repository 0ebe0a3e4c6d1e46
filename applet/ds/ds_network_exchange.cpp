// The network exchange's targets, sockets and sends.

#include "applet/ds/ds_network_exchange.h"

#include "applet/common/mac_text.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning.h"
#include "devserver/command_port.h"

IMPLEMENT_DYNAMIC(CDSNetworkExchange, CDSExchange)

CDSNetworkExchange::CDSNetworkExchange(BOOL store, DWORD ip, DWORD flags, int port)
    : CDSExchange(store, flags, IDS_DS_NO_REPLY_NETWORK) {
    SetBatchSize(ScoutelSettings().Values().exchangeAsyncBatch);
    SetAddress(ip, port);
}

CDSNetworkExchange::CDSNetworkExchange(BOOL store, DSListEntry* entry, DWORD flags)
    : CDSExchange(store, flags, IDS_DS_NO_REPLY_NETWORK) {
    SetBatchSize(ScoutelSettings().Values().exchangeAsyncBatch);
    SetTarget(entry);
}

CDSNetworkExchange::~CDSNetworkExchange() {
    Close();
}

BOOL CDSNetworkExchange::IsOpen() {
    return m_current != nullptr;
}

BOOL CDSNetworkExchange::IsLoggedIn() {
    CDSLock guard(m_lock);
    return m_loggedIn;
}

DWORD CDSNetworkExchange::GetTargetIp() {
    CDSLock guard(m_lock);
    return m_targetIp;
}

int CDSNetworkExchange::GetTargetPort() {
    CDSLock guard(m_lock);
    return m_targetPort;
}

void CDSNetworkExchange::SetTargetAddress(DWORD ip, int port) {
    CDSLock guard(m_lock);
    m_targetIp = ip;
    m_targetPort = port;
}

void CDSNetworkExchange::SetStatusCallback(DSStatusCallback callback, void* data) {
    m_statusCallback = callback;
    m_statusData = data;
}

void CDSNetworkExchange::SetNotifyProc(DSNotifyProc procedure, void* data) {
    m_notify = procedure;
    m_notifyData = data;
}

BOOL CDSNetworkExchange::SetTarget(DSListEntry* entry) {
    Close();
    m_entry = entry;
    ModifyFlags(kDSMacMapping | kDSInband | kDSBroadcast | kDSTelnet, 0);
    SetBatchSize(ScoutelSettings().Values().exchangeAsyncBatch);
    if ((entry->respstatus & kRespAnsweredAtIp) != 0 || (entry->respstatus & kRespBroadcast) == 0) {
        if (entry->access == kAccessInband)
            ModifyFlags(0, kDSInband);
        else if (entry->access == kAccessTelnet)
            ModifyFlags(0, kDSTelnet);
        if (!entry->mapping)
            return SetAddress(entry->ip, entry->port);
        ModifyFlags(0, kDSMacMapping);
        return SetAddressByMac(MacToText(entry->status.ethernet), entry->port);
    }
    // Found only by the broadcast: selected by its MAC for the whole session.
    ModifyFlags(0, kDSBroadcast);
    SetBatchSize(ScoutelSettings().Values().exchangeBroadcastAsyncBatch);
    return SetAddressByMac(MacToText(entry->status.ethernet), entry->port);
}

BOOL CDSNetworkExchange::SetAddress(DWORD ip, int port) {
    Close();
    ModifyFlags(kDSMacMapping, 0);
    m_port = port;
    SetTargetAddress(ip, port);
    if (IsTcpAccess()) {
        ModifyFlags(kDSAsync, 0);
        if (!CreateTcpSocket())
            return FALSE;
        m_current = &m_tcp;
        return TRUE;
    }
    ModifyFlags(0, kDSAsync);
    if (!CreateUdpSocket())
        return FALSE;
    m_current = &m_udp;
    return TRUE;
}

BOOL CDSNetworkExchange::SetAddressByMac(LPCSTR mac, int port) {
    Close();
    ModifyFlags(0, kDSAsync);
    m_macText = mac;
    m_port = port;
    SetTargetAddress(kBroadcastIp, port);
    if (IsTcpAccess()) {
        ModifyFlags(kDSAsync, kDSMacMapping);
        if (!CreateTcpSocket())
            return FALSE;
    }
    if ((GetFlags() & kDSMacMapping) != 0)
        SetTargetAddress(kBroadcastIp, devserver::kCommandPort);
    if (!CreateUdpSocket())
        return FALSE;
    m_current = &m_udp;
    return TRUE;
}

BOOL CDSNetworkExchange::CreateUdpSocket() {
    return m_udp.Create(this, &m_broadcastPortBusy);
}

BOOL CDSNetworkExchange::CreateTcpSocket() {
    return m_tcp.Create(this,
                        (GetFlags() & kDSInband) != 0 ? DSFraming::Inband : DSFraming::Telnet);
}

void CDSNetworkExchange::CloseSockets() {
    m_udp.Close();
    m_tcp.Close();
    m_current = nullptr;
    CDSLock guard(m_lock);
    m_loggedIn = FALSE;
}

void CDSNetworkExchange::Close() {
    if (IsOpen() && IsLoggedIn()) {
        // End the programming session the login opened: log out, or reboot firmware that knows
        // no logout (it gave no status).
        DWORD saved = GetFlags();
        DWORD flags = (saved | kDSNoStatus) & ~(kDSLogout | kDSReboot);
        flags |= (saved & kDSSyncFallback) != 0 ? kDSReboot : kDSLogout;
        SetFlags(flags);
        CDSExchange::Exchange(nullptr);
        if (IsTcpAccess()) {
            m_tcp.Close();
            CreateTcpSocket();
        }
        SetFlags(saved);
    }
    CloseSockets();
}

void CDSNetworkExchange::SendRaw(const BYTE* bytes, int length) {
    if (m_current == &m_tcp) {
        SendTcp(bytes, length);
        return;
    }
    // A send that fails (a refused destination, no buffer) is not retried here: the request's
    // time-out and retries take care of it.
    m_udp.Send(bytes, length, GetTargetIp(), GetTargetPort());
}

void CDSNetworkExchange::ConnectTcp() {
    while (!m_tcp.IsConnected()) {
        SetProgressText(IDS_DS_CONNECTING);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<USHORT>(GetTargetPort()));
        address.sin_addr.s_addr = htonl(GetTargetIp());
        m_connectEnded = false;
        if (!m_tcp.Connect(reinterpret_cast<const SOCKADDR*>(&address), sizeof address) &&
            CAsyncSocket::GetLastError() == WSAEWOULDBLOCK) {
            // A connect still under way is no failure yet: it gets the request's time-outs.
            for (int waits = 0; waits < RetryCount() && !m_connectEnded.load(); ++waits)
                Wait();
        }
        if (m_tcp.IsConnected())
            break;
        AskUser(nullptr, nullptr, IDS_DS_CANNOT_CONNECT, {kAnswerRetry, kAnswerCancel});
        // A socket whose connect failed is made anew, on the thread that owns the sockets.
        CallDialog(
            [](CDSExchangeDlg*, void* argument) {
                auto* exchange = static_cast<CDSNetworkExchange*>(argument);
                exchange->m_tcp.Close();
                exchange->CreateTcpSocket();
            },
            this);
    }
    SetProgressText(IDS_DS_CONNECTED);
}

void CDSNetworkExchange::SendTcp(const BYTE* bytes, int length) {
    ConnectTcp();
    // A connection that breaks under the send is noticed (OnClose makes a new socket) and the
    // request's retries send it again.
    m_tcp.Send(bytes, length);
}

void CDSNetworkExchange::OnDatagram(const char* bytes, int length, DWORD senderIp, int senderPort,
                                    int tooLong) {
    {
        CDSLock guard(m_lock);
        // Only the device server the session targets may answer, except while it is still
        // being found by broadcast.
        if (m_targetIp != kBroadcastIp && (senderIp != m_targetIp || senderPort != m_targetPort))
            return;
    }
    OnReply(CString(bytes, length), senderIp, tooLong);
}

void CDSNetworkExchange::OnStreamReply(const CString& text) {
    OnReply(text, GetTargetIp());
}

void CDSNetworkExchange::OnConnectDone() {
    m_connectEnded = true;
    Signal(0);
}

void CDSNetworkExchange::OnConnectionLost() {
    if (m_current == &m_tcp && GetDialog().IsRunning())
        GetDialog().SetPageText(IDS_DS_CONNECTION_LOST);
    m_tcp.Close();
    CreateTcpSocket();
}
