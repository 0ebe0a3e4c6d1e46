// Read requests: the read queue's start and idle routines, serving a waiting read from the ring,
// and the cancellation of a waiting read.
//
// Whenever bytes leave the ring while the ring had refused bytes (a read starting or being
// filled, a purge), the transport is pumped again: a TCP transport holds those bytes back, and
// its peer with them, until then.
#include "driver/core/pipeline/connection.h"
#include "driver/mirel/port_device.h"

namespace {

void PumpItem(CConnection* connection, void*) {
    if (connection != nullptr && connection->Transport() != nullptr)
        connection->Transport()->Pump();
}

} // namespace

NTSTATUS CPortDevice::OnMjRead(IRP* irp) {
    return m_readQueue.AddRequest(irp);
}

void CPortDevice::PumpTransport() {
    PostWorkItem(*this, &PumpItem, this);
}

ULONG CPortDevice::TakeFromRing(UCHAR* destination, ULONG length, bool& pump) {
    CoreLockGuard ring(m_ring.Lock());
    ULONG taken = m_ring.Get(destination, length);
    // Only a transport whose bytes the ring refused has anything to pump; sparing the worker a
    // pass for every other read keeps it free for the writes.
    if (taken != 0 && std::exchange(m_pumpWanted, false))
        pump = true;
    return taken;
}

void CPortDevice::ClearRing() {
    bool pump = false;
    {
        CoreLockGuard ring(m_ring.Lock());
        m_ring.Clear();
        pump = std::exchange(m_pumpWanted, false);
    }
    if (pump)
        PumpTransport();
}

NTSTATUS CPortDevice::StartRead(IRP* irp) {
    CCancelSpinLockGuard cancel;
    if (m_readQueue.GetCurrentIrp() != irp)
        return STATUS_CANCELLED;
    if (irp->Cancel) {
        cancel.Release();
        return m_readQueue.CompleteRequestAndStartNext(TRUE, irp, STATUS_CANCELLED, 0);
    }
    ++m_readSequence;

    SERIAL_TIMEOUTS timeouts;
    {
        CSpinLockGuard port(m_portLock);
        timeouts = m_serial.timeouts;
    }
    ULONG flags = ReadFlagsFor(timeouts);

    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    ULONG taken = 0;
    bool pump = false;
    if (buffer != nullptr && length != 0)
        taken = TakeFromRing(buffer, length, pump);

    bool done = (flags & kReadAtOnce) != 0 || taken == length ||
                ((flags & kReadAnyByte) != 0 && taken > 0) || buffer == nullptr;
    if (done) {
        cancel.Release();
        m_readQueue.CompleteRequestAndStartNext(TRUE, irp, STATUS_SUCCESS, taken);
        if (pump)
            PumpTransport();
        return STATUS_SUCCESS;
    }

    m_readFlags = flags;
    m_readInterval = (flags & kReadInterval) != 0 ? timeouts.ReadIntervalTimeout : 0;
    m_readWanted = length - taken;
    m_readPosition = buffer + taken;
    irp->IoStatus.Information = taken;
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, &CPortDevice::CancelCurrentRead);
    m_readInProgress = true;
    if ((flags & (kReadTotal | kReadAnyByte)) != 0) {
        // Computed in 64 bits and clipped: a large multiplier never wraps to a short wait.
        ULONGLONG total = timeouts.ReadTotalTimeoutConstant;
        if ((flags & kReadTotal) != 0)
            total += static_cast<ULONGLONG>(timeouts.ReadTotalTimeoutMultiplier) * length;
        m_totalArmedFor = m_readSequence;
        m_totalTimerSet = true;
        m_readTotalTimer.Start(static_cast<ULONG>(std::min<ULONGLONG>(total, 0xFFFFFFFEu)));
    }
    if (taken != 0 && (flags & kReadInterval) != 0) {
        // The bytes found in the ring were this read's first: the pause is counted from them.
        m_intervalArmedFor = m_readSequence;
        m_intervalTimerSet = true;
        m_readIntervalTimer.Start(m_readInterval);
    }
    cancel.Release();
    // A read that waits has still made room when it took bytes: the transport delivers more
    // now, not only when this read completes.
    if (pump)
        PumpTransport();
    return STATUS_PENDING;
}

void CPortDevice::OnReadQueueIdle(void*) {
    // Runs with the cancel spin lock held (and once at construction).
    m_readInProgress = false;
    m_readFlags = 0;
    CancelReadTimers();
    m_readWanted = 0;
    m_readPosition = nullptr;
}

void CPortDevice::CancelReadTimers() {
    if (std::exchange(m_intervalTimerSet, false))
        m_readIntervalTimer.Cancel();
    if (std::exchange(m_totalTimerSet, false))
        m_readTotalTimer.Cancel();
}

IRP* CPortDevice::TakeWaitingReadLocked(ULONG sequence) {
    IRP* irp = m_readQueue.GetCurrentIrp();
    if (irp == nullptr || !m_readInProgress || sequence != m_readSequence)
        return nullptr;
    // A cancel under way owns the request.
    if (IoSetCancelRoutine(irp, nullptr) == nullptr)
        return nullptr;
    m_readInProgress = false;
    return irp;
}

CPortDevice::ReadService CPortDevice::ServeWaitingRead(CCancelSpinLockGuard& cancel) {
    ReadService service;
    IRP* irp = m_readQueue.GetCurrentIrp();
    if (irp == nullptr || !m_readInProgress || irp->Cancel) {
        cancel.Release();
        return service;
    }
    service.readWaiting = true;
    // A read with nothing more wanted is being completed by its own path; a read whose cancel
    // routine is already gone is being cancelled.
    if (m_readWanted == 0 || IoSetCancelRoutine(irp, nullptr) == nullptr) {
        cancel.Release();
        return service;
    }
    ULONG wanted = (m_readFlags & kReadAnyByte) != 0 ? 1 : m_readWanted;
    service.taken = TakeFromRing(m_readPosition, wanted, service.pump);
    if (service.taken == 0) {
        // The bytes this notice is about went to an earlier read that started between their
        // arrival in the ring and the notice: this read has had nothing and goes on waiting
        // under its own timers, instead of ending early with no bytes.
        IoSetCancelRoutine(irp, &CPortDevice::CancelCurrentRead);
        cancel.Release();
        return service;
    }
    m_readPosition += service.taken;
    m_readWanted -= service.taken;
    irp->IoStatus.Information += service.taken;

    if (m_readWanted == 0 || (m_readFlags & kReadAnyByte) != 0) {
        m_readInProgress = false;
        CancelReadTimers();
        cancel.Release();
        m_readQueue.CompleteRequestAndStartNext(TRUE, irp, STATUS_SUCCESS);
        return service;
    }
    IoSetCancelRoutine(irp, &CPortDevice::CancelCurrentRead);
    if ((m_readFlags & kReadInterval) != 0) {
        m_intervalArmedFor = m_readSequence;
        m_intervalTimerSet = true;
        m_readIntervalTimer.Start(m_readInterval);
    }
    cancel.Release();
    return service;
}

void CPortDevice::CancelCurrentRead(DEVICE_OBJECT* device, IRP* irp) {
    CCancelSpinLockGuard cancel(CCancelSpinLockGuard::AdoptFromCancelRoutine{}, irp);
    cancel.Release();
    CPortDevice* port = FromAnyDevice(device);
    if (port == nullptr)
        return;
    // Keeps the bytes the read has taken so far (its Information).
    port->m_readQueue.CompleteRequestAndStartNext(TRUE, irp, STATUS_CANCELLED);
}
