// Wait masks and events: IOCTL_SERIAL_SET_WAIT_MASK, IOCTL_SERIAL_WAIT_ON_MASK, and the events
// that end a pending wait (received data, TX empty, modem lines).
#include "driver/mirel/port_device.h"

namespace {

// Completes a pending wait with the event bits as its single ULONG output. Callers call it only
// after dropping the port lock.
void CompleteWait(IRP* irp, ULONG events) {
    // The cancel routine completes a request whose cancel is under way.
    if (IoSetCancelRoutine(irp, nullptr) == nullptr)
        return;
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &events, sizeof(events));
    CDevice::CompleteRequest(irp, STATUS_SUCCESS, sizeof(ULONG));
}

} // namespace

void CPortDevice::SetWaitMask(ULONG mask) {
    IRP* waiting = nullptr;
    {
        CSpinLockGuard port(m_portLock);
        m_serial.waitMask = mask;
        // Any new mask, even the same one, ends the pending wait with no events. The request is
        // taken under the port lock and completed after that lock is released.
        waiting = std::exchange(m_serial.waitRequest, nullptr);
    }
    if (waiting != nullptr)
        CompleteWait(waiting, 0);
}

NTSTATUS CPortDevice::WaitOnMask(IRP* irp, ULONG_PTR* information) {
    // The cancel spin lock is taken before the port lock and held through the Cancel check and the
    // setting of the cancel routine, so a cancel cannot fall between them.
    CCancelSpinLockGuard cancel;
    CSpinLockGuard port(m_portLock);
    NTSTATUS status = STATUS_PENDING;
    // Only one wait may pend, and a second is refused while the first stays.
    if (m_serial.waitRequest != nullptr) {
        status = STATUS_INVALID_PARAMETER;
    } else if ((m_serial.waitMask & SERIAL_EV_TXEMPTY) != 0 && m_serial.txEmpty) {
        // A TX-empty latched while no wait was pending is consumed here, so it ends one wait only.
        m_serial.txEmpty = false;
        ULONG events = SERIAL_EV_TXEMPTY;
        std::memcpy(irp->AssociatedIrp.SystemBuffer, &events, sizeof(events));
        *information = sizeof(ULONG);
        status = STATUS_SUCCESS;
    } else if (irp->Cancel) {
        status = STATUS_CANCELLED;
    } else {
        m_serial.waitRequest = irp;
        IoSetCancelRoutine(irp, &CPortDevice::CancelWaitOnMask);
        IoMarkIrpPending(irp);
    }
    return status;
}

void CPortDevice::CancelWaitOnMask(DEVICE_OBJECT* device, IRP* irp) {
    CCancelSpinLockGuard cancel(CCancelSpinLockGuard::AdoptFromCancelRoutine{}, irp);
    // The cancel spin lock held on entry is released at once, so the port lock is never taken
    // inside it here.
    cancel.Release();
    CPortDevice* port = FromAnyDevice(device);
    if (port != nullptr) {
        CSpinLockGuard portLock(port->m_portLock);
        // The slot is cleared only if it still holds this request, because a mask change or an
        // event may already have taken it.
        if (port->m_serial.waitRequest == irp)
            port->m_serial.waitRequest = nullptr;
    }
    IoSetCancelRoutine(irp, nullptr);
    CompleteRequest(irp, STATUS_CANCELLED, 0);
}

void CPortDevice::RaiseEvents(ULONG events) {
    ULONG raised = 0;
    IRP* waiting = nullptr;
    {
        CSpinLockGuard port(m_portLock);
        // Events outside the mask are dropped and not kept: with EV_RXCHAR raised and a mask of
        // EV_CTS only, nothing is completed.
        raised = events & m_serial.waitMask;
        if (raised != 0)
            waiting = std::exchange(m_serial.waitRequest, nullptr);
    }
    if (waiting != nullptr)
        CompleteWait(waiting, raised);
}

void CPortDevice::SetModemStatus(std::uint32_t status) {
    ULONG events = 0;
    IRP* waiting = nullptr;
    {
        CSpinLockGuard port(m_portLock);
        // The bits that differ from the last status give the events. For example, CTS on before
        // and off now gives EV_CTS when the mask asks for it.
        ULONG changed = status ^ m_serial.modemStatus;
        if ((m_serial.waitMask & SERIAL_EV_CTS) != 0 && (changed & SERIAL_CTS_STATE) != 0)
            events |= SERIAL_EV_CTS;
        if ((m_serial.waitMask & SERIAL_EV_DSR) != 0 && (changed & SERIAL_DSR_STATE) != 0)
            events |= SERIAL_EV_DSR;
        if (events != 0)
            waiting = std::exchange(m_serial.waitRequest, nullptr);
        m_serial.modemStatus = status;
    }
    if (waiting != nullptr)
        CompleteWait(waiting, events);
}

void CPortDevice::CompleteTxEmpty() {
    IRP* waiting = nullptr;
    {
        CSpinLockGuard port(m_portLock);
        if ((m_serial.waitMask & SERIAL_EV_TXEMPTY) != 0)
            waiting = std::exchange(m_serial.waitRequest, nullptr);
        // With no wait taken, the empty state is latched for a later WaitOnMask.
        if (waiting == nullptr)
            m_serial.txEmpty = true;
    }
    if (waiting != nullptr)
        CompleteWait(waiting, SERIAL_EV_TXEMPTY);
}
