#pragma once
// CTimer: a kernel timer as a waitable object. A class that derives from both CTimer and CDpc
// passes its own KDPC to SetTimer and so has its DeferredRoutine called when the timer expires.

#include "framework/dispatcher_objects.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CTimer : public CDispatcherSyncObject {
public:
    explicit CTimer(TIMER_TYPE type = NotificationTimer);
    // Cancels the timer and makes sure that the DPC it was last set with is neither queued nor
    // running, so that the timer's memory may be freed. A derived class whose DeferredRoutine
    // uses its own members cancels the timer in its own destructor: they are gone by then.
    ~CTimer() override;

    // Signals the timer at once (due time 0, no period, no DPC).
    void Release(BOOLEAN wait = FALSE) override;
    LONG ReadState() override; // 0 or 1

    // KeSetTimerEx: due in 100-ns units (negative: relative), period in milliseconds (0: once),
    // the DPC may be NULL and must outlive the timer (it is usually the timer's own object).
    // TRUE when the timer was set already.
    BOOLEAN SetTimer(LARGE_INTEGER due, ULONG period = 0, KDPC* dpc = nullptr);
    // TRUE when the timer was set.
    BOOLEAN CancelTimer();
    operator KTIMER*() { return &m_timer; }

private:
    KTIMER m_timer;
    // The DPC of the last SetTimer; changed by whoever sets the timer (the owner serialises it).
    KDPC* m_lastDpc = nullptr;
};

RUXEN_END_NAMESPACE
