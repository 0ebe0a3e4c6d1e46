#pragma once
// CIrpTimer: completes a held request after a time (the serial read interval and total
// time-outs, the XOFF counter). The request, its queue and the completion values are guarded by
// the system cancel spin lock; the expiry runs as the timer's DPC. A request that was cancelled
// meanwhile is left to its cancel path.

#include "framework/dpc.h"
#include "framework/request_queue.h"
#include "framework/timer.h"

class CIrpTimer : public CDpc, public CTimer {
public:
    // Runs in the DPC, outside the cancel lock, before the request is completed.
    using Callback = void (*)(void* argument, IRP* irp);

    CIrpTimer() = default;
    ~CIrpTimer() override;

    // Holds the request (of `queue`, or none) and completes it after `milliseconds` with
    // `status` and `information`.
    void Arm(CRequestQueue* queue, IRP* irp, ULONG milliseconds, NTSTATUS status,
             ULONG_PTR information, Callback callback = nullptr, void* argument = nullptr);
    // The same, keeping the request's own Information.
    void ArmKeepInfo(CRequestQueue* queue, IRP* irp, ULONG milliseconds, NTSTATUS status,
                     Callback callback = nullptr, void* argument = nullptr);
    // Stops the timer and forgets the request.
    void Cancel();

protected:
    void DeferredRoutine(void* argument1, void* argument2) override;

private:
    void ArmWith(CRequestQueue* queue, IRP* irp, ULONG milliseconds, NTSTATUS status,
                 ULONG_PTR information, bool useInformation, Callback callback, void* argument);
    // Forgets the request and the callback; the cancel spin lock is held.
    void ForgetLocked();

    // Guarded by the system cancel spin lock.
    IRP* m_irp = nullptr;
    CRequestQueue* m_queue = nullptr;
    NTSTATUS m_status = STATUS_SUCCESS;
    ULONG_PTR m_information = 0;
    bool m_useInformation = false;
    Callback m_callback = nullptr;
    void* m_argument = nullptr;
};
