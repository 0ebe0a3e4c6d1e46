/*
 * Runs one refresh of the device-server list as a modal dialog driven by a request scheduler. The
 * constructor queues the probes. In discovery mode (mode 0) that is a single broadcast "X"; for an
 * address book it is a broadcast plus an ICMP echo and a unicast "X" per entry. Socket callbacks
 * wrap each datagram in a REFRESH_ADDRESS and hand it to the scheduler. The scheduler's match
 * procedures find the waiting request in maps that RegisterProbe keeps in step as requests become
 * active or leave. Replies update entry flags and status, refresh the list control, and in
 * discovery add or prune entries; the dialog's timer drives the scheduler, and the dialog ends
 * only when the scheduler calls Completed.
 */
#include "applet/ds/ds_refresh_dlg.h"

#include "applet/common/mac_text.h"
#include "applet/common/network_helpers.h"
#include "applet/ds/ds_framing.h"
#include "applet/ds/ds_list_ctrl.h"
#include "applet/ds/ds_templates.h"
#include "applet/ds/ds_tuning.h"
#include "applet/ds/scoutel_templates.h"
#include "devserver/command_port.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

IMPLEMENT_DYNAMIC(CDSRefreshDlg, CDialog)

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
using devserver::kCommandPort;
constexpr int kIcmpLimit = 1052;
// Payload bytes carried by each echo request; SendEcho clamps any size into 0..kMaxEchoData.
constexpr int kEchoDataSize = 32;
constexpr int kMaxEchoData = 1024;
// ICMP message type values for echo reply, destination unreachable and echo request, as defined by
// the ICMP standard.
constexpr BYTE kIcmpEchoReply = 0;
constexpr BYTE kIcmpUnreachable = 3;
constexpr BYTE kIcmpEcho = 8;

DWORD HostIp(const sockaddr_in& address) {
    return ntohl(address.sin_addr.s_addr);
}

WORD HostPort(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}

// Packs the six MAC bytes big-endian into the low 48 bits so a MAC can be part of a map key, e.g.
// 00-11-22-33-44-55 gives 0x001122334455.
std::uint64_t MacNumber(const BYTE mac[6]) {
    std::uint64_t number = 0;
    for (int index = 0; index < 6; ++index)
        number = number << 8 | mac[index];
    return number;
}

// The port a device server answers "X" at: its command port, unless the entry reaches it
// over UDP at a port of its own.
WORD ProbePort(const DSListEntry& entry) {
    return entry.access == kAccessUdp ? static_cast<WORD>(entry.port) : kCommandPort;
}

// The probes' status data as the sockets hand them on.
const DSStatus* StatusOf(const void* data, int length) {
    // Anything other than a block exactly the size of DSStatus is treated as not being a status
    // reply; OnStatusDatagram always passes that exact size.
    return length == static_cast<int>(sizeof(DSStatus)) ? static_cast<const DSStatus*>(data)
                                                        : nullptr;
}

// Returns the oldest active request registered under the key, or null if none; several requests
// may share one key.
template <typename Map, typename Key> SchedulerActive* FirstWaiting(Map& map, const Key& key) {
    auto found = map.find(key);
    return found != map.end() && !found->second.empty() ? found->second.front() : nullptr;
}

// Adds or removes one active request under a key. Removal drops every occurrence of it and erases
// the key once its queue is empty, so the maps hold only live requests; removing under an unknown
// key creates an empty queue and erases it at once.
template <typename Map, typename Key>
void Index(Map& map, const Key& key, SchedulerActive* active, BOOL insert) {
    std::deque<SchedulerActive*>& waiting = map[key];
    if (insert) {
        waiting.push_back(active);
        return;
    }
    waiting.erase(std::remove(waiting.begin(), waiting.end(), active), waiting.end());
    if (waiting.empty())
        map.erase(key);
}

} // namespace

// The broadcast "X" of a refresh (one per refresh).
class CBroadcastProbe : public SchedulerRequest {
public:
    CBroadcastProbe(SchedulerKind* kind, CDSRefreshDlg* owner)
        : SchedulerRequest(kind), m_owner(owner) {}
    void Send() override { m_owner->m_broadcast.SendTo("X", 1, kCommandPort, "255.255.255.255"); }
    // Data that is not a status keeps the broadcast listening. In discovery every reply goes to
    // OnDiscovery; in address-book mode it goes to OnBookMatch with the sender's port, which can
    // finish the broadcast early.
    int OnReply(const void* data, int length, const REFRESH_ADDRESS* address) override {
        const DSStatus* status = StatusOf(data, length);
        if (status == nullptr)
            return kRequestWaiting;
        DWORD ip = HostIp(address->m_address);
        if (m_owner->m_mode == 0)
            return m_owner->OnDiscovery(*status, ip);
        return m_owner->OnBookMatch(*status, ip, HostPort(address->m_address));
    }
    // Only discovery prunes unanswered entries on timeout; either way the broadcast is then
    // finished.
    int OnTimeout() override {
        if (m_owner->m_mode == 0)
            m_owner->OnBroadcastTimeout();
        return kRequestFinished;
    }

private:
    CDSRefreshDlg* m_owner;
};

// An ICMP echo to an address-book entry's IP; its identifier is the entry's port.
class CEchoProbe : public SchedulerRequest {
public:
    CEchoProbe(SchedulerKind* kind, CDSRefreshDlg* owner, DSListEntry* entry)
        : SchedulerRequest(kind), m_owner(owner), m_entry(entry) {}
    void Send() override {
        m_owner->m_icmp.SendEcho(m_entry->ip, static_cast<WORD>(m_entry->port), 0, kEchoDataSize);
    }
    // Any reply the scheduler matches to this probe (same IP and identifier) counts as an answer;
    // the payload is not compared.
    int OnReply(const void*, int, const REFRESH_ADDRESS*) override {
        m_entry->respstatus |= kRespIcmp;
        m_owner->EntryChanged(m_entry);
        return kRequestFinished;
    }
    // A silent entry simply keeps kRespIcmp clear.
    int OnTimeout() override { return kRequestFinished; }
    DSListEntry* Entry() const { return m_entry; }

private:
    CDSRefreshDlg* m_owner;
    DSListEntry* m_entry;
};

// A unicast "X" to an entry: an address-book entry, or one the broadcast discovered.
class CUnicastProbe : public SchedulerRequest {
public:
    // Port and MAC are captured here so that the key RegisterProbe builds stays the same for
    // insertion and removal, even though OnReply overwrites the entry's status.
    CUnicastProbe(SchedulerKind* kind, CDSRefreshDlg* owner, DSListEntry* entry)
        : SchedulerRequest(kind), m_owner(owner), m_entry(entry), m_port(ProbePort(*entry)),
          m_mac(MacNumber(entry->status.ethernet)) {}
    void Send() override { m_owner->m_unicast.SendTo("X", 1, m_port, IpToText(m_entry->ip)); }
    int OnReply(const void* data, int length, const REFRESH_ADDRESS*) override {
        const DSStatus* status = StatusOf(data, length);
        if (status == nullptr)
            return kRequestWaiting;
        m_entry->respstatus |= kRespAnsweredAtIp;
        m_entry->status = *status;
        m_owner->EntryChanged(m_entry);
        return kRequestFinished;
    }
    int OnTimeout() override { return kRequestFinished; }
    DSListEntry* Entry() const { return m_entry; }
    WORD Port() const { return m_port; }
    std::uint64_t Mac() const { return m_mac; }

private:
    CDSRefreshDlg* m_owner;
    DSListEntry* m_entry;
    WORD m_port;
    std::uint64_t m_mac; // the MAC the discovery heard (discovered entries)
};

void CUdpPingSocket::OnReceive(int errorCode) {
    char buffer[kMaxReplyText + 1];
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    int received =
        ReceiveFrom(buffer, kMaxReplyText, reinterpret_cast<SOCKADDR*>(&sender), &senderLength);
    // Empty reads and socket errors are dropped; any other datagram goes to the owner tagged with
    // this socket's reply type, and parsing happens there.
    if (received <= 0)
        return;
    m_owner->OnStatusDatagram(m_type, buffer, received, sender);
}

BOOL CIcmpSocket::Create() {
    // A raw ICMP socket watched for reads; creation can fail, and the dialog records the result in
    // m_icmpAvailable.
    return Socket(SOCK_RAW, FD_READ, IPPROTO_ICMP);
}

BOOL CIcmpSocket::SendEcho(DWORD ip, WORD identifier, WORD sequence, int dataSize) {
    if (m_hSocket == INVALID_SOCKET)
        return FALSE;
    // Builds an 8-byte ICMP header (type, code 0, checksum, identifier, sequence) followed by a
    // random payload. Identifier and sequence are stored low byte first, and MatchEcho reads the
    // identifier the same way, so the round trip matches whatever byte order is on the wire.
    dataSize = std::clamp(dataSize, 0, kMaxEchoData);
    std::vector<BYTE> message(static_cast<std::size_t>(8 + dataSize), 0);
    message[0] = kIcmpEcho;
    message[4] = static_cast<BYTE>(identifier);
    message[5] = static_cast<BYTE>(identifier >> 8);
    message[6] = static_cast<BYTE>(sequence);
    message[7] = static_cast<BYTE>(sequence >> 8);
    for (int index = 0; index < dataSize; ++index)
        message[static_cast<std::size_t>(8 + index)] = static_cast<BYTE>(std::rand());
    // The Internet checksum over 16-bit words taken low byte first.
    DWORD sum = 0;
    std::size_t index = 0;
    for (; index + 1 < message.size(); index += 2)
        sum += static_cast<DWORD>(message[index] | message[index + 1] << 8);
    if (index < message.size())
        sum += message[index];
    // The carries are folded into 16 bits twice: 0x1FFFF becomes 0x10000 after the first fold and
    // 0x10001 after the second, and the complement of its low word 0x0001 is 0xFFFE.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    WORD checksum = static_cast<WORD>(~sum);
    // The one's-complement sum does not depend on byte order, so storing the result low byte first
    // puts the correct bytes into the header.
    message[2] = static_cast<BYTE>(checksum);
    message[3] = static_cast<BYTE>(checksum >> 8);
    sockaddr_in target{};
    // Port 0, because a raw ICMP socket has no port.
    MakeSockAddr(&target, ip, 0);
    return SendTo(message.data(), static_cast<int>(message.size()),
                  reinterpret_cast<const SOCKADDR*>(&target), sizeof target) != SOCKET_ERROR;
}

void CIcmpSocket::OnReceive(int errorCode) {
    BYTE buffer[kIcmpLimit];
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    int received =
        ReceiveFrom(buffer, sizeof buffer, reinterpret_cast<SOCKADDR*>(&sender), &senderLength);
    if (received <= 0)
        return;
    // Raw ICMP reads include the IPv4 header, whose length is the low nibble times 4 (0x45 gives
    // 20). A read must hold that header plus an 8-byte ICMP header before anything is parsed.
    int headerLength = 4 * (buffer[0] & 0x0F);
    if (received < headerLength + 8)
        return;
    // The source address comes from IPv4 header bytes 12 to 15 and is assembled in host order.
    DWORD ip = static_cast<DWORD>(buffer[12]) << 24 | static_cast<DWORD>(buffer[13]) << 16 |
               static_cast<DWORD>(buffer[14]) << 8 | buffer[15];
    const BYTE* message = buffer + headerLength;
    int length = received - headerLength;
    // ICMP types other than echo reply and unreachable are ignored.
    if (message[0] == kIcmpEchoReply)
        OnEchoReply(ip, message, length);
    else if (message[0] == kIcmpUnreachable)
        OnUnreachable(ip, message, length);
}

void CIcmpSocket::OnEchoReply(DWORD ip, const BYTE* message, int length) {
    m_owner->OnEchoReply(ip, message, length);
}

CDSRefreshDlg::CDSRefreshDlg(int mode, DSEntryList* entries, CDSListCtrl* control, CWnd* parent)
    : CDialog(IDD_REFRESH, parent), m_mode(mode), m_entries(entries), m_control(control),
      m_icmp(this), m_unicast(this, REFRESH_ADDRESS::RAT_UNICAST_UDP_REPLY),
      m_broadcast(this, REFRESH_ADDRESS::RAT_BROADCAST_UDP_REPLY) {
    EnsureDSResources();
    const ScoutelTuning& tuning = ScoutelSettings().Values();
    m_icmpAvailable = m_icmp.Create();
    m_unicast.Create(0, SOCK_DGRAM, FD_READ);
    // The broadcast socket binds to the tuned port. A value outside 0..65535 or a failed bind sets
    // m_broadcastPortBusy and falls back to any free port.
    int port = tuning.broadcastPort;
    if (port < 0 || port > 65535 ||
        !m_broadcast.Create(static_cast<UINT>(port), SOCK_DGRAM, FD_READ)) {
        m_broadcastPortBusy = TRUE;
        m_broadcast.Create(0, SOCK_DGRAM, FD_READ);
    }
    // SO_BROADCAST is required before sending to 255.255.255.255.
    BOOL on = TRUE;
    m_broadcast.SetSockOpt(SO_BROADCAST, &on, sizeof on);

    // Each kind gets the retry and timeout settings plus its match procedure; the kinds are
    // members, so probes can point at them for the dialog's lifetime.
    m_scheduler.SetMaxActive(tuning.refreshMaxActiveRequests);
    MakeKind(&m_echoKind, MatchEcho);
    MakeKind(&m_bookUnicastKind, MatchBookUnicast);
    MakeKind(&m_discoveredKind, MatchDiscoveredUnicast);
    MakeKind(&m_broadcastKind, MatchBroadcast);

    // Discovery sends only the broadcast. An empty address book queues nothing, so the scheduler
    // completes as soon as it runs.
    if (mode == 0) {
        m_scheduler.Enqueue(std::make_unique<CBroadcastProbe>(&m_broadcastKind, this));
        return;
    }
    if (m_entries->empty())
        return;
    m_scheduler.Enqueue(std::make_unique<CBroadcastProbe>(&m_broadcastKind, this));
    // Each entry gets an echo and a unicast probe and is added to m_pending, which OnBookMatch
    // drains as broadcast replies arrive. The probes hold pointers into *m_entries.
    for (DSListEntry& entry : *m_entries) {
        m_scheduler.Enqueue(std::make_unique<CEchoProbe>(&m_echoKind, this, &entry));
        m_scheduler.Enqueue(std::make_unique<CUnicastProbe>(&m_bookUnicastKind, this, &entry));
        m_pending.insert(&entry);
    }
}

CDSRefreshDlg::~CDSRefreshDlg() {
    // The probes go before the maps they are indexed in.
    m_scheduler.CancelAll();
}

SchedulerKind* CDSRefreshDlg::MakeKind(SchedulerKind* kind, SchedulerMatchProc match) {
    const ScoutelTuning& tuning = ScoutelSettings().Values();
    // Tuning values are floored at one send and a timeout of 10, so a retry count of 0 still sends
    // once.
    kind->sendCount = std::max(tuning.refreshRetryCount, 1);
    kind->timeout = std::max<DWORD>(tuning.refreshTimeout, 10);
    kind->lastTimeout = std::max<DWORD>(tuning.refreshLastTimeout, 10);
    kind->match = match;
    // All four kinds share RegisterProbe and this dialog as owner.
    kind->registerProc = RegisterProbe;
    kind->owner = this;
    return kind;
}

BOOL CDSRefreshDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SendDlgItemMessage(
        IDC_REFRESH_ICON, STM_SETICON,
        reinterpret_cast<WPARAM>(LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_SCOUTEL))));
    // The timer interval is floored at 10 ms, and each tick lets the scheduler resend or time out
    // requests.
    SetTimer(kRefreshTimer, std::max<DWORD>(ScoutelSettings().Values().refreshTimerGranularity, 10),
             nullptr);
    // An empty refresh ends here, before the dialog is ever seen.
    m_scheduler.Run(Completed, this);
    return TRUE;
}

void CDSRefreshDlg::Completed(int result, void* data) {
    auto* dialog = static_cast<CDSRefreshDlg*>(data);
    // The dialog is ended only while it still has a window, and the scheduler's result becomes the
    // dialog's result.
    if (dialog->m_hWnd != nullptr) {
        dialog->KillTimer(kRefreshTimer);
        dialog->EndDialog(result);
    }
}

void CDSRefreshDlg::OnTimer(UINT_PTR id) {
    if (id == kRefreshTimer)
        m_scheduler.OnTimer();
    else
        CDialog::OnTimer(id);
}

// Replaces the default EndDialog: Escape or Cancel only cancels the probes, and the window closes
// only from Completed.
void CDSRefreshDlg::OnCancel() {
    m_scheduler.CancelAll();
}

void CDSRefreshDlg::OnStatusDatagram(int type, const char* data, int length,
                                     const sockaddr_in& sender) {
    DSStatus status;
    // Datagrams that do not parse as a discovery reply are dropped before any logging or matching.
    if (!ParseDiscoveryReply(data, length, &status))
        return;
    CString line;
    line.Format("CUdpPingSocket::OnReceive(%s) - %d bytes from %s:%d / %s\n",
                type == REFRESH_ADDRESS::RAT_BROADCAST_UDP_REPLY ? "broadcast" : "unicast", length,
                IpToText(HostIp(sender)), HostPort(sender),
                static_cast<LPCSTR>(MacToText(status.ethernet)));
    m_log += line;
    REFRESH_ADDRESS address;
    address.m_type = type;
    address.m_address = sender;
    // Passing sizeof status is what lets StatusOf in the probes and match procedures accept the
    // data.
    m_scheduler.OnReply(&status, sizeof status, &address);
}

void CDSRefreshDlg::OnEchoReply(DWORD ip, const BYTE* message, int length) {
    REFRESH_ADDRESS address;
    address.m_type = REFRESH_ADDRESS::RAT_ICMP_ECHO_REPLY;
    // The message starts at the ICMP type byte. The port is 0 because echo matching uses only the
    // IP and the identifier.
    MakeSockAddr(&address.m_address, ip, 0);
    m_scheduler.OnReply(message, length, &address);
}

SchedulerActive* CDSRefreshDlg::MatchEcho(const void* data, int length,
                                          const REFRESH_ADDRESS* address, void* owner) {
    auto* dialog = static_cast<CDSRefreshDlg*>(owner);
    // Fewer than 8 bytes cannot hold the identifier. The key is the sender IP plus that
    // identifier, which CEchoProbe set to the entry's port.
    if (address->m_type != REFRESH_ADDRESS::RAT_ICMP_ECHO_REPLY || length < 8)
        return nullptr;
    const auto* message = static_cast<const BYTE*>(data);
    WORD identifier = static_cast<WORD>(message[4] | message[5] << 8);
    return FirstWaiting(dialog->m_echoMap, AddressKey{HostIp(address->m_address), identifier});
}

SchedulerActive* CDSRefreshDlg::MatchBookUnicast(const void*, int, const REFRESH_ADDRESS* address,
                                                 void* owner) {
    auto* dialog = static_cast<CDSRefreshDlg*>(owner);
    if (address->m_type != REFRESH_ADDRESS::RAT_UNICAST_UDP_REPLY)
        return nullptr;
    // The reply's source IP and port must equal the target IP and the ProbePort of the probe that
    // was sent.
    return FirstWaiting(dialog->m_unicastMap,
                        AddressKey{HostIp(address->m_address), HostPort(address->m_address)});
}

SchedulerActive* CDSRefreshDlg::MatchDiscoveredUnicast(const void* data, int length,
                                                       const REFRESH_ADDRESS* address,
                                                       void* owner) {
    auto* dialog = static_cast<CDSRefreshDlg*>(owner);
    if (address->m_type != REFRESH_ADDRESS::RAT_UNICAST_UDP_REPLY) {
        dialog->m_log += "LocalUdpMatchProc - pAddr->m_type != "
                         "REFRESH_ADDRESS::RAT_UNICAST_UDP_REPLY\n";
        return nullptr;
    }
    const DSStatus* status = StatusOf(data, length);
    if (status == nullptr)
        return nullptr;
    DWORD ip = HostIp(address->m_address);
    WORD port = HostPort(address->m_address);
    // The reply's MAC is part of the key, so a reply matches only the discovered entry whose MAC
    // the broadcast heard at that IP and port.
    SchedulerActive* active =
        FirstWaiting(dialog->m_discoveredMap, MacKey{ip, port, MacNumber(status->ethernet)});
    CString line;
    line.Format(active != nullptr ? "LocalUdpMatchProc (%s:%d / %s) - Found!\n"
                                  : "LocalUdpMatchProc (%s:%d / %s) - Not found!\n",
                IpToText(ip), port, static_cast<LPCSTR>(MacToText(status->ethernet)));
    dialog->m_log += line;
    return active;
}

SchedulerActive* CDSRefreshDlg::MatchBroadcast(const void*, int, const REFRESH_ADDRESS* address,
                                               void* owner) {
    auto* dialog = static_cast<CDSRefreshDlg*>(owner);
    // Device servers answer a broadcast from their command port; anything else is not theirs.
    if (address->m_type != REFRESH_ADDRESS::RAT_BROADCAST_UDP_REPLY ||
        HostPort(address->m_address) != kCommandPort)
        return nullptr;
    // The single active broadcast, or null once it has left the scheduler.
    return dialog->m_activeBroadcast;
}

void CDSRefreshDlg::RegisterProbe(SchedulerRequest* request, SchedulerActive* active, BOOL insert,
                                  void* owner) {
    auto* dialog = static_cast<CDSRefreshDlg*>(owner);
    // The scheduler calls this with insert TRUE when a request becomes active and FALSE when it
    // leaves. The kind pointer picks the map, and each kind is used with one probe class only
    // (both unicast kinds with CUnicastProbe), which makes the static_casts hold.
    SchedulerKind* kind = request->Kind();
    if (kind == &dialog->m_broadcastKind) {
        dialog->m_activeBroadcast = insert ? active : nullptr;
    } else if (kind == &dialog->m_echoKind) {
        DSListEntry* entry = static_cast<CEchoProbe*>(request)->Entry();
        Index(dialog->m_echoMap, AddressKey{entry->ip, static_cast<WORD>(entry->port)}, active,
              insert);
    } else if (kind == &dialog->m_bookUnicastKind) {
        auto* probe = static_cast<CUnicastProbe*>(request);
        Index(dialog->m_unicastMap, AddressKey{probe->Entry()->ip, probe->Port()}, active, insert);
    } else if (kind == &dialog->m_discoveredKind) {
        auto* probe = static_cast<CUnicastProbe*>(request);
        Index(dialog->m_discoveredMap, MacKey{probe->Entry()->ip, probe->Port(), probe->Mac()},
              active, insert);
    }
}

int CDSRefreshDlg::OnDiscovery(const DSStatus& status, DWORD ip) {
    // Entries are identified by IP and MAC; an unknown server is appended to the list and given a
    // row in sorted order.
    DSListEntry* entry = CDSList::FindByIpMac(*m_entries, ip, status.ethernet);
    if (entry == nullptr) {
        DSListEntry fresh;
        fresh.ip = ip;
        std::memcpy(fresh.status.ethernet, status.ethernet, sizeof fresh.status.ethernet);
        m_entries->push_back(fresh);
        entry = &m_entries->back();
        InsertDiscovered(entry);
    }
    // A repeat reply from an entry already marked is ignored, so each entry gets at most one
    // discovered-unicast probe per refresh.
    if ((entry->respstatus & kRespBroadcast) != 0)
        return kRequestWaiting;
    entry->respstatus |= kRespBroadcast;
    entry->location = 1;
    entry->status = status;
    EntryChanged(entry);
    m_scheduler.Submit(std::make_unique<CUnicastProbe>(&m_discoveredKind, this, entry));
    // Discovery always keeps listening, so only the broadcast's timeout ends it.
    return kRequestWaiting;
}

void CDSRefreshDlg::InsertDiscovered(DSListEntry* entry) {
    if (m_control == nullptr || m_control->GetSafeHwnd() == nullptr)
        return;
    // Rows are ordered by MAC, then by IP.
    int row = 0;
    // Finds the first row that sorts after the new entry. With rows whose MACs are A, B (ip 5) and
    // C, a new B with ip 3 goes at row 1; an equal MAC and IP goes after the existing row. Rows
    // without an entry are skipped.
    for (; row < m_control->GetItemCount(); ++row) {
        const DSListEntry* other = m_control->EntryAt(row);
        if (other == nullptr)
            continue;
        int byMac = CompareMac(other->status.ethernet, entry->status.ethernet);
        if (byMac > 0 || (byMac == 0 && other->ip > entry->ip))
            break;
    }
    m_control->InsertEntry(entry, row);
}

int CDSRefreshDlg::OnBookMatch(const DSStatus& status, DWORD ip, WORD port) {
    // Only UDP-access entries match, at the reply's IP and source port; MatchBroadcast lets
    // through only replies from the command port.
    DSListEntry* entry = CDSList::FindByIpPortAccess(*m_entries, ip, port, kAccessUdp);
    if (entry == nullptr)
        return kRequestWaiting;
    entry->respstatus |= kRespBroadcast;
    entry->location = 1;
    entry->status = status;
    EntryChanged(entry);
    // Erasing an entry that is no longer pending does nothing. The broadcast finishes once every
    // address-book entry has answered it.
    m_pending.erase(entry);
    return m_pending.empty() ? kRequestFinished : kRequestWaiting;
}

void CDSRefreshDlg::OnBroadcastTimeout() {
    // Entries of earlier refreshes that did not answer this one leave the list.
    for (auto entry = m_entries->begin(); entry != m_entries->end();) {
        if ((entry->respstatus & kRespBroadcast) != 0) {
            ++entry;
            continue;
        }
        // The row is removed before the entry is erased, so the control is not left holding a
        // pointer to a freed entry.
        if (m_control != nullptr && m_control->GetSafeHwnd() != nullptr)
            m_control->RemoveEntry(&*entry);
        entry = m_entries->erase(entry);
    }
}

void CDSRefreshDlg::EntryChanged(DSListEntry* entry) {
    // The status text is rebuilt first; the row is refreshed only when the control has a window.
    entry->BuildStatusText();
    if (m_control != nullptr && m_control->GetSafeHwnd() != nullptr)
        m_control->UpdateEntry(entry);
}
