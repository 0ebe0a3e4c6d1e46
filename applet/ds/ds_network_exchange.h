#pragma once
// CDSNetworkExchange: a device-server exchange over the network, out-of-band over UDP (port
// 65535, asynchronous: several requests in flight, matched by sequence) or over TCP with
// in-band (FF 02 ... CR) or Telnet (02 ... CR) framing (synchronous: one request in flight).
//
// The target is an IP (unicast), a MAC whose IP is learned by MAC-to-IP mapping (commands go by
// broadcast until then), or, for a device server reachable only by broadcast, a MAC selected
// with "W" for the whole session. Around each job the session selects or maps the target,
// queries its status, logs in (a "D" reply on any request logs in again and resends what is
// pending), and at the end logs out or reboots it.
//
// Threads: the sockets are created and notify on the user-interface thread; the worker sends
// through them. The target address and the logged-in state are read by both and guarded by the
// exchange's mutex (m_lock). The attached list entry is changed on the user-interface thread
// only (the worker does it through a dialog call).

#include "applet/ds/ds_exchange.h"
#include "applet/ds/ds_framing.h"
#include "applet/ds/ds_list_entry.h"
#include "platform/ui/async_socket.h"

#include <vector>

class CDSNetworkExchange;

// The target of an exchange by broadcast: every device server on the network.
constexpr DWORD kBroadcastIp = 0xFFFFFFFF;

class CDSUdpSocket : public CAsyncSocket {
public:
    // A datagram socket for FD_READ on the local broadcast port, or any port when that one is
    // taken (busy set); SO_BROADCAST on. FALSE when no socket can be made.
    BOOL Create(CDSNetworkExchange* exchange, BOOL* busy);
    BOOL Send(const BYTE* bytes, int length, DWORD ip, int port);

protected:
    void OnReceive(int errorCode) override;

private:
    CDSNetworkExchange* m_exchange = nullptr;
    std::vector<char> m_datagram; // the largest datagram, so that a long one is seen whole
};

class CDSTcpSocket : public CAsyncSocket {
public:
    // A stream socket for FD_READ, FD_CONNECT and FD_CLOSE with the frame of the access.
    BOOL Create(CDSNetworkExchange* exchange, DSFraming framing);
    // Sends the whole frame; FALSE when the connection cannot take it.
    BOOL Send(const BYTE* bytes, int length);
    BOOL IsConnected() const { return m_connected.load(); }

protected:
    void OnReceive(int errorCode) override;
    void OnConnect(int errorCode) override;
    void OnClose(int errorCode) override;

private:
    CDSNetworkExchange* m_exchange = nullptr;
    DSFraming m_framing = DSFraming::Inband;
    // Set by OnConnect and OnClose on the user-interface thread, read by the worker.
    std::atomic<bool> m_connected{false};
    CDSFrameReader m_reader{DSFraming::Inband};
};

// Called during Open after the status query, on the worker; may AskUser and may raise the
// failure to stop the session.
using DSStatusCallback = void (*)(CDSNetworkExchange* exchange, DSStatus* status, void* data);
// Runs on the user-interface thread after the session changed the attached entry.
using DSNotifyProc = void (*)(void* data);

class CDSNetworkExchange : public CDSExchange {
    DECLARE_DYNAMIC(CDSNetworkExchange)
public:
    // Target by IP (host order; 255.255.255.255 sends by broadcast) and port.
    CDSNetworkExchange(BOOL store, DWORD ip, DWORD flags, int port);
    // Target from a list entry; the entry must outlive the exchange.
    CDSNetworkExchange(BOOL store, DSListEntry* entry, DWORD flags);
    ~CDSNetworkExchange() override;

    BOOL IsOpen() override;
    void Close() override;
    void Reboot() override;

    // Session operations for jobs (worker thread).
    void Login();
    void Logout();
    void SelectByMac(UINT noReplyMessage);
    void MapMacToIp();
    // The status the device server reports (cleared when its reply does not parse: FALSE then);
    // `reply`, when given, receives the reply's data as they came.
    BOOL QueryStatus(DSStatus* status, UINT noReplyMessage, BOOL addSequence,
                     CString* reply = nullptr);
    void SwitchToLoader();
    void RebootAndReselect(UINT noReplyMessage);
    // The format with "%s" replaced by the session password, queued with the login failure
    // procedure; the log and the pages show the password masked. A password that holds a
    // byte the frame cannot carry (or "/" when the format has fields) is asked again before
    // anything is sent.
    void SendFormatted(LPCSTR format);

    // Targets (user-interface thread). FALSE when a socket cannot be made.
    BOOL SetTarget(DSListEntry* entry);
    BOOL SetAddress(DWORD ip, int port);
    BOOL SetAddressByMac(LPCSTR mac, int port);

    void SetMacText(LPCSTR mac) { m_macText = mac; }
    const CString& GetMacText() const { return m_macText; }
    // The login password (kept between runs, changed by the password page).
    void SetPassword(LPCSTR password) { m_password = password; }
    const CString& GetPassword() const { return m_password; }
    BOOL IsLoggedIn();
    BOOL IsBroadcastPortBusy() const { return m_broadcastPortBusy; }
    // The target's IP (host order) and port as the session addresses it now.
    DWORD GetTargetIp();
    int GetTargetPort();

    void SetStatusCallback(DSStatusCallback callback, void* data);
    void SetNotifyProc(DSNotifyProc procedure, void* data);

    // From the sockets (user-interface thread).
    // A datagram longer than a reply may be comes as its letter and sequence suffix, with its
    // whole length in `tooLong` (OnReply).
    void OnDatagram(const char* bytes, int length, DWORD senderIp, int senderPort, int tooLong = 0);
    void OnStreamReply(const CString& text);
    void OnConnectDone();
    void OnConnectionLost();

protected:
    BOOL MatchReply(DSRequest* request, CString* text, DWORD senderIp) override;
    int OnFailure(DSRequest* request) override;
    void Open() override;
    void Finish() override;
    void SendRaw(const BYTE* bytes, int length) override;
    void OnRequestSucceeded(DSRequest* request) override;

private:
    friend int LoginFailure(CDSExchange* exchange, DSRequest* request, void* data);
    friend BOOL MacMatch(CDSExchange* exchange, DSRequest* request, CString* text, DWORD senderIp,
                         void* data);

    BOOL IsTcpAccess() const { return (GetFlags() & (kDSInband | kDSTelnet)) != 0; }
    BOOL CreateUdpSocket();
    BOOL CreateTcpSocket();
    void CloseSockets();
    void SetTargetAddress(DWORD ip, int port);
    void SendTcp(const BYTE* bytes, int length);
    void ConnectTcp();
    // Runs on the user-interface thread for the worker: updates the entry and notifies.
    void UpdateEntry(const DSStatus* status, char session, char connection);
    void Notify();
    // The format filled with the password (masked when `mask`).
    CString FillFormat(LPCSTR format, BOOL mask) const;
    BOOL PasswordFits(LPCSTR format) const;

    CDSUdpSocket m_udp;
    CDSTcpSocket m_tcp;
    BOOL m_broadcastPortBusy = FALSE;
    BOOL m_loggedIn = FALSE; // m_lock
    // Chosen on the user-interface thread between runs, and by the worker's session steps.
    std::atomic<CAsyncSocket*> m_current{nullptr};
    CString m_macText;
    CString m_password;
    int m_port = 65535;       // the port the target was given
    DWORD m_targetIp = 0;     // m_lock; 255.255.255.255 while the IP is still to be learned
    int m_targetPort = 65535; // m_lock
    DSListEntry* m_entry = nullptr;
    DSNotifyProc m_notify = nullptr;
    void* m_notifyData = nullptr;
    DSStatusCallback m_statusCallback = nullptr;
    void* m_statusData = nullptr;
    int m_relogins = 0; // worker: logins since the last good reply
    // Set by the connect report (user-interface thread), cleared by the worker before a connect.
    std::atomic<bool> m_connectEnded{false};
    CString m_loginFormat; // worker: the format of the login request in flight
};
