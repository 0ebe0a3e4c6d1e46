// Kernel timers: the routines drivers call. The queue of set timers and its thread are
// vsp::TimerQueue (scheduler.h).

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/scheduler.h"

// A plain timer is a notification timer: the header is made with the TimerNotificationObject kind.
void KeInitializeTimer(KTIMER* timer) {
    KeInitializeTimerEx(timer, NotificationTimer);
}

void KeInitializeTimerEx(KTIMER* timer, TIMER_TYPE type) {
    // Any type other than SynchronizationTimer, including a value outside the enum, gives a
    // notification timer.
    vsp::InitializeDispatcherHeader(
        &timer->Header,
        type == SynchronizationTimer ? TimerSynchronizationObject : TimerNotificationObject, 0);
    timer->DueTime = 0;
    // The list entry points at itself, so a timer that was never set sits in no list.
    InitializeListHead(&timer->TimerListEntry);
    timer->Dpc = nullptr;
    timer->Period = 0;
}

BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc) {
    return KeSetTimerEx(timer, dueTime, 0, dpc);
}

// Setting and cancelling both go to the timer queue of the one kernel instance. KeSetTimer is this
// call with a period of 0.
BOOLEAN KeSetTimerEx(KTIMER* timer, LARGE_INTEGER dueTime, LONG period, KDPC* dpc) {
    return vsp::Kernel::Get().Timers().Set(timer, dueTime, period, dpc);
}

BOOLEAN KeCancelTimer(KTIMER* timer) {
    return vsp::Kernel::Get().Timers().Cancel(timer);
}

BOOLEAN KeReadStateTimer(KTIMER* timer) {
    // The signal state is read under the object's lock, so it is never seen halfway through a
    // change made under that lock.
    std::lock_guard<std::mutex> guard(vsp::ObjectLock(&timer->Header));
    return timer->Header.SignalState != 0;
}
