/*
 * Completes a held request once a relative time has passed, with a status, and an Information
 * value if one was fixed when it was armed. Arming stores the request, its queue and the
 * completion values under the cancel spin lock and sets a one-shot timer whose DPC is this object.
 * The DPC reads and forgets them under the same lock before completing the request, and Cancel
 * stops the timer and forgets them.
 */
#include "driver/nt/irp_timer.h"

#include "framework/spin_lock.h"

CIrpTimer::~CIrpTimer() {
    Cancel();
}

void CIrpTimer::ArmWith(CRequestQueue* queue, IRP* irp, ULONG milliseconds, NTSTATUS status,
                        ULONG_PTR information, bool useInformation, Callback callback,
                        void* argument) {
    // A pending expiry from an earlier arming is stopped before the fields change.
    CancelTimer();
    {
        CCancelSpinLockGuard cancel;
        m_irp = irp;
        m_queue = queue;
        m_status = status;
        m_information = information;
        m_useInformation = useInformation;
        m_callback = callback;
        m_argument = argument;
    }
    SetTimer(RuxenRelativeTimeout(milliseconds), 0, static_cast<KDPC*>(*this));
}

void CIrpTimer::Arm(CRequestQueue* queue, IRP* irp, ULONG milliseconds, NTSTATUS status,
                    ULONG_PTR information, Callback callback, void* argument) {
    ArmWith(queue, irp, milliseconds, status, information, true, callback, argument);
}

void CIrpTimer::ArmKeepInfo(CRequestQueue* queue, IRP* irp, ULONG milliseconds, NTSTATUS status,
                            Callback callback, void* argument) {
    ArmWith(queue, irp, milliseconds, status, 0, false, callback, argument);
}

void CIrpTimer::Cancel() {
    CancelTimer();
    CCancelSpinLockGuard cancel;
    ForgetLocked();
}

void CIrpTimer::ForgetLocked() {
    m_irp = nullptr;
    m_queue = nullptr;
    m_callback = nullptr;
    m_argument = nullptr;
}

void CIrpTimer::DeferredRoutine(void*, void*) {
    CCancelSpinLockGuard cancel;
    IRP* irp = m_irp;
    if (irp == nullptr || irp->Cancel)
        return;
    CRequestQueue* queue = m_queue;
    NTSTATUS status = m_status;
    ULONG_PTR information = m_information;
    bool useInformation = m_useInformation;
    Callback callback = m_callback;
    void* argument = m_argument;
    ForgetLocked();
    // With its cancel routine removed under the cancel lock, the request is the DPC's alone.
    IoSetCancelRoutine(irp, nullptr);
    cancel.Release();

    if (callback != nullptr)
        callback(argument, irp);
    // A queued request is completed through its queue, which then starts the next one.
    if (queue != nullptr) {
        if (useInformation)
            queue->CompleteRequestAndStartNext(TRUE, irp, status, information);
        else
            queue->CompleteRequestAndStartNext(TRUE, irp, status);
        return;
    }
    irp->IoStatus.Status = status;
    if (useInformation)
        irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_SERIAL_INCREMENT);
}
