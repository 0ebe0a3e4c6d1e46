/*
 * Winsock over the host's sockets, which are reached through net::Socket and gated by the TCP/IP
 * transport's network policy. Each socket is a shared SocketEntry in a process-wide table keyed by
 * handle. Every call looks up its entry first and holds the shared pointer for as long as it runs,
 * so closesocket can take an entry out of the table while a blocked call still uses it. Calls
 * after WSAStartup report errors through the thread's last error, with SOCKET_ERROR or
 * INVALID_SOCKET as the result. For sockets under WSAAsyncSelect, calls that take data or
 * connections re-arm read or write watching through Rearm and UpdateWatch, so the next FD_ message
 * is posted.
 */
#include "platform/win32/winsock.h"

#include "platform/tdi/transport.h"
#include "platform/win32/crt32.h"
#include "platform/win32/last_error.h"
#include "platform/win32/winsock_internal.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

namespace vsp::winsock {

namespace {

// The sockets of the process by handle. Handles count up from a small base in steps of 4, as
// the platform's do, and are never reused, so a stale handle never names a newer socket.
struct SocketTable {
    std::mutex lock; // guards entries and next; held only to find, add or remove
    // Each entry is shared: the table holds one reference, and each call in progress holds
    // another.
    std::map<SOCKET, EntryPtr> entries;
    // The first socket gets 0x100 and the next gets 0x104. The counter only grows.
    SOCKET next = 0x100;
};

SocketTable& Table() {
    static SocketTable table;
    return table;
}

// Gives the entry its handle and puts it into the table.
SOCKET Register(const EntryPtr& entry) {
    SocketTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    entry->handle = table.next;
    table.next += 4;
    table.entries.emplace(entry->handle, entry);
    return entry->handle;
}

// WSAStartup calls not yet matched by WSACleanup, process-wide.
std::atomic<int> g_startups{0};

bool Started() {
    // Checked on every call except WSAStartup, so a count back at zero after WSACleanup refuses
    // later calls with WSANOTINITIALISED.
    if (g_startups.load() > 0)
        return true;
    SetLastError(WSANOTINITIALISED);
    return false;
}

// The machine's network policy (the TCP/IP transport's), or null (WSAENETDOWN set) when no
// machine runs.
const net::Policy* Policy() {
    tdi::Transport* transport = tdi::Transport::Current();
    if (transport == nullptr) {
        SetLastError(WSAENETDOWN);
        return nullptr;
    }
    return &transport->Policy();
}

// The entry of a started layer's socket; null with the last error set otherwise.
EntryPtr Lookup(SOCKET handle) {
    if (!Started())
        return nullptr;
    return FindSocket(handle);
}

bool ReadAddress(const sockaddr* name, int nameLength, net::Endpoint* endpoint, int* error) {
    // Shorter than sockaddr_in (16 bytes) is a fault, even when the family is right.
    if (name == nullptr || nameLength < static_cast<int>(sizeof(sockaddr_in))) {
        *error = WSAEFAULT;
        return false;
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(name);
    if (address->sin_family != AF_INET) {
        *error = WSAEAFNOSUPPORT;
        return false;
    }
    // The address arrives in network order and the endpoint holds host order. A port given as the
    // bytes 00 50 becomes 80.
    endpoint->address = ntohl(address->sin_addr.s_addr);
    endpoint->port = ntohs(address->sin_port);
    return true;
}

int WriteAddress(const net::Endpoint& endpoint, sockaddr* name, int* nameLength) {
    // The caller's length must hold a whole sockaddr_in; on success it is set to that size.
    if (name == nullptr || nameLength == nullptr ||
        *nameLength < static_cast<int>(sizeof(sockaddr_in)))
        return Fail(WSAEFAULT);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    std::memcpy(name, &address, sizeof address);
    *nameLength = sizeof address;
    return 0;
}

// A datagram or connect towards the limited broadcast needs SO_BROADCAST, as on the platform.
bool BroadcastRefused(SocketEntry& entry, const net::Endpoint& destination) {
    std::lock_guard<std::mutex> guard(entry.lock);
    // The flag is read under the entry's lock, because setsockopt writes it from other threads.
    return destination.address == net::kLimitedBroadcast && !entry.broadcast;
}

// What bind, connect and sendto start with: the socket, the address given and the policy.
// SOCKET_ERROR with the last error set when one of them is missing.
int Prepare(SOCKET s, const sockaddr* name, int nameLength, EntryPtr* entry,
            vsp::net::Endpoint* endpoint, const vsp::net::Policy** policy) {
    *entry = Lookup(s);
    // The order of the checks sets which error wins: a bad handle gives WSAENOTSOCK before a bad
    // address gives WSAEFAULT, and only then is the missing network reported as WSAENETDOWN.
    if (!*entry)
        return SOCKET_ERROR;
    int error = 0;
    if (!ReadAddress(name, nameLength, endpoint, &error))
        return Fail(error);
    *policy = Policy();
    return *policy != nullptr ? 0 : SOCKET_ERROR;
}

// What send, recv and their datagram forms check first: a buffer for the length, and no flags.
// SOCKET_ERROR with the last error set when they are wrong.
int CheckTransfer(const char* buffer, int length, int flags) {
    // A null buffer with length 0 is accepted.
    if (length < 0 || (buffer == nullptr && length > 0))
        return Fail(WSAEFAULT);
    // Any flag is refused, MSG_PEEK and MSG_OOB among them.
    if (flags != 0)
        return Fail(WSAEOPNOTSUPP);
    return 0;
}

// Whether a caller's buffer for an address it asked for is missing or too small.
bool AddressBufferTooSmall(const sockaddr* address, const int* addressLength) {
    // A null address means no address was asked for. A non-null one needs a length of at least 16.
    return address != nullptr &&
           (addressLength == nullptr || *addressLength < static_cast<int>(sizeof(sockaddr_in)));
}

void Rearm(const EntryPtr& entry, bool read, bool write) {
    {
        std::lock_guard<std::mutex> guard(entry->lock);
        // Nothing is armed for a socket that is not under WSAAsyncSelect.
        if (entry->selection.events == 0)
            return;
        if (read)
            entry->selection.readArmed = true;
        if (write)
            entry->selection.writeArmed = true;
    }
    // Runs after the lock is released, with the new armed flags in place.
    UpdateWatch(entry);
}

// A send that failed; one that found the socket's buffer full waits for FD_WRITE again.
int SendFailed(const EntryPtr& entry, long error) {
    // Only a full buffer re-arms FD_WRITE, so the program hears when it can send again. Other
    // errors post nothing.
    if (error == -EAGAIN)
        Rearm(entry, false, true);
    return Fail(ErrorFromErrno(static_cast<int>(error)));
}

int IntegerOption(const char* value, int valueLength, int* result) {
    if (value == nullptr || valueLength < 1)
        return WSAEFAULT;
    // Lengths 1 to 3 read only the first byte. The bytes {1} with length 1 give 1, and 4 or more
    // bytes are read as an int.
    if (valueLength >= static_cast<int>(sizeof(int)))
        std::memcpy(result, value, sizeof(int));
    else
        *result = static_cast<unsigned char>(value[0]); // a one-byte BOOL, as Windows accepts
    return 0;
}

} // namespace

EntryPtr FindSocket(SOCKET handle) {
    SocketTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.entries.find(handle);
    if (found == table.entries.end()) {
        // The error is set here, so Lookup's callers need only test for null.
        SetLastError(WSAENOTSOCK);
        return nullptr;
    }
    return found->second;
}

int ErrorFromErrno(int negativeErrno) {
    // Takes the host's errno negated. For example, -ECONNREFUSED gives WSAECONNREFUSED, and any
    // errno not listed gives WSAENETDOWN.
    switch (-negativeErrno) {
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case EAGAIN:
    // A connect still in progress counts as a call that would block.
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ECONNRESET:
        return WSAECONNRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ENOTCONN:
        return WSAENOTCONN;
    case EISCONN:
        return WSAEISCONN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETDOWN:
        return WSAENETDOWN;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EPIPE:
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EINVAL:
        return WSAEINVAL;
    case EINTR:
        return WSAEINTR;
    default:
        return WSAENETDOWN;
    }
}

int Fail(int error) {
    // Always returns SOCKET_ERROR, so callers can return its result directly.
    SetLastError(static_cast<DWORD>(error));
    return SOCKET_ERROR;
}

} // namespace vsp::winsock

using namespace vsp::winsock;

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    // The low byte is the major version and the high byte the minor: MAKEWORD(1,1) is 0x0101, and
    // is the lowest version accepted.
    BYTE major = static_cast<BYTE>(versionRequested & 0xFF);
    BYTE minor = static_cast<BYTE>(versionRequested >> 8);
    // Startup errors are the return value, not the last error; the count grows only on success.
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    if (data == nullptr)
        return WSAEFAULT;
    // Versions above 2.2, such as 3.0 or 2.5, are granted as 2.2. Anything from 1.1 to 2.2 is
    // granted as asked.
    WORD version = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : versionRequested;
    std::memset(data, 0, sizeof *data);
    data->wVersion = version;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 32767;
    data->iMaxUdpDg = 65467;
    g_startups++;
    return 0;
}

int WSACleanup() {
    int count = g_startups.load();
    // compare_exchange_weak reloads count when another thread changed it. The loop stops at zero,
    // so the count never goes negative.
    while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
    }
    // A call with no startup left to match fails, and the count stays at zero.
    if (count <= 0)
        return Fail(WSANOTINITIALISED);
    return 0;
}

int WSAGetLastError() {
    return static_cast<int>(GetLastError());
}

void WSASetLastError(int error) {
    SetLastError(static_cast<DWORD>(error));
}

SOCKET socket(int family, int type, int protocol) {
    if (!Started())
        return INVALID_SOCKET;
    if (family != AF_INET) {
        Fail(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    vsp::net::Kind kind;
    // Protocol 0 takes the type's usual protocol. ICMP is only offered as SOCK_RAW with
    // IPPROTO_ICMP.
    if (type == SOCK_DGRAM && (protocol == 0 || protocol == IPPROTO_UDP)) {
        kind = vsp::net::Kind::Udp;
    } else if (type == SOCK_STREAM && (protocol == 0 || protocol == IPPROTO_TCP)) {
        kind = vsp::net::Kind::Tcp;
    } else if (type == SOCK_RAW && protocol == IPPROTO_ICMP) {
        kind = vsp::net::Kind::Icmp;
    } else {
        // A known type with the wrong protocol gives WSAEPROTONOSUPPORT; an unknown type gives
        // WSAESOCKTNOSUPPORT.
        Fail(type == SOCK_RAW || type == SOCK_DGRAM || type == SOCK_STREAM ? WSAEPROTONOSUPPORT
                                                                           : WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    // The machine may withhold ICMP sockets as the host may: refused alike.
    if (kind == vsp::net::Kind::Icmp) {
        vsp::tdi::Transport* transport = vsp::tdi::Transport::Current();
        // With no transport running, the policy is not consulted here, and the host alone decides.
        if (transport != nullptr && !transport->Policy().IcmpAllowed()) {
            Fail(WSAEACCES);
            return INVALID_SOCKET;
        }
    }
    auto entry = std::make_shared<SocketEntry>();
    int error = 0;
    // Every socket starts blocking. ioctlsocket(FIONBIO) switches it.
    entry->socket = vsp::net::Socket::Open(kind, vsp::net::Blocking::Yes, &error);
    if (!entry->socket.IsOpen()) {
        // A raw socket needs a privilege the host may not grant: refused, as Windows refuses it
        // to a user without administrator rights.
        Fail(ErrorFromErrno(error));
        return INVALID_SOCKET;
    }
    entry->type = type;
    return Register(entry);
}

int closesocket(SOCKET s) {
    if (!Started())
        return SOCKET_ERROR;
    EntryPtr entry;
    {
        SocketTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        // The entry is removed while the table lock is held, so any later lookup of the handle
        // fails with WSAENOTSOCK, and the handle is never given out again.
        auto found = table.entries.find(s);
        if (found == table.entries.end())
            return Fail(WSAENOTSOCK);
        entry = std::move(found->second);
        table.entries.erase(found);
    }
    // No report leaves for a closed socket; the OS socket closes with the last user of the
    // entry (a call still blocked in it keeps it alive until it returns).
    StopWatch(*entry);
    // Stream sockets send their end of the stream at close, even while other holders keep the
    // entry open.
    if (entry->type == SOCK_STREAM)
        entry->socket.ShutdownSend();
    return 0;
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
    EntryPtr entry;
    vsp::net::Endpoint local;
    const vsp::net::Policy* policy = nullptr;
    if (Prepare(s, name, nameLength, &entry, &local, &policy) != 0)
        return SOCKET_ERROR;
    int result = entry->socket.Bind(*policy, local);
    if (result != 0)
        return Fail(ErrorFromErrno(result));
    std::lock_guard<std::mutex> guard(entry->lock);
    // getsockname and recvfrom refuse a socket until this flag is set.
    entry->bound = true;
    return 0;
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
    EntryPtr entry;
    vsp::net::Endpoint remote;
    const vsp::net::Policy* policy = nullptr;
    if (Prepare(s, name, nameLength, &entry, &remote, &policy) != 0)
        return SOCKET_ERROR;
    // A stream cannot reach the limited broadcast at all. A datagram socket can, but only with
    // SO_BROADCAST set.
    if (entry->type == SOCK_STREAM && remote.address == vsp::net::kLimitedBroadcast)
        return Fail(WSAEADDRNOTAVAIL);
    if (entry->type != SOCK_STREAM && BroadcastRefused(*entry, remote))
        return Fail(WSAEACCES);
    {
        std::lock_guard<std::mutex> guard(entry->lock);
        // The flags are checked under the lock, and the lock is released before Connect, which may
        // block for the whole handshake.
        if (entry->type == SOCK_STREAM && entry->selection.connecting)
            return Fail(WSAEALREADY);
        if (entry->type == SOCK_STREAM && entry->connected)
            return Fail(WSAEISCONN);
    }
    int result = entry->socket.Connect(*policy, remote);
    bool nonBlocking = false;
    {
        std::lock_guard<std::mutex> guard(entry->lock);
        nonBlocking = entry->nonBlocking;
        // Recording the pending connect lets a second connect fail with WSAEALREADY. UpdateWatch
        // below can then watch for its end.
        if (result == -EINPROGRESS)
            entry->selection.connecting = true;
        if (result == 0) {
            entry->connected = true;
            entry->bound = true;
        }
    }
    if (result == -EINPROGRESS) {
        UpdateWatch(entry);
        return Fail(WSAEWOULDBLOCK);
    }
    // A non-blocking stream connect that ended inside the call (loopback often does) still
    // reports its end as FD_CONNECT, as on the platform; a policy refusal fails at once.
    if (nonBlocking && entry->type == SOCK_STREAM && result != -EACCES) {
        int error = result == 0 ? 0 : ErrorFromErrno(result);
        ReportNow(entry, FD_CONNECT, error);
        if (error == 0) {
            ReportNow(entry, FD_WRITE, 0);
            UpdateWatch(entry); // connected: its data and its close are watched now
        }
        return Fail(WSAEWOULDBLOCK);
    }
    if (result != 0)
        return Fail(ErrorFromErrno(result));
    return 0;
}

int listen(SOCKET s, int backlog) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    if (entry->type != SOCK_STREAM)
        return Fail(WSAEOPNOTSUPP);
    // A backlog of 0 or less becomes 1.
    int result = entry->socket.Listen(backlog < 1 ? 1 : backlog);
    if (result != 0)
        return Fail(ErrorFromErrno(result));
    {
        std::lock_guard<std::mutex> guard(entry->lock);
        entry->listening = true;
    }
    // Arms read watching, so a pending connection is reported to a WSAAsyncSelect window.
    Rearm(entry, true, false);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return INVALID_SOCKET;
    if (AddressBufferTooSmall(address, addressLength)) {
        Fail(WSAEFAULT);
        return INVALID_SOCKET;
    }
    vsp::net::Endpoint peer;
    int error = 0;
    auto accepted = std::make_shared<SocketEntry>();
    // The accepted socket starts blocking, whatever mode the listener is in.
    accepted->socket = entry->socket.Accept(vsp::net::Blocking::Yes, &peer, &error);
    // The listener is re-armed whether or not a connection came, so the next one is still
    // reported.
    Rearm(entry, true, false);
    if (!accepted->socket.IsOpen()) {
        Fail(ErrorFromErrno(error));
        return INVALID_SOCKET;
    }
    accepted->type = SOCK_STREAM;
    accepted->bound = true;
    accepted->connected = true;
    if (address != nullptr)
        WriteAddress(peer, address, addressLength);
    return Register(accepted);
}

int send(SOCKET s, const char* buffer, int length, int flags) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    if (CheckTransfer(buffer, length, flags) != 0)
        return SOCKET_ERROR;
    // A negative result is the host's errno, negated.
    long sent = entry->socket.Send(buffer, static_cast<std::size_t>(length));
    if (sent < 0)
        return SendFailed(entry, sent);
    return static_cast<int>(sent);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    if (CheckTransfer(buffer, length, flags) != 0)
        return SOCKET_ERROR;
    // A datagram recv goes to recvfrom without an address. recvfrom in turn sends streams back to
    // recv, so the two calls never loop.
    if (entry->type != SOCK_STREAM)
        return recvfrom(s, buffer, length, flags, nullptr, nullptr);
    long received = entry->socket.Receive(buffer, static_cast<std::size_t>(length));
    // Re-arming after each read lets data still waiting raise FD_READ again.
    Rearm(entry, true, false);
    if (received < 0)
        return Fail(ErrorFromErrno(static_cast<int>(received)));
    return static_cast<int>(received);
}

int sendto(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    // A stream ignores the destination and sends on its connection.
    if (entry->type == SOCK_STREAM)
        return send(s, buffer, length, flags);
    if (CheckTransfer(buffer, length, flags) != 0)
        return SOCKET_ERROR;
    vsp::net::Endpoint destination;
    int error = 0;
    if (!ReadAddress(to, toLength, &destination, &error))
        return Fail(error);
    if (BroadcastRefused(*entry, destination))
        return Fail(WSAEACCES);
    const vsp::net::Policy* policy = Policy();
    if (policy == nullptr)
        return SOCKET_ERROR;
    long sent =
        entry->socket.SendTo(*policy, buffer, static_cast<std::size_t>(length), destination);
    if (sent < 0)
        return SendFailed(entry, sent);
    std::lock_guard<std::mutex> guard(entry->lock);
    // A datagram socket is bound by its first send, so getsockname and recvfrom work after it.
    entry->bound = true;
    return static_cast<int>(sent);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    if (CheckTransfer(buffer, length, flags) != 0)
        return SOCKET_ERROR;
    if (AddressBufferTooSmall(from, fromLength))
        return Fail(WSAEFAULT);
    {
        std::lock_guard<std::mutex> guard(entry->lock);
        // A datagram socket must be bound (by bind, connect or sendto) before it can receive; a
        // stream does not need this check.
        if (!entry->bound && entry->type == SOCK_DGRAM)
            return Fail(WSAEINVAL);
    }
    if (entry->type == SOCK_STREAM) {
        // This goes through recv and so through Lookup again. If the socket was closed in between,
        // it fails with WSAENOTSOCK.
        int received = recv(s, buffer, length, flags);
        if (received >= 0 && from != nullptr) {
            vsp::net::Endpoint peer;
            if (entry->socket.PeerEndpoint(&peer) == 0)
                WriteAddress(peer, from, fromLength);
        }
        return received;
    }
    vsp::net::Endpoint source;
    bool truncated = false;
    long received =
        entry->socket.ReceiveFrom(buffer, static_cast<std::size_t>(length), &source, &truncated);
    Rearm(entry, true, false);
    if (received < 0)
        return Fail(ErrorFromErrno(static_cast<int>(received)));
    if (from != nullptr)
        WriteAddress(source, from, fromLength);
    // The datagram was cut to fit the buffer. The bytes and the sender are still delivered, but
    // the call returns SOCKET_ERROR with WSAEMSGSIZE.
    if (truncated)
        return Fail(WSAEMSGSIZE);
    return static_cast<int>(received);
}

int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    int number = 0;
    // SO_LINGER is checked only for its size and then ignored; a close never waits.
    if (level == SOL_SOCKET && name == SO_LINGER)
        return valueLength >= static_cast<int>(sizeof(linger)) && value != nullptr
                   ? 0
                   : Fail(WSAEFAULT);
    int error = IntegerOption(value, valueLength, &number);
    if (error != 0)
        return Fail(error);
    int result = 0;
    if (level == SOL_SOCKET && name == SO_BROADCAST) {
        if (entry->type == SOCK_STREAM)
            return Fail(WSAENOPROTOOPT);
        result = entry->socket.SetBroadcast(number != 0);
        if (result == 0) {
            std::lock_guard<std::mutex> guard(entry->lock);
            // The flag is recorded only after the host accepted it, so BroadcastRefused matches
            // what the host allows.
            entry->broadcast = number != 0;
        }
    } else if (level == SOL_SOCKET && name == SO_REUSEADDR) {
        result = entry->socket.SetReuseAddress(number != 0);
    } else if (level == IPPROTO_TCP && name == TCP_NODELAY) {
        if (entry->type != SOCK_STREAM)
            return Fail(WSAENOPROTOOPT);
        result = entry->socket.SetNoDelay(number != 0);
    } else if (level == SOL_SOCKET && (name == SO_KEEPALIVE || name == SO_SNDBUF ||
                                       name == SO_RCVBUF || name == SO_DEBUG)) {
        // Accepted and left to the host's defaults: nothing the applets do depends on them.
        result = 0;
    } else {
        return Fail(WSAENOPROTOOPT);
    }
    return result == 0 ? 0 : Fail(ErrorFromErrno(result));
}

int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    // Every option answers with a 4-byte int, and the length is set to 4.
    if (value == nullptr || valueLength == nullptr || *valueLength < static_cast<int>(sizeof(int)))
        return Fail(WSAEFAULT);
    int number = 0;
    if (level == SOL_SOCKET && name == SO_ERROR) {
        number = 0;
        // The pending error comes from TakeError and is turned into a WSA code; 0 means none.
        int pending = entry->socket.TakeError();
        if (pending != 0)
            number = ErrorFromErrno(pending);
    } else if (level == SOL_SOCKET && name == SO_BROADCAST) {
        std::lock_guard<std::mutex> guard(entry->lock);
        number = entry->broadcast ? 1 : 0;
    } else if (level == SOL_SOCKET && name == SO_TYPE) {
        number = entry->type;
    } else {
        return Fail(WSAENOPROTOOPT);
    }
    std::memcpy(value, &number, sizeof number);
    *valueLength = sizeof number;
    return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    {
        std::lock_guard<std::mutex> guard(entry->lock);
        // An unbound socket has no name yet. bind, a completed connect, accept and sendto set the
        // flag.
        if (!entry->bound)
            return Fail(WSAEINVAL);
    }
    vsp::net::Endpoint local;
    int result = entry->socket.LocalEndpoint(&local);
    if (result != 0)
        return Fail(ErrorFromErrno(result));
    return WriteAddress(local, name, nameLength);
}

int getpeername(SOCKET s, sockaddr* name, int* nameLength) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    vsp::net::Endpoint peer;
    int result = entry->socket.PeerEndpoint(&peer);
    if (result != 0)
        return Fail(ErrorFromErrno(result));
    return WriteAddress(peer, name, nameLength);
}

int ioctlsocket(SOCKET s, long command, ULONG* argument) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    if (argument == nullptr)
        return Fail(WSAEFAULT);
    if (command == FIONBIO) {
        bool nonBlocking = *argument != 0;
        {
            std::lock_guard<std::mutex> guard(entry->lock);
            // A socket under WSAAsyncSelect stays non-blocking, as on the platform.
            if (!nonBlocking && entry->selection.events != 0)
                return Fail(WSAEINVAL);
            entry->nonBlocking = nonBlocking;
        }
        int result = entry->socket.SetBlocking(nonBlocking ? vsp::net::Blocking::No
                                                           : vsp::net::Blocking::Yes);
        return result == 0 ? 0 : Fail(ErrorFromErrno(result));
    }
    if (command == FIONREAD) {
        long pending = entry->socket.Pending();
        *argument = pending < 0 ? 0 : static_cast<ULONG>(pending);
        return 0;
    }
    return Fail(WSAEINVAL);
}

int shutdown(SOCKET s, int how) {
    EntryPtr entry = Lookup(s);
    if (!entry)
        return SOCKET_ERROR;
    // Valid values run from SD_RECEIVE to SD_BOTH; anything else gives WSAEINVAL.
    if (how < SD_RECEIVE || how > SD_BOTH)
        return Fail(WSAEINVAL);
    // Datagram sockets accept every valid value and change nothing.
    if (entry->type != SOCK_STREAM)
        return 0;
    // Only the sending side is ever shut. SD_RECEIVE changes nothing, and SD_BOTH acts like
    // SD_SEND.
    if (how == SD_RECEIVE)
        return 0;
    int result = entry->socket.ShutdownSend();
    return result == 0 ? 0 : Fail(ErrorFromErrno(result));
}

USHORT htons(USHORT value) {
    // Swaps unconditionally, so host order is taken to be little-endian: 0x1234 becomes 0x3412.
    return static_cast<USHORT>((value >> 8) | (value << 8));
}

USHORT ntohs(USHORT value) {
    return htons(value);
}

ULONG htonl(ULONG value) {
    return crt32::SwapByteOrder(value);
}

ULONG ntohl(ULONG value) {
    return crt32::SwapByteOrder(value);
}

ULONG inet_addr(const char* text) {
    // A null string gives WINSOCK_INADDR_NONE, the same result as an unparsable one.
    return text == nullptr ? WINSOCK_INADDR_NONE : crt32::inet_addr(text);
}

char* inet_ntoa(in_addr address) {
    return const_cast<char*>(crt32::inet_ntoa(address.s_addr));
}

namespace {

constexpr char kHostName[] = "vspbox";

// gethostbyname's result, per thread as on the platform.
struct HostBuffer {
    // Every pointer in host points into this same buffer. Each call on a thread overwrites the
    // result of that thread's last call.
    hostent host{};
    char name[64] = {};
    in_addr address{};
    // A one-address list ended by a null pointer; the alias list holds only its terminating null.
    char* addresses[2] = {};
    char* aliases[1] = {};
};
thread_local HostBuffer t_host;

bool SameNameNoCase(const char* left, const char* right) {
    for (; *left != '\0' && *right != '\0'; ++left, ++right) {
        // Folds only ASCII A to Z: "LocalHost" matches "localhost".
        char a = *left >= 'A' && *left <= 'Z' ? static_cast<char>(*left - 'A' + 'a') : *left;
        char b = *right >= 'A' && *right <= 'Z' ? static_cast<char>(*right - 'A' + 'a') : *right;
        if (a != b)
            return false;
    }
    // Reached when either string ends. Both must end together, so "local" does not match
    // "localhost".
    return *left == *right;
}

} // namespace

int gethostname(char* name, int nameLength) {
    if (!Started())
        return SOCKET_ERROR;
    // The buffer must hold the name and its NUL: 7 bytes for the 6-character name, so a length of
    // 6 fails.
    if (name == nullptr || nameLength <= static_cast<int>(sizeof kHostName - 1))
        return Fail(WSAEFAULT);
    std::memcpy(name, kHostName, sizeof kHostName);
    return 0;
}

hostent* gethostbyname(const char* name) {
    if (!Started())
        return nullptr;
    if (name == nullptr) {
        Fail(WSAEFAULT);
        return nullptr;
    }
    ULONG address = 0;
    // The machine's own name, "localhost" and the empty string resolve locally. Any other name
    // must be a dotted address, because nothing else is looked up.
    if (SameNameNoCase(name, kHostName) || SameNameNoCase(name, "localhost") || name[0] == '\0') {
        // The machine's own address: its loopback one (the one it owns, when it owns one); the
        // layer reaches no other interface.
        const vsp::net::Policy* policy = Policy();
        std::uint32_t own = policy != nullptr ? policy->OwnAddress() : 0;
        address = htonl(own != 0 ? own : INADDR_LOOPBACK);
    } else if (!crt32::ParseInetAddress(name, &address)) {
        Fail(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    HostBuffer& buffer = t_host;
    std::size_t length = std::strlen(name);
    // Names longer than 63 characters are cut to fit, so h_name may be shorter than the name asked
    // for.
    if (length >= sizeof buffer.name)
        length = sizeof buffer.name - 1;
    std::memcpy(buffer.name, name, length);
    buffer.name[length] = '\0';
    buffer.address.s_addr = address;
    buffer.addresses[0] = reinterpret_cast<char*>(&buffer.address);
    buffer.addresses[1] = nullptr;
    buffer.aliases[0] = nullptr;
    buffer.host.h_name = buffer.name;
    buffer.host.h_aliases = buffer.aliases;
    buffer.host.h_addrtype = AF_INET;
    buffer.host.h_length = sizeof(in_addr);
    buffer.host.h_addr_list = buffer.addresses;
    return &buffer.host;
}
