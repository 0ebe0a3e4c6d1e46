// WSAAsyncSelect: one notification thread watches every selected socket with epoll and posts
// the socket's message to its window when a selected event happens.
//
// Reports are armed and disarmed as on the platform: FD_READ (FD_ACCEPT) leaves once and is
// armed again by the next recv/recvfrom (accept), FD_WRITE after a connect or a send that would
// have blocked, FD_CONNECT once when a connect ends, FD_CLOSE once. A socket with nothing armed
// is taken out of the epoll set, so its standing conditions (an error, a hang-up) do not spin.

#include "platform/win32/last_error.h"
#include "platform/win32/window_post.h"
#include "platform/win32/winsock_internal.h"

#include <cerrno>
#include <map>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vsp::winsock {

namespace {

struct Post {
    HWND window;
    UINT message;
    SOCKET socket;
    LPARAM reply;
};

class Watcher {
public:
    Watcher() {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kWakeKey;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
        m_thread = std::thread([this] { Run(); });
    }

    ~Watcher() {
        m_stopping = true;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(m_wake, &one, sizeof one);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_wake);
        ::close(m_epoll);
    }

    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Sets the epoll interest of the entry from what is armed (entry lock not held).
    void Update(const EntryPtr& entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::uint32_t interest = 0;
        int fd = -1;
        {
            std::lock_guard<std::mutex> entryGuard(entry->lock);
            fd = entry->socket.Fd();
            const AsyncSelection& selection = entry->selection;
            // A stream socket that is neither connected nor listening has nothing to read (the
            // host reports it hung up, over and over): it is watched only while it connects.
            bool readable = entry->type != SOCK_STREAM || entry->connected || entry->listening;
            if (selection.events != 0) {
                if (readable && selection.readArmed &&
                    (selection.events & (FD_READ | FD_ACCEPT | FD_CLOSE)) != 0 &&
                    !selection.closeReported)
                    interest |= EPOLLIN | EPOLLRDHUP;
                if ((selection.connecting &&
                     (selection.events & (FD_CONNECT | FD_WRITE | FD_CLOSE)) != 0) ||
                    (selection.writeArmed && (selection.events & FD_WRITE) != 0))
                    interest |= EPOLLOUT;
            }
        }
        if (fd < 0)
            return;
        auto found = m_watched.find(entry->handle);
        if (interest == 0) {
            if (found != m_watched.end()) {
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
                m_watched.erase(found);
            }
            return;
        }
        epoll_event event{};
        event.events = interest;
        event.data.u64 = entry->handle;
        if (found != m_watched.end()) {
            ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event);
        } else {
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
            m_watched.emplace(entry->handle, entry);
        }
    }

    void Stop(SocketEntry& entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_watched.find(entry.handle);
        if (found == m_watched.end())
            return;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, entry.socket.Fd(), nullptr);
        m_watched.erase(found);
    }

private:
    static constexpr std::uint64_t kWakeKey = ~static_cast<std::uint64_t>(0);

    void Run() {
        std::vector<epoll_event> events(64);
        while (!m_stopping) {
            int count = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), -1);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            for (int index = 0; index < count; ++index) {
                if (events[index].data.u64 == kWakeKey)
                    continue;
                EntryPtr entry;
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    auto found = m_watched.find(static_cast<SOCKET>(events[index].data.u64));
                    if (found != m_watched.end())
                        entry = found->second.lock();
                }
                if (entry)
                    Handle(entry, events[index].events);
            }
        }
    }

    // Turns what epoll saw into the reports that are armed, disarms them, and posts them.
    void Handle(const EntryPtr& entry, std::uint32_t happened) {
        std::vector<Post> posts;
        {
            std::lock_guard<std::mutex> guard(entry->lock);
            AsyncSelection& selection = entry->selection;
            auto post = [&](long event, int error) {
                if ((selection.events & event) != 0)
                    posts.push_back(
                        {selection.window, selection.message, entry->handle,
                         WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error))});
            };
            if ((happened & (EPOLLOUT | EPOLLERR)) != 0 && selection.connecting) {
                selection.connecting = false;
                int pending = entry->socket.TakeError();
                int error = pending == 0 ? 0 : ErrorFromErrno(pending);
                if (error == 0)
                    entry->connected = true;
                post(FD_CONNECT, error);
                if (error == 0 && (selection.events & FD_WRITE) != 0) {
                    post(FD_WRITE, 0);
                    selection.writeArmed = false;
                }
            } else if ((happened & EPOLLOUT) != 0 && selection.writeArmed) {
                selection.writeArmed = false;
                post(FD_WRITE, 0);
            }
            if ((happened & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0 &&
                selection.readArmed && !selection.closeReported) {
                if (entry->listening) {
                    selection.readArmed = false;
                    post(FD_ACCEPT, 0);
                } else if (entry->type != SOCK_STREAM) {
                    selection.readArmed = false;
                    post(FD_READ, 0);
                } else if (entry->socket.Pending() > 0) {
                    selection.readArmed = false;
                    post(FD_READ, 0);
                } else if (entry->connected) {
                    // Nothing left to read and the stream ended: closed by the peer, or reset.
                    int pending = entry->socket.TakeError();
                    selection.closeReported = true;
                    selection.readArmed = false;
                    post(FD_CLOSE, pending == 0 ? 0 : ErrorFromErrno(pending));
                }
            }
        }
        Update(entry);
        for (const Post& post : posts)
            PostToWindow(post.window, post.message, post.socket, post.reply);
    }

    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    // The watched sockets by handle; guarded by m_lock, which is taken before an entry's lock.
    std::mutex m_lock;
    std::map<SOCKET, std::weak_ptr<SocketEntry>> m_watched;
};

Watcher& TheWatcher() {
    static Watcher watcher;
    return watcher;
}

} // namespace

void UpdateWatch(const EntryPtr& entry) {
    TheWatcher().Update(entry);
}

void StopWatch(SocketEntry& entry) {
    {
        std::lock_guard<std::mutex> guard(entry.lock);
        if (entry.selection.events == 0)
            return;
        entry.selection.events = 0;
    }
    TheWatcher().Stop(entry);
}

void ReportNow(const EntryPtr& entry, long event, int error) {
    HWND window = nullptr;
    UINT message = 0;
    {
        std::lock_guard<std::mutex> guard(entry->lock);
        if ((entry->selection.events & event) == 0)
            return;
        window = entry->selection.window;
        message = entry->selection.message;
    }
    PostToWindow(window, message, entry->handle,
                 WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error)));
}

} // namespace vsp::winsock

using namespace vsp::winsock;

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
    EntryPtr entry = FindSocket(s);
    if (!entry)
        return SOCKET_ERROR;
    if ((events & ~FD_ALL_EVENTS) != 0 || (events != 0 && window == nullptr))
        return Fail(WSAEINVAL);
    int result = entry->socket.SetBlocking(vsp::net::Blocking::No);
    if (result != 0)
        return Fail(ErrorFromErrno(result));
    {
        std::lock_guard<std::mutex> guard(entry->lock);
        entry->nonBlocking = true;
        AsyncSelection& selection = entry->selection;
        bool connecting = selection.connecting;
        selection = AsyncSelection{};
        selection.window = window;
        selection.message = message;
        selection.events = events;
        selection.connecting = connecting;
        selection.readArmed = true;
        // A socket that can send now says so once, as on the platform.
        selection.writeArmed = entry->type != SOCK_STREAM || entry->connected;
    }
    if (events == 0)
        TheWatcher().Stop(*entry);
    else
        UpdateWatch(entry);
    return 0;
}
