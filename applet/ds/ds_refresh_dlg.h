#pragma once
// CDSRefreshDlg, "Refreshing device list..." (template 1059): one refresh of a device-server
// list, run as a small modal dialog. Mode 0 rebuilds the local-segment list from the answers to
// a broadcast "X"; mode 1 re-checks the address book: one broadcast "X" (entries on the local
// segment answer it), and for each entry an ICMP echo and a unicast "X". The probes run in a
// CRequestScheduler driven by the dialog's timer; the sockets report replies as window
// messages of the dialog's loop.
//
// A reply is taken only from the device server a probe waits for: discovery replies only on
// the broadcast socket and from the command port, a unicast answer only from the address and
// port that probe sent to, an echo reply only from the probed address with the probe's
// identifier. A device server reached over TCP (in-band or Telnet) is probed at its command
// port, where it answers "X", not at its data port.
//
// User-interface thread only.

#include "applet/ds/ds_list.h"
#include "applet/ds/request_scheduler.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/async_socket.h"

#include <deque>
#include <map>
#include <set>
#include <tuple>

class CDSListCtrl;
class CDSRefreshDlg;

// The refresh's datagram sockets: the unicast one (any port) and the broadcast one (port
// BroadcastPort when free). Each hands parsed status replies to the scheduler.
class CUdpPingSocket : public CAsyncSocket {
public:
    CUdpPingSocket(CDSRefreshDlg* owner, int type) : m_owner(owner), m_type(type) {}

protected:
    void OnReceive(int errorCode) override;

private:
    CDSRefreshDlg* m_owner;
    int m_type; // REFRESH_ADDRESS::RAT_UNICAST_UDP_REPLY or RAT_BROADCAST_UDP_REPLY
};

// The ICMP socket of the echo probes (see platform/net for where the host lets us have one).
class CIcmpSocket : public CAsyncSocket {
public:
    explicit CIcmpSocket(CDSRefreshDlg* owner) : m_owner(owner) {}
    // A raw ICMP socket for FD_READ; FALSE when the host refuses one.
    BOOL Create();
    // An echo request of `dataSize` random bytes (at most 1024) to ip (host order).
    BOOL SendEcho(DWORD ip, WORD identifier, WORD sequence, int dataSize);

protected:
    void OnReceive(int errorCode) override;
    virtual void OnEchoReply(DWORD ip, const BYTE* message, int length);
    virtual void OnUnreachable(DWORD ip, const BYTE* message, int length) {}

private:
    CDSRefreshDlg* m_owner;
};

class CDSRefreshDlg : public CDialog {
    DECLARE_DYNAMIC(CDSRefreshDlg)
public:
    // Mode 0 refreshes the local-segment list, mode 1 the address book; the entries and their
    // list control belong to the caller and outlive the dialog.
    CDSRefreshDlg(int mode, DSEntryList* entries, CDSListCtrl* control, CWnd* parent);
    ~CDSRefreshDlg() override;

    // Set when the broadcast port was taken and the broadcast leaves from another port.
    BOOL m_broadcastPortBusy = FALSE;
    // FALSE when no ICMP socket could be had: the echo probes then get no replies.
    BOOL IsIcmpAvailable() const { return m_icmpAvailable; }
    // The trace of received replies, for diagnosis.
    const CString& GetLog() const { return m_log; }

    // From the sockets.
    void OnStatusDatagram(int type, const char* data, int length, const sockaddr_in& sender);
    void OnEchoReply(DWORD ip, const BYTE* message, int length);

protected:
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    void OnCancel() override;

private:
    friend class CBroadcastProbe;
    friend class CEchoProbe;
    friend class CUnicastProbe;

    using AddressKey = std::pair<DWORD, WORD>;             // IP, port (host order)
    using MacKey = std::tuple<DWORD, WORD, std::uint64_t>; // IP, port, MAC

    static SchedulerActive* MatchEcho(const void* data, int length, const REFRESH_ADDRESS* address,
                                      void* owner);
    static SchedulerActive* MatchBookUnicast(const void* data, int length,
                                             const REFRESH_ADDRESS* address, void* owner);
    static SchedulerActive* MatchDiscoveredUnicast(const void* data, int length,
                                                   const REFRESH_ADDRESS* address, void* owner);
    static SchedulerActive* MatchBroadcast(const void* data, int length,
                                           const REFRESH_ADDRESS* address, void* owner);
    static void RegisterProbe(SchedulerRequest* request, SchedulerActive* active, BOOL insert,
                              void* owner);
    static void Completed(int result, void* data);

    // Probe results.
    int OnDiscovery(const DSStatus& status, DWORD ip);
    int OnBookMatch(const DSStatus& status, DWORD ip, WORD port);
    void OnBroadcastTimeout();
    void EntryChanged(DSListEntry* entry);
    void InsertDiscovered(DSListEntry* entry);
    SchedulerKind* MakeKind(SchedulerKind* kind, SchedulerMatchProc match);

    int m_mode;
    DSEntryList* m_entries;
    CDSListCtrl* m_control;
    CString m_log;
    CRequestScheduler m_scheduler;
    CIcmpSocket m_icmp;
    CUdpPingSocket m_unicast;
    CUdpPingSocket m_broadcast;
    BOOL m_icmpAvailable = FALSE;
    // Probes waiting for their reply, by what the reply is known by (several probes may wait
    // for the same address; the first one started takes the first reply).
    std::map<AddressKey, std::deque<SchedulerActive*>> m_echoMap;
    std::map<AddressKey, std::deque<SchedulerActive*>> m_unicastMap;
    std::map<MacKey, std::deque<SchedulerActive*>> m_discoveredMap;
    SchedulerActive* m_activeBroadcast = nullptr;
    SchedulerKind m_echoKind;
    SchedulerKind m_bookUnicastKind;
    SchedulerKind m_discoveredKind;
    SchedulerKind m_broadcastKind;
    // Address-book entries the broadcast has not found yet (mode 1).
    std::set<const DSListEntry*> m_pending;
};
