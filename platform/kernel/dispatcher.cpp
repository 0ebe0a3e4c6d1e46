// Waits on dispatcher objects, the wake-up of waiters, and the time queries.
//
// A waiting thread puts one wait block per object into the objects' wait lists and sleeps at
// its thread object's gate, without the dispatcher lock. The thread that makes an object
// signalled walks its wait list, satisfies each waiter that the object's state lets go (taking
// a synchronisation object's signal, a semaphore's unit or a mutex's ownership on its behalf),
// unlinks that waiter's blocks from every object and opens its gate. The woken thread needs no
// lock to return, so it does not queue behind its waker for the dispatcher lock. A time-out
// ends the wait when the machine clock passes the deadline; the thread then unlinks its blocks
// itself, under the lock.

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_object.h"
#include "platform/kernel/wait_helper.h"

#include <atomic>
#include <pthread.h>
#include <thread>

namespace vsp {

namespace {

constexpr ULONG kMaximumWaitObjects = 64;
// Objects a thread may wait on without a wait-block array of the caller's.
constexpr ULONG kThreadWaitObjects = 3;
// 100-ns units per tick of KeQueryTickCount (15.625 ms, the platform's usual tick).
constexpr ULONG kTimeIncrement = 156250;

struct Waiter;

// One object of one wait. Lives on the waiting thread's stack; linked into the object's wait
// list only while the wait is unsatisfied (dispatcher lock).
struct WaitBlock {
    LIST_ENTRY WaitListEntry;
    DISPATCHER_HEADER* Object;
    Waiter* Owner;
    ULONG Index;
};

// One waiting thread, on its stack. Status, NextToWake and then Satisfied are written by the
// thread that satisfies the wait, under the dispatcher lock. Once Satisfied is set the waiter
// may return at any moment and end the life of its objects (an event on its stack), so the
// waker sets it only after its last look at the objects and touches nothing of the wait but
// the thread object's gate after that.
struct Waiter {
    KTHREAD* Thread = nullptr;
    WAIT_TYPE Type = WaitAny;
    ULONG Count = 0;
    WaitBlock* Blocks = nullptr;
    Waiter* NextToWake = nullptr; // the waker's list of satisfied waiters not yet released
    std::atomic<bool> Satisfied{false};
    NTSTATUS Status = STATUS_TIMEOUT;
};

bool IsKnownType(const DISPATCHER_HEADER* header) {
    switch (header->Type) {
    case EventNotificationObject:
    case EventSynchronizationObject:
    case MutantObject:
    case SemaphoreObject:
    case ThreadObject:
    case TimerNotificationObject:
    case TimerSynchronizationObject:
        return true;
    default:
        return false;
    }
}

bool IsSignalledFor(const DISPATCHER_HEADER* object, const KTHREAD* thread) {
    if (object->Type == MutantObject) {
        const auto* mutant = reinterpret_cast<const KMUTANT*>(object);
        return object->SignalState > 0 || mutant->OwnerThread == thread;
    }
    return object->SignalState > 0;
}

// Takes what a satisfied wait takes from the object, on behalf of thread.
void Consume(DISPATCHER_HEADER* object, KTHREAD* thread) {
    switch (object->Type) {
    case EventSynchronizationObject:
    case TimerSynchronizationObject:
        object->SignalState = 0;
        break;
    case SemaphoreObject:
        object->SignalState--;
        break;
    case MutantObject: {
        auto* mutant = reinterpret_cast<KMUTANT*>(object);
        if (object->SignalState == 1) {
            mutant->OwnerThread = thread;
            InsertTailList(&thread->MutantListHead, &mutant->MutantListEntry);
        }
        object->SignalState--;
        break;
    }
    default: // notification events and timers, threads: the state stays
        break;
    }
}

bool AllSignalled(const Waiter& waiter) {
    for (ULONG i = 0; i < waiter.Count; ++i)
        if (!IsSignalledFor(waiter.Blocks[i].Object, waiter.Thread))
            return false;
    return true;
}

void UnlinkBlocks(Waiter& waiter) {
    for (ULONG i = 0; i < waiter.Count; ++i)
        RemoveEntryList(&waiter.Blocks[i].WaitListEntry);
}

// Takes the waiter out of every wait list and puts it on `toWake`; ReleaseWaiters lets it go.
void Satisfy(Waiter& waiter, NTSTATUS status, Waiter** toWake) {
    UnlinkBlocks(waiter);
    waiter.Status = status;
    waiter.NextToWake = *toWake;
    *toWake = &waiter;
}

void ReleaseWaiters(Waiter* toWake) {
    while (toWake != nullptr) {
        Waiter* next = toWake->NextToWake;
        KTHREAD* thread = toWake->Thread;
        toWake->Satisfied.store(true, std::memory_order_release);
        thread->WaitGate.Open();
        toWake = next;
    }
}

// Tries to satisfy the wait from the objects' present state; the caller holds the lock.
bool TrySatisfyNow(Waiter& waiter, DISPATCHER_HEADER* const* objects) {
    if (waiter.Type == WaitAny) {
        for (ULONG i = 0; i < waiter.Count; ++i) {
            if (IsSignalledFor(objects[i], waiter.Thread)) {
                Consume(objects[i], waiter.Thread);
                waiter.Status = STATUS_WAIT_0 + static_cast<NTSTATUS>(i);
                return true;
            }
        }
        return false;
    }
    for (ULONG i = 0; i < waiter.Count; ++i)
        if (!IsSignalledFor(objects[i], waiter.Thread))
            return false;
    for (ULONG i = 0; i < waiter.Count; ++i)
        Consume(objects[i], waiter.Thread);
    waiter.Status = STATUS_WAIT_0;
    return true;
}

NTSTATUS WaitForObjects(ULONG count, DISPATCHER_HEADER* const* objects, WAIT_TYPE waitType,
                        const LARGE_INTEGER* timeout) {
    bool poll = timeout != nullptr && timeout->QuadPart == 0;
    VSP_KERNEL_ASSERT(poll || KeGetCurrentIrql() < DISPATCH_LEVEL,
                      "wait with a time-out at DISPATCH_LEVEL");
    KTHREAD* self = KeGetCurrentThread();
    RealDeadline deadline = poll ? RealDeadline() : RealDeadlineOf(timeout);

    WaitBlock blocks[kMaximumWaitObjects];
    Waiter waiter;
    waiter.Thread = self;
    waiter.Type = waitType;
    waiter.Count = count;
    waiter.Blocks = blocks;

    std::unique_lock<std::mutex> lock(DispatcherLock());
    if (count > 0 && TrySatisfyNow(waiter, objects))
        return waiter.Status;
    if (poll)
        return STATUS_TIMEOUT;
    for (ULONG i = 0; i < count; ++i) {
        blocks[i].Object = objects[i];
        blocks[i].Owner = &waiter;
        blocks[i].Index = i;
        InsertTailList(&objects[i]->WaitListHead, &blocks[i].WaitListEntry);
    }
    lock.unlock();
    // A pass of the gate may be left over from an earlier wait: the flag decides.
    while (!waiter.Satisfied.load(std::memory_order_acquire)) {
        if (!PassOwnGate(self->WaitGate, deadline)) {
            lock.lock();
            if (waiter.Satisfied.load(std::memory_order_relaxed))
                return waiter.Status;
            UnlinkBlocks(waiter);
            return STATUS_TIMEOUT;
        }
    }
    return waiter.Status;
}

} // namespace

std::mutex& DispatcherLock() {
    // Never destroyed: thread objects of foreign threads are signalled from thread-exit
    // handlers, which may run during process exit.
    // Every signal and wait of every thread passes this lock, each for a short span, so under
    // load a contender that spins briefly usually gets it before sleeping would have paid off;
    // the adaptive kind of the host's mutex does that and keeps std::mutex's interface.
    static std::mutex* lock = [] {
        auto* mutex = new std::mutex;
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(mutex->native_handle(), &attributes);
        pthread_mutexattr_destroy(&attributes);
        return mutex;
    }();
    return *lock;
}

void InitializeDispatcherHeader(DISPATCHER_HEADER* header, DispatcherObjectType type,
                                LONG signalState) {
    header->Type = type;
    header->Absolute = 0;
    header->Size = 0;
    header->Inserted = 0;
    header->SignalState = signalState;
    InitializeListHead(&header->WaitListHead);
}

void WakeWaitersLocked(DISPATCHER_HEADER* object) {
    // Each satisfied waiter leaves the list (and may have had more than one block in it), so
    // the walk starts again from the head after each one.
    Waiter* toWake = nullptr;
    bool progressed = true;
    while (progressed) {
        progressed = false;
        for (LIST_ENTRY* entry = object->WaitListHead.Flink; entry != &object->WaitListHead;
             entry = entry->Flink) {
            WaitBlock* block = CONTAINING_RECORD(entry, WaitBlock, WaitListEntry);
            Waiter& waiter = *block->Owner;
            if (waiter.Type == WaitAny) {
                if (!IsSignalledFor(object, waiter.Thread))
                    continue;
                Consume(object, waiter.Thread);
                Satisfy(waiter, STATUS_WAIT_0 + static_cast<NTSTATUS>(block->Index), &toWake);
            } else {
                if (!AllSignalled(waiter))
                    continue;
                for (ULONG i = 0; i < waiter.Count; ++i)
                    Consume(waiter.Blocks[i].Object, waiter.Thread);
                Satisfy(waiter, STATUS_WAIT_0, &toWake);
            }
            progressed = true;
            break;
        }
    }
    ReleaseWaiters(toWake);
}

RealDeadline RealDeadlineOf(const LARGE_INTEGER* timeout) {
    if (timeout == nullptr)
        return std::nullopt;
    Clock& clock = Kernel::Get().GetClock();
    return clock.RealDeadline(clock.DeadlineOf(*timeout));
}

} // namespace vsp

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, LARGE_INTEGER* timeout) {
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    VSP_KERNEL_ASSERT(header != nullptr && vsp::IsKnownType(header),
                      "KeWaitForSingleObject on something that is not a dispatcher object");
    return vsp::WaitForObjects(1, &header, WaitAny, timeout);
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType,
                                  KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                  LARGE_INTEGER* timeout, PVOID waitBlockArray) {
    VSP_KERNEL_ASSERT(count >= 1 && count <= vsp::kMaximumWaitObjects,
                      "KeWaitForMultipleObjects with a count outside 1..64");
    VSP_KERNEL_ASSERT(count <= vsp::kThreadWaitObjects || waitBlockArray != nullptr,
                      "KeWaitForMultipleObjects on more than 3 objects without a wait-block "
                      "array");
    VSP_KERNEL_ASSERT(waitType == WaitAny || waitType == WaitAll,
                      "KeWaitForMultipleObjects with an unknown wait type");
    DISPATCHER_HEADER* headers[vsp::kMaximumWaitObjects];
    for (ULONG i = 0; i < count; ++i) {
        headers[i] = static_cast<DISPATCHER_HEADER*>(objects[i]);
        VSP_KERNEL_ASSERT(headers[i] != nullptr && vsp::IsKnownType(headers[i]),
                          "KeWaitForMultipleObjects on something that is not a dispatcher "
                          "object");
        // A WaitAll would take a semaphore's unit or an auto-reset signal twice.
        if (waitType == WaitAll)
            for (ULONG j = 0; j < i; ++j)
                VSP_KERNEL_ASSERT(headers[j] != headers[i],
                                  "the same object twice in a WaitAll wait");
    }
    return vsp::WaitForObjects(count, headers, waitType, timeout);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, LARGE_INTEGER* interval) {
    VSP_KERNEL_ASSERT(interval != nullptr, "KeDelayExecutionThread without an interval");
    if (interval->QuadPart == 0)
        std::this_thread::yield(); // a zero delay gives up the processor, as on the platform
    else
        vsp::WaitForObjects(0, nullptr, WaitAny, interval);
    return STATUS_SUCCESS;
}

void KeQuerySystemTime(LARGE_INTEGER* currentTime) {
    vsp::Clock& clock = vsp::Kernel::Get().GetClock();
    currentTime->QuadPart = clock.SystemTimeAt(clock.Now());
}

void KeQueryTickCount(LARGE_INTEGER* tickCount) {
    tickCount->QuadPart = vsp::Kernel::Get().GetClock().Now() / vsp::kTimeIncrement;
}

ULONG KeQueryTimeIncrement() {
    return vsp::kTimeIncrement;
}

ULONGLONG KeQueryInterruptTime() {
    return static_cast<ULONGLONG>(vsp::Kernel::Get().GetClock().Now());
}
