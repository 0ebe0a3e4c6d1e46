/*
 * Turns WSAAsyncSelect reports into calls of CAsyncSocket's handlers on the thread that registered
 * each socket. Register records the socket and its thread in g_sockets and makes sure that thread
 * has a hidden notification window. AsyncSelect points Winsock at that window.
 * CSocketNotifications::Procedure looks the socket up under g_lock and runs DispatchEvent after
 * releasing the lock. Detach undoes the registration, and a thread's last detach destroys its
 * window. The other members wrap plain Winsock calls on m_hSocket, and MakeAddress turns text
 * addresses into sockaddr_in.
 */
#include "platform/ui/async_socket.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/win32/crt32.h"

#include <cstring>
#include <map>
#include <mutex>

IMPLEMENT_DYNAMIC(CAsyncSocket, CObject)

namespace {

// The window class is registered once per process, and each thread's window is created from it.
constexpr char kNotificationClass[] = "VspSocketNotify";

// The class library's sockets by handle, with the thread that owns each. Guarded by g_lock;
// a socket's handlers run on its owner thread, which alone destroys it, so a handler is called
// after the lock is released.
struct Registration {
    CAsyncSocket* socket;
    DWORD thread;
};
std::mutex g_lock;
std::map<SOCKET, Registration> g_sockets;

// Each thread's notification window and the number of its registered sockets; only the thread
// itself touches them.
thread_local HWND t_window = nullptr;
// Detach uses this count to tell when the thread's last socket is gone, so the window can be
// destroyed.
thread_local int t_socketCount = 0;

} // namespace

// Runs the handlers for the notification window (a friend of CAsyncSocket).
class CSocketNotifications {
public:
    // Messages other than WM_SOCKET_NOTIFY get the default handling. For a report, wParam names
    // the socket. An entry registered by a different thread is ignored, so a handler never runs
    // off its owner thread.
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != WM_SOCKET_NOTIFY)
            return DefWindowProcA(window, message, wParam, lParam);
        CAsyncSocket* socket = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            auto found = g_sockets.find(static_cast<SOCKET>(wParam));
            if (found != g_sockets.end() && found->second.thread == GetCurrentThreadId())
                socket = found->second.socket;
        }
        // A report for a socket closed since it was posted finds nothing and is dropped.
        if (socket != nullptr)
            socket->DispatchEvent(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
        return 0;
    }
};

namespace {

// Returns the calling thread's window. A new one is created when the thread has none or its window
// was destroyed. Returns null when creation fails.
HWND NotificationWindow() {
    if (t_window != nullptr && IsWindow(t_window))
        return t_window;
    // Registration happens once for the whole process, on whichever thread first needs a window.
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = CSocketNotifications::Procedure;
        windowClass.lpszClassName = kNotificationClass;
        RegisterClassA(&windowClass);
    });
    // A zero-size popup with no parent and without WS_VISIBLE, so it never shows; it only receives
    // the posted reports.
    t_window = CreateWindowExA(0, kNotificationClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr, nullptr);
    return t_window;
}

// Null or empty text means any address, and dotted text is parsed directly. Any other text is
// resolved as a host name, and its first address is taken. Returns false only when resolution
// fails. The port is stored in network order, so 80 is stored as htons(80).
bool MakeAddress(LPCTSTR text, UINT port, sockaddr_in* address) {
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<USHORT>(port));
    if (text == nullptr || text[0] == '\0') {
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    ULONG value = 0;
    if (crt32::ParseInetAddress(text, &value)) {
        address->sin_addr.s_addr = value;
        return true;
    }
    hostent* host = gethostbyname(text);
    if (host == nullptr)
        return false;
    std::memcpy(&address->sin_addr, host->h_addr_list[0], sizeof address->sin_addr);
    return true;
}

} // namespace

namespace {

// Whether the class library started the sockets layer; one start until AfxSocketTerm, however
// often a module asks.
std::mutex g_socketsLock;
bool g_socketsStarted = false; // guarded by g_socketsLock

} // namespace

BOOL AfxSocketInit(WSADATA* data) {
    std::lock_guard guard(g_socketsLock);
    if (g_socketsStarted)
        return TRUE;
    // WSAStartup always needs a WSADATA, so `local` takes it when the caller passes none.
    WSADATA local{};
    g_socketsStarted = WSAStartup(MAKEWORD(1, 1), data != nullptr ? data : &local) == 0;
    return g_socketsStarted ? TRUE : FALSE;
}

// The flag is cleared in every case, so the next AfxSocketInit starts the layer again.
void AfxSocketTerm() {
    std::lock_guard guard(g_socketsLock);
    if (g_socketsStarted)
        WSACleanup();
    g_socketsStarted = false;
}

CAsyncSocket::~CAsyncSocket() {
    if (m_hSocket != INVALID_SOCKET)
        Close();
}

BOOL CAsyncSocket::Create(UINT socketPort, int socketType, long events, LPCTSTR socketAddress) {
    if (!Socket(socketType, events, 0))
        return FALSE;
    if (Bind(socketPort, socketAddress))
        return TRUE;
    // The Bind error is saved before Close, whose own calls could replace it, and restored for the
    // caller.
    int error = WSAGetLastError();
    Close();
    WSASetLastError(error);
    return FALSE;
}

BOOL CAsyncSocket::Socket(int socketType, long events, int protocol, int addressFamily) {
    SOCKET handle = socket(addressFamily, socketType, protocol);
    if (handle == INVALID_SOCKET)
        return FALSE;
    if (Attach(handle, events))
        return TRUE;
    // As in Create, the attach error is kept across Close.
    int error = WSAGetLastError();
    Close();
    WSASetLastError(error);
    return FALSE;
}

// m_hSocket is set before Register because the registration is keyed by it. With zero events the
// socket stays registered, but no reports are requested.
BOOL CAsyncSocket::Attach(SOCKET socket, long events) {
    m_hSocket = socket;
    if (!Register())
        return FALSE;
    return events == 0 || AsyncSelect(events);
}

// The window is obtained first because no report can arrive without it. On failure nothing is
// recorded and WSAENOBUFS is set.
BOOL CAsyncSocket::Register() {
    HWND window = NotificationWindow();
    if (window == nullptr) {
        WSASetLastError(WSAENOBUFS);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    // Registering the same handle again overwrites its entry with this object and the current
    // thread.
    g_sockets[m_hSocket] = Registration{this, GetCurrentThreadId()};
    t_socketCount++;
    return TRUE;
}

// Returns the handle, which then belongs to the caller, and resets m_hSocket. An unattached object
// returns INVALID_SOCKET and changes nothing.
SOCKET CAsyncSocket::Detach() {
    SOCKET handle = m_hSocket;
    if (handle == INVALID_SOCKET)
        return handle;
    // Zero events and no window cancel the socket's reports before its entry is removed. A report
    // already queued finds no entry and is dropped by Procedure.
    WSAAsyncSelect(handle, nullptr, 0, 0);
    bool ownedHere = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto found = g_sockets.find(handle);
        if (found != g_sockets.end()) {
            // Only the registering thread's count is lowered, since t_socketCount belongs to that
            // thread.
            ownedHere = found->second.thread == GetCurrentThreadId();
            g_sockets.erase(found);
        }
    }
    if (ownedHere && --t_socketCount == 0 && t_window != nullptr) {
        // The thread's last socket is gone; so is its notification window.
        DestroyWindow(t_window);
        t_window = nullptr;
    }
    m_hSocket = INVALID_SOCKET;
    return handle;
}

// Detach runs first, so the registration is gone before the handle is closed.
void CAsyncSocket::Close() {
    SOCKET handle = Detach();
    if (handle != INVALID_SOCKET)
        closesocket(handle);
}

// Reports go to the calling thread's window, and Procedure runs them only if that same thread
// registered the socket.
BOOL CAsyncSocket::AsyncSelect(long events) {
    return WSAAsyncSelect(m_hSocket, NotificationWindow(), WM_SOCKET_NOTIFY, events) == 0;
}

// A name that cannot be resolved fails with WSAEINVAL. A null address binds to any interface.
BOOL CAsyncSocket::Bind(UINT socketPort, LPCTSTR socketAddress) {
    sockaddr_in address;
    if (!MakeAddress(socketAddress, socketPort, &address)) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    return Bind(reinterpret_cast<const SOCKADDR*>(&address), sizeof address);
}

BOOL CAsyncSocket::Bind(const SOCKADDR* address, int addressLength) {
    return bind(m_hSocket, address, addressLength) == 0;
}

// A null host is refused with WSAEINVAL, unlike Bind, where null means any address.
BOOL CAsyncSocket::Connect(LPCTSTR hostAddress, UINT hostPort) {
    sockaddr_in address;
    if (hostAddress == nullptr || !MakeAddress(hostAddress, hostPort, &address)) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    return Connect(reinterpret_cast<const SOCKADDR*>(&address), sizeof address);
}

BOOL CAsyncSocket::Connect(const SOCKADDR* address, int addressLength) {
    return connect(m_hSocket, address, addressLength) == 0;
}

BOOL CAsyncSocket::Listen(int backlog) {
    return listen(m_hSocket, backlog) == 0;
}

// The accepted handle is attached to `connected` with all events requested. If the attach fails,
// the handle is closed and `connected` is left unattached.
BOOL CAsyncSocket::Accept(CAsyncSocket& connected, SOCKADDR* address, int* addressLength) {
    SOCKET handle = accept(m_hSocket, address, addressLength);
    if (handle == INVALID_SOCKET)
        return FALSE;
    if (connected.Attach(handle))
        return TRUE;
    closesocket(handle);
    connected.m_hSocket = INVALID_SOCKET;
    return FALSE;
}

BOOL CAsyncSocket::ShutDown(int how) {
    return shutdown(m_hSocket, how) == 0;
}

int CAsyncSocket::Send(const void* buffer, int length, int flags) {
    return send(m_hSocket, static_cast<const char*>(buffer), length, flags);
}

int CAsyncSocket::Receive(void* buffer, int length, int flags) {
    return recv(m_hSocket, static_cast<char*>(buffer), length, flags);
}

int CAsyncSocket::SendTo(const void* buffer, int length, UINT hostPort, LPCTSTR hostAddress,
                         int flags) {
    sockaddr_in address;
    if (!MakeAddress(hostAddress, hostPort, &address)) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    if (hostAddress == nullptr)
        address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return SendTo(buffer, length, reinterpret_cast<const SOCKADDR*>(&address), sizeof address,
                  flags);
}

int CAsyncSocket::SendTo(const void* buffer, int length, const SOCKADDR* to, int toLength,
                         int flags) {
    return sendto(m_hSocket, static_cast<const char*>(buffer), length, flags, to, toLength);
}

int CAsyncSocket::ReceiveFrom(void* buffer, int length, CString& socketAddress, UINT& socketPort,
                              int flags) {
    sockaddr_in address{};
    int addressLength = sizeof address;
    int received =
        ReceiveFrom(buffer, length, reinterpret_cast<SOCKADDR*>(&address), &addressLength, flags);
    // WSAEMSGSIZE means a datagram was truncated to fit the buffer, but it still has a sender, so
    // the address is reported. On any other failure the out parameters stay unchanged.
    if (received != SOCKET_ERROR || WSAGetLastError() == WSAEMSGSIZE) {
        socketAddress = inet_ntoa(address.sin_addr);
        socketPort = ntohs(address.sin_port);
    }
    return received;
}

int CAsyncSocket::ReceiveFrom(void* buffer, int length, SOCKADDR* from, int* fromLength,
                              int flags) {
    return recvfrom(m_hSocket, static_cast<char*>(buffer), length, flags, from, fromLength);
}

BOOL CAsyncSocket::SetSockOpt(int optionName, const void* optionValue, int optionLength,
                              int level) {
    return setsockopt(m_hSocket, level, optionName, static_cast<const char*>(optionValue),
                      optionLength) == 0;
}

BOOL CAsyncSocket::GetSockOpt(int optionName, void* optionValue, int* optionLength, int level) {
    return getsockopt(m_hSocket, level, optionName, static_cast<char*>(optionValue),
                      optionLength) == 0;
}

BOOL CAsyncSocket::IOCtl(long command, DWORD* argument) {
    return ioctlsocket(m_hSocket, command, argument) == 0;
}

// On failure the out parameters stay unchanged. On success the address comes back as dotted text
// and the port in host order.
BOOL CAsyncSocket::GetSockName(CString& socketAddress, UINT& socketPort) {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return FALSE;
    socketAddress = inet_ntoa(address.sin_addr);
    socketPort = ntohs(address.sin_port);
    return TRUE;
}

// Same as GetSockName, but for the connected peer.
BOOL CAsyncSocket::GetPeerName(CString& peerAddress, UINT& peerPort) {
    sockaddr_in address{};
    int length = sizeof address;
    if (getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return FALSE;
    peerAddress = inet_ntoa(address.sin_addr);
    peerPort = ntohs(address.sin_port);
    return TRUE;
}

// The event comes from the low word of the report's lParam and the error from its high word. For
// example, FD_READ with error 0 calls OnReceive(0). Any other event is ignored.
void CAsyncSocket::DispatchEvent(WORD event, int errorCode) {
    switch (event) {
    case FD_READ:
        OnReceive(errorCode);
        break;
    case FD_WRITE:
        OnSend(errorCode);
        break;
    case FD_OOB:
        OnOutOfBandData(errorCode);
        break;
    case FD_ACCEPT:
        OnAccept(errorCode);
        break;
    case FD_CONNECT:
        OnConnect(errorCode);
        break;
    case FD_CLOSE:
        OnClose(errorCode);
        break;
    default:
        break;
    }
}
