#pragma once
// Support for the network tests: a bounded wait on a condition, plain loopback peers and the
// local port of a transport address.

#include "platform/net/socket.h"
#include "platform/tdi/tdi.h"
#include "tests/support/host_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/types.h>

namespace vsp::test {

constexpr std::chrono::milliseconds kNetWait{10000};

// A lock and a condition that event handlers signal and tests wait on (bounded).
class Signal {
public:
    template <class Change> void Update(Change change) {
        {
            std::lock_guard guard(m_lock);
            change();
        }
        m_changed.notify_all();
    }
    // True when `ready` held within the time.
    bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout = kNetWait) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, ready);
    }
    std::mutex& Lock() { return m_lock; }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// A plain loopback socket bound to 127.0.0.1 on an ephemeral port, non-blocking.
net::Socket PlainSocket(net::Kind kind, const net::Policy& policy);
// Waits (bounded) until the socket is readable; false on time-out.
bool WaitReadable(const net::Socket& socket, std::chrono::milliseconds timeout = kNetWait);
// A synchronous TDI_QUERY_INFORMATION of `type` into `answer`; the request's status.
NTSTATUS QueryInformation(DEVICE_OBJECT* device, FILE_OBJECT* file, LONG type, void* answer,
                          ULONG length);
// TDI_QUERY_ADDRESS_INFO for `file`, sent to `device`: the request's final status.
NTSTATUS QueryAddressInfo(DEVICE_OBJECT* device, FILE_OBJECT* file, TDI_ADDRESS_INFO* info);
// The local port of a transport address (or an endpoint's address), by TDI_QUERY_INFORMATION.
USHORT QueryLocalPort(FILE_OBJECT* file);
// A TDI_ADDRESS_IP of 127.0.0.1 (or `address`) and `port`, in network byte order.
TDI_ADDRESS_IP LoopbackAddress(USHORT port, std::uint32_t address = net::kLoopbackAddress);

// Waits for `event` as a thread waits for a request of its own: with its wait helper, which
// receives for the socket the thread last sent through.
NTSTATUS WaitForOwnRequest(KEVENT* event, LONGLONG milliseconds);
// Until `thread` (the host thread `hostThread`) sleeps in a wait that watches a descriptor,
// so that what arrives now wakes it (bounded).
bool WaitUntilWatching(KTHREAD* thread, pid_t hostThread);

// A thread that sends (`send`) and then waits up to 10 s for a request of its own, receiving
// for the socket it sent through meanwhile; what a test ends or closes under it.
class WaitingSender {
public:
    // Starts the thread and returns once it watches its socket, or did not get that far
    // (Watching() tells which).
    explicit WaitingSender(std::function<bool()> send);
    // Ends the wait and joins the thread.
    ~WaitingSender();
    WaitingSender(const WaitingSender&) = delete;
    WaitingSender& operator=(const WaitingSender&) = delete;

    bool Watching() const { return m_watching; }
    // Still waiting (not ended by what happened to its socket).
    bool Waiting() const { return m_waited.load() == STATUS_PENDING; }
    // Completes the thread's own request and joins it: how its wait ended.
    NTSTATUS Finish();

private:
    KEVENT m_done;
    Signal m_started;
    KTHREAD* m_waiter = nullptr; // m_started's lock
    pid_t m_waiterHost = 0;      // m_started's lock
    bool m_sent = false;         // m_started's lock
    bool m_watching = false;
    std::atomic<NTSTATUS> m_waited = STATUS_PENDING;
    std::thread m_thread;
};

} // namespace vsp::test
