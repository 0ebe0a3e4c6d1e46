// Read requests: the read queue's start and idle routines, serving a waiting read from the ring,
// and the cancellation of a waiting read.
#include "driver/core/connection.h"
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
    // Only a transport whose bytes the ring refused has anything to pump; sparing the worker
    // a pass for every other read keeps it free for the writes.
    if (m_pumpWanted.exchange(false))
        PostWorkItem(*this, &PumpItem, this);
}

NTSTATUS CPortDevice::StartRead(IRP* irp) {
    KIRQL cancelIrql;
    IoAcquireCancelSpinLock(&cancelIrql);
    if (m_readQueue.GetCurrentIrp() != irp) {
        IoReleaseCancelSpinLock(cancelIrql);
        return STATUS_CANCELLED;
    }
    if (irp->Cancel) {
        IoReleaseCancelSpinLock(cancelIrql);
        return m_readQueue.CompleteRequestAndStartNext(TRUE, irp, STATUS_CANCELLED, 0);
    }
    ++m_readSequence;

    KIRQL irql = m_portLock.Acquire();
    SERIAL_TIMEOUTS timeouts = m_serial.timeouts;
    m_portLock.Release(irql);
    ULONG flags = ReadFlagsFor(timeouts);

    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    ULONG taken = 0;
    if (buffer != nullptr && length != 0) {
        CoreLockGuard ring(m_ring.Lock());
        taken = m_ring.Get(buffer, length);
    }

    bool done = (flags & kReadAtOnce) != 0 || taken == length ||
                ((flags & kReadAnyByte) != 0 && taken > 0) || buffer == nullptr;
    if (done) {
        IoReleaseCancelSpinLock(cancelIrql);
        m_readQueue.CompleteRequestAndStartNext(TRUE, irp, STATUS_SUCCESS, taken);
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
        m_readTotalTimer.Start(static_cast<ULONG>(std::min<ULONGLONG>(total, 0xFFFFFFFEu)));
    }
    IoReleaseCancelSpinLock(cancelIrql);
    return STATUS_PENDING;
}

void CPortDevice::OnReadQueueIdle(void*) {
    // Runs with the cancel spin lock held (and once at construction).
    m_readInProgress = false;
    m_readFlags = 0;
    m_readIntervalTimer.Cancel();
    m_readTotalTimer.Cancel();
    m_readWanted = 0;
    m_readPosition = nullptr;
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

bool CPortDevice::ServeWaitingRead(KIRQL cancelIrql) {
    IRP* irp = m_readQueue.GetCurrentIrp();
    if (irp == nullptr || !m_readInProgress || irp->Cancel) {
        IoReleaseCancelSpinLock(cancelIrql);
        return false;
    }
    if (m_readWanted == 0) {
        IoReleaseCancelSpinLock(cancelIrql);
        return true;
    }
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) {
        IoReleaseCancelSpinLock(cancelIrql);
        return true;
    }
    ULONG wanted = (m_readFlags & kReadAnyByte) != 0 ? 1 : m_readWanted;
    ULONG taken = 0;
    {
        CoreLockGuard ring(m_ring.Lock());
        taken = m_ring.Get(m_readPosition, wanted);
    }
    if (taken == 0) {
        // The bytes this notice is about went to an earlier read that started between their
        // arrival in the ring and the notice: this read has had nothing and goes on waiting
        // under its own timers, instead of ending early with no bytes.
        IoSetCancelRoutine(irp, &CPortDevice::CancelCurrentRead);
        IoReleaseCancelSpinLock(cancelIrql);
        return true;
    }
    m_readPosition += taken;
    m_readWanted -= taken;
    irp->IoStatus.Information += taken;

    if (m_readWanted == 0 || (m_readFlags & kReadAnyByte) != 0) {
        m_readInProgress = false;
        m_readIntervalTimer.Cancel();
        m_readTotalTimer.Cancel();
        IoReleaseCancelSpinLock(cancelIrql);
        m_readQueue.CompleteRequestAndStartNext(TRUE, irp, STATUS_SUCCESS);
        PumpTransport();
        return true;
    }
    IoSetCancelRoutine(irp, &CPortDevice::CancelCurrentRead);
    if ((m_readFlags & kReadInterval) != 0) {
        m_intervalArmedFor = m_readSequence;
        m_readIntervalTimer.Start(m_readInterval);
    }
    IoReleaseCancelSpinLock(cancelIrql);
    return true;
}

void CPortDevice::CancelCurrentRead(DEVICE_OBJECT* device, IRP* irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    CPortDevice* port = FromAnyDevice(device);
    if (port == nullptr)
        return;
    // Keeps the bytes the read has taken so far (its Information).
    port->m_readQueue.CompleteRequestAndStartNext(TRUE, irp, STATUS_CANCELLED);
}
