/*
 * Counts the requests in flight above the owner's one reference; Drain drops that reference, waits
 * for zero, then rearms the event and the count for reuse.
 */
#include "framework/request_drain.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

CRequestDrain::CRequestDrain() {
    KeInitializeEvent(&m_idle, NotificationEvent, FALSE);
}

void CRequestDrain::Enter() {
    InterlockedIncrement(&m_count);
}

void CRequestDrain::Leave() {
    if (InterlockedDecrement(&m_count) == 0)
        KeSetEvent(&m_idle, IO_NO_INCREMENT, FALSE);
}

void CRequestDrain::Drain() {
    if (InterlockedDecrement(&m_count) != 0)
        KeWaitForSingleObject(&m_idle, Executive, KernelMode, FALSE, nullptr);
    KeClearEvent(&m_idle);
    m_count = 1;
}

RUXEN_END_NAMESPACE
