// Writes of a host serial port: straight to the host device, within the write time-outs.

#include "platform/kernel/clock.h"
#include "platform/kernel/host_serial_port.h"
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace vsp::hostserial {

namespace {

// Without a write time-out a blocked host device is waited for in steps this long, so that a
// port being removed is noticed.
constexpr int kWriteStepMilliseconds = 100;

} // namespace

// Fills `*written` with the bytes actually sent, even when it returns a failure, time-out or
// cancel. The descriptor and time-outs are copied under the port lock, so the loop below can block
// in poll without holding that spin lock. The total time-out is the multiplier times the length
// plus the constant. For example, a multiplier of 2, a constant of 50 and 100 bytes give 250 ms.
// Zero means no deadline.
NTSTATUS WriteBytes(Port& port, const UCHAR* bytes, ULONG length, ULONG* written) {
    int fd = -1;
    SERIAL_TIMEOUTS timeouts{};
    {
        SpinLockGuard lock(port.lock);
        fd = port.fd;
        timeouts = port.timeouts;
    }
    *written = 0;
    if (fd < 0)
        return STATUS_INVALID_DEVICE_STATE;
    std::int64_t total = static_cast<std::int64_t>(timeouts.WriteTotalTimeoutMultiplier) * length +
                         timeouts.WriteTotalTimeoutConstant;
    Clock& clock = Kernel::Get().GetClock();
    // The deadline is in the clock's units, 10000 per millisecond; 250 ms becomes 2,500,000. A
    // deadline of 0 marks "no time-out" for the check below.
    std::int64_t deadline = total != 0 ? clock.Now() + total * 10000 : 0;
    while (*written < length) {
        ssize_t count = ::write(fd, bytes + *written, length - *written);
        // A partial write only advances the position, and the rest is tried again at once, without
        // waiting.
        if (count > 0) {
            *written += static_cast<ULONG>(count);
            continue;
        }
        // A full device (EAGAIN), an interrupted call, or a write of zero bytes falls through to a
        // wait. Any other error ends the write, and the transmitted count is not increased.
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return STATUS_UNSUCCESSFUL;
        int wait = kWriteStepMilliseconds;
        if (deadline != 0) {
            auto remaining = clock.RealDeadline(deadline) - std::chrono::steady_clock::now();
            // Rounding up keeps a remainder below one millisecond from becoming a zero-length
            // poll. For example, 250.4 ms left gives 251, and the step below caps it at 100.
            auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
            if (milliseconds <= 0)
                return STATUS_TIMEOUT;
            wait = static_cast<int>(std::min<std::int64_t>(milliseconds, wait));
        }
        // This is checked before every wait, so a port being removed ends a blocked write within
        // one step.
        if (port.stopping.load())
            return STATUS_CANCELLED;
        // The poll result is not examined; the loop simply tries the write again.
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, wait);
    }
    // Only a write that sent every byte adds to the transmitted count.
    SpinLockGuard lock(port.lock);
    port.stats.TransmittedCount += *written;
    return STATUS_SUCCESS;
}

// The data comes from the IRP's system buffer. The bytes written become the request's Information
// whatever the status.
NTSTATUS DispatchWrite(Port& port, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    ULONG written = 0;
    NTSTATUS status = WriteBytes(port, static_cast<const UCHAR*>(irp->AssociatedIrp.SystemBuffer),
                                 stack->Parameters.Write.Length, &written);
    return CompleteRequest(irp, status, written);
}

} // namespace vsp::hostserial
