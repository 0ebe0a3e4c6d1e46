#pragma once
// Thin classes over the kernel's waitable objects: one base with a virtual wait whose time-out is
// in milliseconds (0 tests without waiting, kInfinite waits for ever), and the four kinds. They
// add no locking of their own; the kernel routines' IRQL rules hold (waits with a non-zero
// time-out below DISPATCH_LEVEL; signalling at up to DISPATCH_LEVEL). The owner makes sure that
// nobody waits on an object when it goes away.

#include "framework/object.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

// The wait time-out that never expires.
constexpr ULONG kInfinite = 0xFFFFFFFF;

// A time-out in milliseconds as the kernel's relative LARGE_INTEGER (100-ns units, negative),
// computed in 64 bits.
LARGE_INTEGER RuxenRelativeTimeout(ULONG milliseconds);

class CDispatcherSyncObject : public RuxenPoolAllocated {
public:
    CDispatcherSyncObject(const CDispatcherSyncObject&) = delete;
    CDispatcherSyncObject& operator=(const CDispatcherSyncObject&) = delete;
    virtual ~CDispatcherSyncObject();

    // KeWaitForSingleObject on the object: STATUS_SUCCESS, STATUS_TIMEOUT, or an alert or APC
    // status.
    virtual NTSTATUS Acquire(ULONG timeout = kInfinite, KWAIT_REASON reason = Executive,
                             KPROCESSOR_MODE mode = KernelMode, BOOLEAN alertable = FALSE);
    virtual void Release(BOOLEAN wait = FALSE);
    virtual LONG ReadState();

protected:
    // The derived class passes the kernel object that it embeds.
    explicit CDispatcherSyncObject(PVOID object) : m_object(object) {}

private:
    PVOID m_object;
};

class CMutex : public CDispatcherSyncObject {
public:
    explicit CMutex(LONG level = 0);
    ~CMutex() override;
    void Release(BOOLEAN wait = FALSE) override; // KeReleaseMutex
    LONG ReadState() override;                   // KeReadStateMutant
    operator KMUTANT*() { return &m_mutex; }

private:
    KMUTEX m_mutex;
};

class CEvent : public CDispatcherSyncObject {
public:
    explicit CEvent(EVENT_TYPE type = NotificationEvent, BOOLEAN signalled = FALSE);
    ~CEvent() override;
    void Release(BOOLEAN wait = FALSE) override; // sets the event
    LONG ReadState() override;
    // Each returns the state before the call.
    LONG Signal(KPRIORITY increment = IO_NO_INCREMENT, BOOLEAN wait = FALSE);
    LONG Reset();
    // Sets the event and resets it at once: waiters that are there go, the event stays clear.
    LONG Pulse(KPRIORITY increment = IO_NO_INCREMENT, BOOLEAN wait = FALSE);
    operator KEVENT*() { return &m_event; }

private:
    KEVENT m_event;
};

class CSemaphore : public CDispatcherSyncObject {
public:
    explicit CSemaphore(LONG count = 0, LONG limit = 0x7FFFFFFF);
    ~CSemaphore() override;
    void Release(BOOLEAN wait = FALSE) override; // raises the count by 1
    LONG ReadState() override;                   // the count
    // Raises the count by `adjustment`; returns the count before.
    LONG Signal(LONG adjustment = 1, KPRIORITY increment = IO_NO_INCREMENT, BOOLEAN wait = FALSE);
    // Takes the count down to 0 without waiting; returns the count it found.
    LONG Reset();
    operator KSEMAPHORE*() { return &m_semaphore; }

private:
    KSEMAPHORE m_semaphore;
};

RUXEN_END_NAMESPACE
