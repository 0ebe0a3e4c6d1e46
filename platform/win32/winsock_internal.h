#pragma once
// Inside the Winsock layer: the socket table shared by the calls (winsock.cpp) and the
// asynchronous notifications (winsock_select.cpp).

#include "platform/net/socket.h"
#include "platform/win32/winsock.h"

#include <memory>
#include <mutex>

namespace vsp::winsock {

// What WSAAsyncSelect asked for, and which reports are armed. Changed under the entry's lock by
// the calling threads (select, the re-enabling calls) and the notification thread.
struct AsyncSelection {
    HWND window = nullptr;
    UINT message = 0;
    long events = 0;
    bool readArmed = false;  // FD_READ / FD_ACCEPT may be posted
    bool writeArmed = false; // FD_WRITE may be posted (after a connect or a blocked send)
    bool connecting = false; // FD_CONNECT is due when the connect ends
    bool closeReported = false;
};

// One socket of the layer. The OS socket and its options are used by any thread; `lock` guards
// the flags and the selection, never a blocking call.
struct SocketEntry {
    SOCKET handle = INVALID_SOCKET;
    int type = SOCK_DGRAM; // SOCK_DGRAM, SOCK_STREAM or SOCK_RAW
    net::Socket socket;
    std::mutex lock;
    bool nonBlocking = false;
    bool bound = false;
    bool listening = false;
    bool connected = false;
    bool broadcast = false; // SO_BROADCAST: a datagram to 255.255.255.255 is allowed
    AsyncSelection selection;
};

using EntryPtr = std::shared_ptr<SocketEntry>;

// The entry of a handle, or null (with WSAENOTSOCK set) when there is none.
EntryPtr FindSocket(SOCKET handle);

// Winsock's code for a negative errno of the socket layer.
int ErrorFromErrno(int negativeErrno);
// Sets the code as the last error and returns SOCKET_ERROR.
int Fail(int error);

// Notification side (winsock_select.cpp), called by the calls after they changed what may be
// reported: watches the entry's OS socket for its armed events (or stops watching it).
void UpdateWatch(const EntryPtr& entry);
void StopWatch(SocketEntry& entry);
// Posts a report at once when the entry's selection asks for the event (a connect that ended
// inside the call itself).
void ReportNow(const EntryPtr& entry, long event, int error);

} // namespace vsp::winsock
