/*
 * Helpers for the network tests: host sockets bound to loopback, synchronous TDI queries, and a
 * sender thread that parks in a wait of its own. A query builds an internal device control IRP
 * with a completion event and a status block, and waits on the event only when the call pends.
 * WaitingSender's thread runs the send, publishes its kernel and host thread under m_started's
 * lock, then waits on m_done. The constructor returns once it sees that thread watching or gives
 * up. Finish, also called by the destructor, sets m_done before joining.
 */
#include "tests/framework_net/net_test_support.h"

#include "platform/kernel/thread_object.h"
#include "platform/kernel/wait_helper.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/syscall.h>

#include <thread>

namespace vsp::test {

net::Socket PlainSocket(net::Kind kind, const net::Policy& policy) {
    net::Socket socket = net::Socket::Open(kind, net::Blocking::No);
    // Port 0 leaves the choice of port to the host. A socket that failed to open comes back
    // unbound.
    if (socket.IsOpen())
        socket.Bind(policy, {net::kLoopbackAddress, 0});
    return socket;
}

bool WaitReadable(const net::Socket& socket, std::chrono::milliseconds timeout) {
    pollfd entry{socket.Fd(), POLLIN, 0};
    // Poll returns 1 when the one descriptor reports any event, hang-up or error included. Both 0
    // on time-out and -1 on failure give false.
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
}

NTSTATUS QueryInformation(DEVICE_OBJECT* device, FILE_OBJECT* file, LONG type, void* answer,
                          ULONG length) {
    // The request's MDL goes with the request.
    PMDL mdl = IoAllocateMdl(answer, length, FALSE, FALSE, nullptr);
    MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK statusBlock{};
    IRP* irp =
        TdiBuildInternalDeviceControlIrp(TDI_QUERY_INFORMATION, device, file, &done, &statusBlock);
    TdiBuildQueryInformation(irp, device, file, nullptr, nullptr, type, mdl);
    // Completion signals done. When the call did not pend, the status block is already filled.
    if (IoCallDriver(device, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return statusBlock.Status;
}

NTSTATUS QueryAddressInfo(DEVICE_OBJECT* device, FILE_OBJECT* file, TDI_ADDRESS_INFO* info) {
    return QueryInformation(device, file, TDI_QUERY_ADDRESS_INFO, info, sizeof *info);
}

USHORT QueryLocalPort(FILE_OBJECT* file) {
    TDI_ADDRESS_INFO info{};
    if (!NT_SUCCESS(QueryAddressInfo(IoGetRelatedDeviceObject(file), file, &info)))
        return 0;
    return ntohs(info.Address.Address[0].Address[0].sin_port);
}

TDI_ADDRESS_IP LoopbackAddress(USHORT port, std::uint32_t address) {
    TDI_ADDRESS_IP ip{};
    ip.sin_port = htons(port);
    ip.in_addr = htonl(address);
    return ip;
}

NTSTATUS WaitForOwnRequest(KEVENT* event, LONGLONG milliseconds) {
    HelpedWaitScope helped;
    LARGE_INTEGER timeout;
    // A negative value is a relative time in 100-ns units: 10000 ms becomes -100000000.
    timeout.QuadPart = -milliseconds * 10000;
    return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &timeout);
}

bool WaitUntilWatching(KTHREAD* thread, pid_t hostThread) {
    auto until = std::chrono::steady_clock::now() + kNetWait;
    while (!thread->WaitGate.IsWatching() ||
           !SleepsInSystemCall(hostThread, {SYS_ppoll, SYS_epoll_pwait2})) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

WaitingSender::WaitingSender(std::function<bool()> send) {
    KeInitializeEvent(&m_done, NotificationEvent, FALSE);
    m_thread = std::thread([this, send = std::move(send)] {
        KTHREAD* self = KeGetCurrentThread();
        pid_t host = CurrentHostThread();
        bool sent = send();
        m_started.Update([&] {
            m_waiter = self;
            m_waiterHost = host;
            m_sent = sent;
        });
        if (sent)
            m_waited = WaitForOwnRequest(&m_done, 10000);
    });
    KTHREAD* waiter = nullptr;
    pid_t waiterHost = 0;
    bool sent = false;
    // On time-out the locals keep their defaults, and the sender counts as not watching.
    if (m_started.WaitFor([&] { return m_waiter != nullptr; })) {
        std::lock_guard guard(m_started.Lock());
        waiter = m_waiter;
        waiterHost = m_waiterHost;
        sent = m_sent;
    }
    m_watching = sent && WaitUntilWatching(waiter, waiterHost);
}

WaitingSender::~WaitingSender() {
    Finish();
}

NTSTATUS WaitingSender::Finish() {
    // The event is set first, so a thread still waiting wakes at once instead of after its 10 s.
    // Setting it again on a second call changes nothing.
    KeSetEvent(&m_done, IO_NO_INCREMENT, FALSE);
    if (m_thread.joinable())
        m_thread.join();
    return m_waited.load();
}

} // namespace vsp::test
