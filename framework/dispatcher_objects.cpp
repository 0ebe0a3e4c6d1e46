/*
 * Wraps the kernel's mutex, event and semaphore behind one base class. Each derived class
 * initialises the kernel object it embeds and hands its address to the base, so Acquire waits on
 * that object. Release and ReadState go to each type's own kernel routines. The base's own Release
 * does nothing, and its ReadState returns 0.
 */
#include "framework/dispatcher_objects.h"
#include "framework/ruxen_namespace.h"
#include "platform/base/time_units.h"

RUXEN_BEGIN_NAMESPACE

LARGE_INTEGER RuxenRelativeTimeout(ULONG milliseconds) {
    LARGE_INTEGER timeout;
    // Widened to 64 bits before negation and scaling; a negative value means relative to the
    // kernel, e.g. 250 ms gives -2,500,000 hundred-nanosecond units.
    timeout.QuadPart = -static_cast<LONGLONG>(milliseconds) * kHundredNanosecondsPerMillisecond;
    return timeout;
}

CDispatcherSyncObject::~CDispatcherSyncObject() = default;

NTSTATUS CDispatcherSyncObject::Acquire(ULONG timeout, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                                        BOOLEAN alertable) {
    // kInfinite passes no time-out, so the wait never expires; 0 becomes a zero time-out, which
    // only tests the state.
    if (timeout == kInfinite)
        return KeWaitForSingleObject(m_object, reason, mode, alertable, nullptr);
    LARGE_INTEGER relative = RuxenRelativeTimeout(timeout);
    return KeWaitForSingleObject(m_object, reason, mode, alertable, &relative);
}

void CDispatcherSyncObject::Release(BOOLEAN) {}

LONG CDispatcherSyncObject::ReadState() {
    return 0;
}

CMutex::CMutex(LONG level) : CDispatcherSyncObject(&m_mutex) {
    KeInitializeMutex(&m_mutex, static_cast<ULONG>(level));
}

CMutex::~CMutex() = default;

void CMutex::Release(BOOLEAN wait) {
    KeReleaseMutex(&m_mutex, wait);
}

LONG CMutex::ReadState() {
    return KeReadStateMutant(&m_mutex);
}

CEvent::CEvent(EVENT_TYPE type, BOOLEAN signalled) : CDispatcherSyncObject(&m_event) {
    KeInitializeEvent(&m_event, type, signalled);
}

CEvent::~CEvent() = default;

void CEvent::Release(BOOLEAN wait) {
    KeSetEvent(&m_event, IO_NO_INCREMENT, wait);
}

LONG CEvent::ReadState() {
    return KeReadStateEvent(&m_event);
}

LONG CEvent::Signal(KPRIORITY increment, BOOLEAN wait) {
    return KeSetEvent(&m_event, increment, wait);
}

LONG CEvent::Reset() {
    return KeResetEvent(&m_event);
}

LONG CEvent::Pulse(KPRIORITY, BOOLEAN) {
    LONG previous = ReadState();
    KeSetEvent(&m_event, IO_NO_INCREMENT, FALSE);
    KeResetEvent(&m_event);
    return previous;
}

CSemaphore::CSemaphore(LONG count, LONG limit) : CDispatcherSyncObject(&m_semaphore) {
    KeInitializeSemaphore(&m_semaphore, count, limit);
}

CSemaphore::~CSemaphore() = default;

void CSemaphore::Release(BOOLEAN wait) {
    KeReleaseSemaphore(&m_semaphore, IO_NO_INCREMENT, 1, wait);
}

LONG CSemaphore::ReadState() {
    return KeReadStateSemaphore(&m_semaphore);
}

LONG CSemaphore::Signal(LONG adjustment, KPRIORITY increment, BOOLEAN wait) {
    return KeReleaseSemaphore(&m_semaphore, increment, adjustment, wait);
}

LONG CSemaphore::Reset() {
    // Reads the count once and takes it with zero-time-out waits, so the loop never blocks; a take
    // that finds the count already lower returns STATUS_TIMEOUT, which is ignored.
    LONG count = ReadState();
    for (LONG i = 0; i < count; ++i)
        Acquire(0);
    return count;
}

RUXEN_END_NAMESPACE
