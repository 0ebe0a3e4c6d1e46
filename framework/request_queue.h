#pragma once
// CRequestQueue: serialises the requests of one kind for a device. At most one request is
// current (being worked on); the others wait in arrival order and can be cancelled. The queue
// calls its device back through two members: StartIo when a request becomes current, and the
// idle member whenever the current slot goes from a request to empty (and once at construction).
//
// All state (waiting list, current slot, the cancel routines in the requests) is guarded by the
// I/O cancel spin lock, so every operation may be called at up to DISPATCH_LEVEL from any thread,
// DPC or completion routine. The idle member runs with that lock held (except at construction)
// and must neither take it nor block. StartIo and the completions run after the lock is released.

#include "framework/device.h"
#include "framework/spin_lock.h"

#include <atomic>
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CRequestQueue : public CObject {
    RUXEN_DECLARE_DYNAMIC(CRequestQueue)

public:
    using START_IO_ROUTINE = NTSTATUS (CDevice::*)(IRP* irp);
    using IDLE_ROUTINE = void (CDevice::*)(void* context);

    // Both members may be NULL. With currentCancelable FALSE, a request that becomes current
    // loses its cancel routine and cannot be cancelled until it is completed.
    CRequestQueue(CDevice* device, START_IO_ROUTINE startIo, IDLE_ROUTINE idle, void* context,
                  BOOLEAN currentCancelable);
    // Releases and completes nothing: the owner empties the queue first (CancelAllRequests).
    ~CRequestQueue() override;

    // Makes the request current when the queue is idle and empty and startIfIdle is TRUE (then
    // the StartIo member's result, or STATUS_PENDING without one); else queues it (pending,
    // STATUS_PENDING). While a start is under way (the call comes from inside StartIo, or from
    // another thread while StartIo runs) an idle queue also only queues the request, and that
    // start takes it. A request that was cancelled before it got here is completed as cancelled.
    NTSTATUS AddRequest(IRP* irp, BOOLEAN startIfIdle = TRUE);
    // Makes the oldest waiting request current and starts it; nothing when the queue is empty or
    // a request is current. While a start is under way it only asks that start to go on with the
    // next request once its StartIo returns, so completing requests from StartIo never recurses.
    void StartNextRequest();
    // The current request, read without the lock.
    IRP* GetCurrentIrp() const { return m_currentIrp.load(); }
    // Takes the current request out of the queue; it is the caller's from then on. NULL when
    // none is current, or while StartIo still works on it (the request is StartIo's until it
    // returns).
    IRP* RemoveCurrentIrp();
    // Completes `irp` when it is the current request and not being cancelled; else returns
    // STATUS_CANCELLED and leaves the request alone (somebody else completes it).
    NTSTATUS CompleteRequestAndStartNext(BOOLEAN startNext, IRP* irp, NTSTATUS status,
                                         ULONG_PTR information);
    NTSTATUS CompleteRequestAndStartNext(BOOLEAN startNext, IRP* irp, NTSTATUS status);
    NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information);
    NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status);
    // A test run under the queue's lock (the I/O cancel spin lock, which it must not take).
    using DUE_CHECK = BOOLEAN (*)(void* context);
    // Completes the current request when `due` says, under the lock, that it is still the one
    // meant: a timer that numbers the requests it is set for (and the idle member the slot's
    // changes) tells a request that left the slot from a new one, even at the same address.
    // STATUS_CANCELLED, and nothing done, when none is current, it is being cancelled or
    // started, or `due` says no.
    NTSTATUS CompleteCurrentIf(DUE_CHECK due, void* context, BOOLEAN startNext, NTSTATUS status,
                               ULONG_PTR information);
    // Completes the current request and every waiting one with STATUS_CANCELLED, in order.
    void CancelAllRequests();
    BOOLEAN IsEmpty();

    // The cancel routine the queue installs; the system calls it with the cancel spin lock held.
    static void OnCancel(DEVICE_OBJECT* deviceObject, IRP* irp);

private:
    // Empties the current slot and takes the cancel routine out of the request. Lock held.
    IRP* TakeCurrentLocked();
    // Makes the oldest waiting request current; NULL when none waits or one is current. Lock
    // held.
    IRP* TakeNextLocked();
    void CallIdleLocked();
    // The completions: `information` NULL keeps the request's Information.
    NTSTATUS CompleteCurrent(BOOLEAN startNext, IRP* irp, NTSTATUS status,
                             const ULONG_PTR* information);
    BOOLEAN HoldsLocked(IRP* irp) const;
    // Runs StartIo for `irp`, which the caller made current with `lock` held, completes a cancel
    // that came in meanwhile, and goes on with the next request for as long as a start was
    // asked for while StartIo ran. Returns the first StartIo's result.
    NTSTATUS RunStartLoop(IRP* irp, CCancelSpinLockGuard& lock);
    // Completes a request with STATUS_CANCELLED and Information 0.
    static void CompleteCancelled(IRP* irp);
    // The queue of `device` that holds `irp`, or NULL. Cancel lock held.
    static CRequestQueue* FindHolderLocked(CDevice* device, IRP* irp);

    CDevice* m_device;
    START_IO_ROUTINE m_startIo;
    LIST_ENTRY m_waiting; // through Tail.Overlay.ListEntry, oldest first
    BOOLEAN m_currentCancelable;
    std::atomic<IRP*> m_currentIrp{nullptr}; // written under the lock; GetCurrentIrp reads it
    void* m_context;
    IDLE_ROUTINE m_idle;
    // The start loop, under the lock. m_starting is set while a loop runs StartIo, on whatever
    // thread; a start asked for meanwhile (StartNextRequest, or AddRequest on an idle queue)
    // only sets m_startWanted, and the loop takes the next request when StartIo returns.
    bool m_starting = false;
    bool m_startWanted = false;
    // While StartIo runs on the current request, a cancel of it waits: the request is in
    // StartIo's hands and must outlive the call. The cancel is recorded and completed when
    // StartIo returns.
    IRP* m_startingIrp = nullptr;
    bool m_cancelDeferred = false;
    RuxenListLink<CRequestQueue> m_deviceLink; // in the device's list of queues
};

RUXEN_END_NAMESPACE
