#include "framework/timer.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

CTimer::CTimer(TIMER_TYPE type) : CDispatcherSyncObject(&m_timer) {
    KeInitializeTimerEx(&m_timer, type);
}

CTimer::~CTimer() {
    KeCancelTimer(&m_timer);
    if (m_lastDpc == nullptr)
        return;
    // The DPC may have been queued by the last expiry while the one before still runs: the
    // flush follows the removal either way.
    KeRemoveQueueDpc(m_lastDpc);
    if (KeGetCurrentIrql() < DISPATCH_LEVEL)
        KeFlushQueuedDpcs();
}

void CTimer::Release(BOOLEAN) {
    LARGE_INTEGER now;
    now.QuadPart = 0;
    KeSetTimerEx(&m_timer, now, 0, nullptr);
}

LONG CTimer::ReadState() {
    return KeReadStateTimer(&m_timer);
}

BOOLEAN CTimer::SetTimer(LARGE_INTEGER due, ULONG period, KDPC* dpc) {
    if (dpc != nullptr)
        m_lastDpc = dpc;
    return KeSetTimerEx(&m_timer, due, static_cast<LONG>(period), dpc);
}

BOOLEAN CTimer::CancelTimer() {
    return KeCancelTimer(&m_timer);
}

RUXEN_END_NAMESPACE
