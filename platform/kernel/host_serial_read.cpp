// Reads of a host serial port: the receive buffer, the read queue under the serial time-outs,
// and the pump thread that fills the one and serves the other.
//
// Time-outs follow the serial rules: interval kMaxUlong with both totals 0 returns at once with
// what is there; interval and multiplier kMaxUlong with a constant returns at the first byte or
// after the constant; otherwise the total (multiplier x length + constant, 0 for none) ends the
// read, and the interval ends it once a byte came and no other followed in time. A read that
// ends on a time-out completes with STATUS_TIMEOUT and the bytes it got.

#include "platform/kernel/clock.h"
#include "platform/kernel/host_serial_port.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace vsp::hostserial {

namespace {

constexpr std::int64_t kTicksPerMillisecond = 10000;
// After the other end of the host device hung up, look again this often.
constexpr int kHangUpPollMilliseconds = 50;

struct Completion {
    IRP* irp;
    NTSTATUS status;
    ULONG count;
};

std::int64_t Now() {
    return Kernel::Get().GetClock().Now();
}

UCHAR* BufferOf(IRP* irp) {
    return static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
}

// Moves received bytes into the read; the port lock held.
void Fill(Port& port, PendingRead& read, std::int64_t now) {
    ULONG count =
        static_cast<ULONG>(std::min<std::size_t>(read.length - read.copied, port.received.size()));
    if (count == 0)
        return;
    std::copy_n(port.received.begin(), count, BufferOf(read.irp) + read.copied);
    port.received.erase(port.received.begin(), port.received.begin() + count);
    read.copied += count;
    read.lastByte = now;
}

bool Satisfied(const PendingRead& read) {
    return read.copied == read.length || (read.firstByteEnds && read.copied > 0);
}

bool Expired(const PendingRead& read, std::int64_t now) {
    if (read.totalDeadline != 0 && now >= read.totalDeadline)
        return true;
    return read.interval != 0 && read.copied > 0 && now >= read.lastByte + read.interval;
}

// Serves the read queue from the head; the port lock held. Completions are collected, to run
// once the lock is released.
void ServeReads(Port& port, std::vector<Completion>* completions) {
    std::int64_t now = Now();
    while (!port.reads.empty()) {
        PendingRead& head = port.reads.front();
        Fill(port, head, now);
        bool satisfied = Satisfied(head);
        if (!satisfied && !Expired(head, now))
            return;
        // A read whose cancel routine already runs is taken out by that routine.
        if (IoSetCancelRoutine(head.irp, nullptr) == nullptr)
            return;
        completions->push_back(
            {head.irp, satisfied ? STATUS_SUCCESS : STATUS_TIMEOUT, head.copied});
        port.reads.pop_front();
    }
}

void Complete(const std::vector<Completion>& completions) {
    for (const Completion& done : completions)
        CompleteRequest(done.irp, done.status, done.count);
}

// The next instant at which the head read may end by time, or 0.
std::int64_t NextDeadline(const Port& port) {
    if (port.reads.empty())
        return 0;
    const PendingRead& head = port.reads.front();
    std::int64_t deadline = head.totalDeadline;
    if (head.interval != 0 && head.copied > 0) {
        std::int64_t intervalEnd = head.lastByte + head.interval;
        deadline = deadline == 0 ? intervalEnd : std::min(deadline, intervalEnd);
    }
    return deadline;
}

void CancelRead(DEVICE_OBJECT* device, IRP* irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Port& port = PortOf(device);
    ULONG copied = 0;
    {
        SpinLockGuard lock(port.lock);
        auto found = std::find_if(port.reads.begin(), port.reads.end(),
                                  [irp](const PendingRead& read) { return read.irp == irp; });
        if (found != port.reads.end()) {
            copied = found->copied;
            port.reads.erase(found);
        }
    }
    CompleteRequest(irp, STATUS_CANCELLED, copied);
    WakePump(port);
}

void RunPump(Port& port) {
    std::vector<UCHAR> chunk(kReceiveCapacity);
    bool hungUp = false;
    while (!port.stopping.load()) {
        std::int64_t deadline = 0;
        bool wantBytes = false;
        int fd = -1;
        {
            SpinLockGuard lock(port.lock);
            deadline = NextDeadline(port);
            wantBytes = port.received.size() < kReceiveCapacity;
            fd = port.fd;
        }
        int timeout = -1;
        if (deadline != 0) {
            auto remaining =
                Kernel::Get().GetClock().RealDeadline(deadline) - std::chrono::steady_clock::now();
            timeout = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(remaining).count()));
        }
        if (hungUp)
            timeout =
                timeout < 0 ? kHangUpPollMilliseconds : std::min(timeout, kHangUpPollMilliseconds);
        pollfd watched[2] = {{port.wake, POLLIN, 0}, {fd, POLLIN, 0}};
        int count = wantBytes && fd >= 0 && !hungUp ? 2 : 1;
        if (::poll(watched, static_cast<nfds_t>(count), timeout) < 0 && errno != EINTR)
            break;
        if ((watched[0].revents & POLLIN) != 0) {
            std::uint64_t drained;
            [[maybe_unused]] ssize_t ignored = ::read(port.wake, &drained, sizeof drained);
        }
        ssize_t received = 0;
        hungUp = false;
        if (count == 2 && watched[1].revents != 0) {
            received = ::read(fd, chunk.data(), chunk.size());
            // The other end of a pseudo-terminal went away: nothing to read until it is back.
            if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR))
                hungUp = true;
        }
        std::vector<Completion> completions;
        {
            SpinLockGuard lock(port.lock);
            if (received > 0) {
                std::size_t room = kReceiveCapacity - port.received.size();
                std::size_t kept = std::min<std::size_t>(room, static_cast<std::size_t>(received));
                port.received.insert(port.received.end(), chunk.begin(), chunk.begin() + kept);
                port.stats.ReceivedCount += static_cast<ULONG>(kept);
                port.stats.BufferOverrunErrorCount += static_cast<ULONG>(received - kept);
            }
            ServeReads(port, &completions);
        }
        Complete(completions);
    }
}

} // namespace

NTSTATUS DispatchRead(Port& port, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    PendingRead read;
    read.irp = irp;
    read.length = stack->Parameters.Read.Length;
    if (read.length == 0)
        return CompleteRequest(irp, STATUS_SUCCESS, 0);

    CancelSpinLockGuard cancelLock;
    DpcSpinLockGuard portLock(port.lock);
    const SERIAL_TIMEOUTS timeouts = port.timeouts;
    std::int64_t now = Now();
    bool immediate = timeouts.ReadIntervalTimeout == kMaxUlong &&
                     timeouts.ReadTotalTimeoutMultiplier == 0 &&
                     timeouts.ReadTotalTimeoutConstant == 0;
    read.firstByteEnds = timeouts.ReadIntervalTimeout == kMaxUlong &&
                         timeouts.ReadTotalTimeoutMultiplier == kMaxUlong &&
                         timeouts.ReadTotalTimeoutConstant != 0 &&
                         timeouts.ReadTotalTimeoutConstant != kMaxUlong;
    if (read.firstByteEnds) {
        read.totalDeadline = now + timeouts.ReadTotalTimeoutConstant * kTicksPerMillisecond;
    } else if (!immediate) {
        std::int64_t total =
            static_cast<std::int64_t>(timeouts.ReadTotalTimeoutMultiplier) * read.length +
            timeouts.ReadTotalTimeoutConstant;
        if (total != 0)
            read.totalDeadline = now + total * kTicksPerMillisecond;
        if (timeouts.ReadIntervalTimeout != 0 && timeouts.ReadIntervalTimeout != kMaxUlong)
            read.interval = timeouts.ReadIntervalTimeout * kTicksPerMillisecond;
    }
    // Reads are served in order: a read behind others takes nothing ahead of them.
    if (port.reads.empty())
        Fill(port, read, now);
    bool done = immediate || Satisfied(read);
    if (done || irp->Cancel) {
        portLock.Release();
        cancelLock.Release();
        return CompleteRequest(irp, done ? STATUS_SUCCESS : STATUS_CANCELLED, read.copied);
    }
    IoSetCancelRoutine(irp, CancelRead);
    IoMarkIrpPending(irp);
    port.reads.push_back(read);
    portLock.Release();
    cancelLock.Release();
    WakePump(port);
    return STATUS_PENDING;
}

void CancelReads(Port& port) {
    std::vector<IRP*> cancelled;
    {
        CancelSpinLockGuard cancelLock;
        DpcSpinLockGuard portLock(port.lock);
        for (auto read = port.reads.begin(); read != port.reads.end();) {
            if (IoSetCancelRoutine(read->irp, nullptr) != nullptr) {
                cancelled.push_back(read->irp);
                read = port.reads.erase(read);
            } else {
                ++read;
            }
        }
    }
    for (IRP* irp : cancelled)
        CompleteRequest(irp, STATUS_CANCELLED, 0);
}

void StartPump(Port& port) {
    StopPump(port);
    port.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    port.stopping = false;
    port.pump = HostThread(kSystemStackBytes, [&port] { RunPump(port); });
}

void StopPump(Port& port) {
    if (!port.pump.Joinable())
        return;
    port.stopping = true;
    WakePump(port);
    port.pump.Join();
    ::close(port.wake);
    port.wake = -1;
}

void WakePump(Port& port) {
    if (port.wake < 0)
        return;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(port.wake, &one, sizeof one);
}

} // namespace vsp::hostserial
