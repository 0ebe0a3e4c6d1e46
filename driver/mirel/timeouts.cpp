// The serial read time-outs: which timing a read gets, and the expiry of its timers.
#include "driver/mirel/port_device.h"

// The cases where the interval is 0xFFFFFFFF follow the serial conventions. For example, interval
// 0xFFFFFFFF, multiplier 0xFFFFFFFF and constant 100 fail the kReadTotal test and reach
// kReadAnyByte.
ULONG CPortDevice::ReadFlagsFor(const SERIAL_TIMEOUTS& timeouts) {
    constexpr ULONG kForever = 0xFFFFFFFF;
    ULONG interval = timeouts.ReadIntervalTimeout;
    ULONG multiplier = timeouts.ReadTotalTimeoutMultiplier;
    ULONG constant = timeouts.ReadTotalTimeoutConstant;
    if (interval == kForever) {
        if (multiplier == 0 && constant == 0)
            return kReadAtOnce;
        if (multiplier != kForever && constant != kForever)
            return kReadTotal;
        if (multiplier == kForever && constant != kForever)
            return kReadAnyByte;
        // A mixture such as constant 0xFFFFFFFF gets no flag, so the read waits until it is filled
        // or cancelled.
        return 0;
    }
    // A zero interval with zero totals also gives 0, so the read waits for its full length.
    ULONG flags = interval != 0 ? ULONG{kReadInterval} : 0;
    if (multiplier != 0 || constant != 0)
        flags |= kReadTotal;
    return flags;
}

void CPortDevice::OnReadIntervalExpired() {
    ULONG armedFor = 0;
    {
        CCancelSpinLockGuard cancel;
        armedFor = m_intervalArmedFor;
    }
    ExpireRead(armedFor, STATUS_SUCCESS);
}

void CPortDevice::OnReadTotalExpired() {
    ULONG armedFor = 0;
    {
        CCancelSpinLockGuard cancel;
        armedFor = m_totalArmedFor;
    }
    ExpireRead(armedFor, STATUS_TIMEOUT);
}

// The sequence recorded when the timer was armed lets a late expiry find a newer read unmatched
// and do nothing.
void CPortDevice::ExpireRead(ULONG armedSequence, NTSTATUS status) {
    IRP* irp = nullptr;
    {
        CCancelSpinLockGuard cancel;
        irp = TakeWaitingReadLocked(armedSequence);
    }
    if (irp != nullptr)
        m_readQueue.CompleteRequestAndStartNext(TRUE, irp, status);
}
