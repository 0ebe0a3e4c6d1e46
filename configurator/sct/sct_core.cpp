// The component's working over Windows Sockets.

#include "configurator/sct/sct_core.h"

#include "configurator/sct/sct_protocol.h"
#include "devserver/command_port.h"
#include "platform/ui/message_queue.h"
#include "platform/win32/sync.h"

namespace sct {

namespace {

using devserver::kCommandPort;
// Replies are short texts; anything longer is not a converter's.
constexpr int kMaxReply = 512;
// How often a wait looks for datagrams.
constexpr DWORD kPollStep = 10;
// GetVersion returns this text as it stands, without touching the socket, so it works before Init
// and after Done.
constexpr char kVersion[] = "Sct 1.0 - descoberta e configuracao de conversores";

// The address of a dotted text, none for anything else (names are not looked up).
std::optional<ULONG> AddressOf(const std::string& ip) {
    if (ip.empty() || ip.size() > 15)
        return std::nullopt;
    ULONG address = inet_addr(ip.c_str());
    if (address == WINSOCK_INADDR_NONE || address == INADDR_ANY)
        return std::nullopt;
    return address;
}

// An answer counts as accepted only when it starts with 'A'; callers that use its value take what
// follows that letter (substr(1)).
bool Accepted(const std::optional<std::string>& reply) {
    return reply && !reply->empty() && (*reply)[0] == 'A';
}

} // namespace

SctCore::~SctCore() {
    Done();
}

// A second Init with the socket open changes nothing; m_started keeps WSAStartup to one call until
// Done, even when the socket then fails to open.
bool SctCore::Init() {
    if (m_socket != INVALID_SOCKET)
        return true;
    WSADATA data{};
    if (!m_started && WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return false;
    m_started = true;
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == INVALID_SOCKET)
        return false;
    BOOL on = TRUE;
    ULONG nonBlocking = 1;
    // The zero-filled address binds to any local interface and a port the system picks, so replies
    // come back to that port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Broadcast must be allowed for discovery; non-blocking makes recvfrom return at once when
    // nothing waits, which is what lets Receive and the timed loops poll.
    if (setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                   sizeof(on)) != 0 ||
        ioctlsocket(m_socket, FIONBIO, &nonBlocking) != 0 ||
        bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
        return false;
    }
    return true;
}

// Both states are reset, so a second Done (or the destructor after one) closes and cleans up
// nothing more.
void SctCore::Done() {
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    if (m_started)
        WSACleanup();
    m_started = false;
}

void SctCore::Send(ULONG address, const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kCommandPort);
    to.sin_addr.s_addr = address;
    // The sendto result is not checked; a lost send shows only as a missing reply.
    sendto(m_socket, text.data(), static_cast<int>(text.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

std::optional<std::pair<std::string, sockaddr_in>> SctCore::Receive() {
    char buffer[kMaxReply];
    for (;;) {
        sockaddr_in from{};
        int length = sizeof(from);
        int received = recvfrom(m_socket, buffer, sizeof(buffer), 0,
                                reinterpret_cast<sockaddr*>(&from), &length);
        if (received >= 0)
            return std::make_pair(std::string(buffer, static_cast<size_t>(received)), from);
        // With a non-blocking socket, "nothing waits" arrives as an error other than WSAEMSGSIZE
        // and ends the read.
        if (WSAGetLastError() != WSAEMSGSIZE)
            return std::nullopt; // nothing waits (or the socket failed)
        // A datagram too long for any reply: dropped, and the next one read.
    }
}

std::optional<std::string> SctCore::Ask(ULONG address, const std::string& request) {
    if (m_socket == INVALID_SOCKET)
        return std::nullopt;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // Each try gets a fresh sequence number, so a late reply to an earlier try is not taken as
        // this one's.
        unsigned sequence = ++m_sequence;
        Send(address, WithSequence(request, sequence));
        // Each try listens up to kReplyTime: with 3 tries of 1000 ms an unanswered request gives
        // up after about 3 s. The unsigned subtraction stays right across a tick-count wrap.
        DWORD start = GetTickCount();
        do {
            while (auto datagram = Receive()) {
                const auto& [text, from] = *datagram;
                // Datagrams from other senders or ports are read and dropped, which also drains
                // them from the socket.
                if (from.sin_addr.s_addr != address || from.sin_port != htons(kCommandPort))
                    continue;
                if (std::optional<std::string> reply = MatchSequence(text, sequence))
                    return reply;
            }
            Sleep(kPollStep);
        } while (GetTickCount() - start < kReplyTime);
    }
    return std::nullopt;
}

void SctCore::Broadcast() {
    // The old list and selection are cleared even when the socket is closed, so a failed discovery
    // leaves an empty list.
    m_items.clear();
    m_selected = -1;
    if (m_socket == INVALID_SOCKET)
        return;
    // One sequence number serves every repeat, so a reply to any of the sends matches.
    unsigned sequence = ++m_sequence;
    std::string request = WithSequence("X", sequence);
    DWORD start = GetTickCount();
    DWORD nextAsk = 0; // when the request goes out again, from the start
    int step = 0;
    for (;;) {
        // With nextAsk starting at 0, a repeat of 500 and a listening time of 1500, the request
        // goes out at about 0, 500 and 1000 ms.
        if (DWORD now = GetTickCount() - start; now >= nextAsk && now < kDiscoveryTime) {
            Send(INADDR_BROADCAST, request);
            nextAsk = now + kDiscoveryRepeat;
        }
        while (auto datagram = Receive()) {
            const auto& [text, from] = *datagram;
            std::optional<std::string> reply = MatchSequence(text, sequence);
            std::optional<StatusReply> status = reply ? ParseStatusReply(*reply) : std::nullopt;
            // Unlike Ask, the sender's address is not checked here, since replies come from every
            // converter.
            if (!status || from.sin_port != htons(kCommandPort))
                continue;
            bool known = false;
            // A converter that answers several repeats is listed once, by its MAC.
            for (const FoundConverter& item : m_items)
                known = known || item.mac == status->mac;
            if (known)
                continue;
            FoundConverter found{
                status->mac,        inet_ntoa(from.sin_addr),         status->owner,
                status->deviceName, static_cast<int>(m_items.size()), status->valid};
            m_items.push_back(found);
            if (OnBroadItem)
                OnBroadItem(found);
        }
        DWORD elapsed = GetTickCount() - start;
        // Progress is elapsed time in fifteenths: after 700 ms, 700 × 15 / 1500 = 7 steps. The
        // loop fires each step once and in order, even when a pass crosses several. Before the
        // break, reached is 15.
        int reached = static_cast<int>(
            std::min<DWORD>(elapsed * kProgressSteps / kDiscoveryTime, kProgressSteps));
        for (; step < reached; ++step)
            if (OnProgress)
                OnProgress(kProgressSteps, step + 1);
        if (elapsed >= kDiscoveryTime)
            break;
        Sleep(kPollStep);
    }
}

void SctCore::SelectItem(int index) {
    m_selected = index >= 0 && index < static_cast<int>(m_items.size()) ? index : -1;
}

// An empty password skips the login and counts as logged in.
bool SctCore::Login(ULONG address, const std::string& password) {
    return password.empty() || Accepted(Ask(address, "L" + password));
}

bool SctCore::GetConfig(const std::string& ip, TConfigOmbrel& record) {
    std::optional<ULONG> address = AddressOf(ip);
    if (!address)
        return false;
    std::optional<std::string> statusText = Ask(*address, "X");
    std::optional<StatusReply> status = statusText ? ParseStatusReply(*statusText) : std::nullopt;
    if (!status || !Login(*address, record.Password))
        return false;
    // The reads fill a copy, so the caller's record stays as it was unless everything succeeds.
    TConfigOmbrel read = record;
    read.MacAddress = status->mac;
    bool complete = true;
    // Reading stops at the first setting that is refused, unanswered or not stored.
    for (const FieldSetting& field : FieldSettings()) {
        std::optional<std::string> reply = Ask(*address, std::string("G") + field.setting);
        if (!Accepted(reply) || !StoreSetting(read, field.setting, reply->substr(1))) {
            complete = false;
            break;
        }
    }
    std::optional<std::string> version = complete ? Ask(*address, "V") : std::nullopt;
    complete = complete && Accepted(version);
    // The "O" request goes out whenever a password was used, on failure too, and its reply is
    // ignored.
    if (!record.Password.empty())
        Ask(*address, "O");
    if (!complete)
        return false;
    read.FirmwareVersion = version->substr(1);
    record = read;
    return true;
}

bool SctCore::SetConfig(const TConfigOmbrel& record, const std::string& ip,
                        const std::string& loginPassword) {
    std::optional<ULONG> address = AddressOf(ip);
    if (!address || !Login(*address, loginPassword))
        return false;
    // The password last, so that nothing after it depends on the new one.
    std::vector<std::string> names;
    // A list A, PW, B is sent as A, B, PW.
    for (const FieldSetting& field : FieldSettings())
        if (std::string(field.setting) != "PW")
            names.push_back(field.setting);
    names.push_back("PW");
    for (const std::string& name : names) {
        std::optional<std::string> value = SettingValue(record, name);
        if (!value || !Accepted(Ask(*address, "S" + name + *value))) {
            // A failed write ends the session it opened, as GetConfig does.
            if (!loginPassword.empty())
                Ask(*address, "O");
            return false;
        }
    }
    // A new password guards the converter at once: the restart needs a login with it.
    if (!record.Password.empty() && record.Password != loginPassword &&
        !Login(*address, record.Password))
        return false;
    // The new settings take effect when the converter restarts; it does not answer.
    Send(*address, WithSequence("E", ++m_sequence));
    return true;
}

bool SctCore::ChangeIp(const std::string& mac, const std::string& ip, const std::string& newIp,
                       const std::string& password) {
    std::optional<ULONG> address = AddressOf(ip);
    // The request joins its fields with '/', so a '/' or '|' inside the MAC or password is refused
    // before sending. The new address must be a dotted one, and the request goes to the current
    // address.
    if (!address || !AddressOf(newIp) || mac.find_first_of("/|") != std::string::npos ||
        password.find_first_of("/|") != std::string::npos)
        return false;
    return Accepted(Ask(*address, "A" + mac + "/" + password + "/" + newIp));
}

bool SctCore::BlinkLed(const std::string& ip) {
    std::optional<ULONG> address = AddressOf(ip);
    return address && Accepted(Ask(*address, "B"));
}

std::string SctCore::GetVersion() const {
    return kVersion;
}

} // namespace sct
