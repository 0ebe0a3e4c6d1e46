// Waits on dispatcher objects, the wake-up of waiters, and the time queries.
//
// A waiting thread puts one wait block per object into the objects' wait lists and sleeps at
// its thread object's gate, without a lock. The thread that makes an object signalled walks
// its wait list, satisfies each waiter that the object's state lets go (taking a
// synchronisation object's signal, a semaphore's unit or a mutex's ownership on its behalf),
// unlinks that waiter's blocks from every object and opens its gate. The woken thread needs no
// lock to return, so it does not queue behind its waker for a lock. A time-out ends the wait
// when the machine clock passes the deadline; the thread then unlinks its blocks itself, under
// its objects' locks.

#include "platform/kernel/address_shard.h"
#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_object.h"
#include "platform/kernel/wait_helper.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <pthread.h>
#include <thread>

namespace vsp {

namespace {

constexpr ULONG kMaximumWaitObjects = 64;
// Objects a thread may wait on without a wait-block array of the caller's.
constexpr ULONG kThreadWaitObjects = 3;
// 100-ns units per tick of KeQueryTickCount (15.625 ms, the platform's usual tick).
constexpr ULONG kTimeIncrement = 156250;

// Object locks: enough that the objects of a few hundred busy ports rarely share one, and few
// enough that a wait on many objects holds them in one word (and a thread checker's table of
// the locks a thread holds at once has room for them all).
constexpr std::size_t kObjectLockCount = 64;
static_assert(kObjectLockCount <= 64, "the locks a guard holds are bits of one word");

// Every signal and wait takes one of these for a short span, so under load a contender that
// spins briefly usually gets it before sleeping would have paid off; the adaptive kind of the
// host's mutex does that and keeps std::mutex's interface. One cache line each, so that busy
// locks do not share a line.
struct alignas(64) ObjectLockSlot {
    std::mutex lock;
    ObjectLockSlot() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(lock.native_handle(), &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
};

std::array<ObjectLockSlot, kObjectLockCount>& ObjectLocks() {
    // Never destroyed: thread objects of foreign threads are signalled from thread-exit
    // handlers, which may run during process exit.
    static auto* locks = new std::array<ObjectLockSlot, kObjectLockCount>;
    return *locks;
}

std::uint64_t LockBit(const DISPATCHER_HEADER* object) {
    return std::uint64_t{1} << AddressShard<kObjectLockCount>(object);
}

// Takes the locks of `bits` in the table's order, so that holders of several never wait on
// each other in a circle.
void LockAll(std::uint64_t bits) {
    auto& locks = ObjectLocks();
    for (std::uint64_t rest = bits; rest != 0; rest &= rest - 1)
        locks[static_cast<std::size_t>(std::countr_zero(rest))].lock.lock();
}

void UnlockAll(std::uint64_t bits) {
    auto& locks = ObjectLocks();
    for (std::uint64_t rest = bits; rest != 0; rest &= rest - 1)
        locks[static_cast<std::size_t>(std::countr_zero(rest))].lock.unlock();
}

std::uint64_t LockBitsOf(ULONG count, DISPATCHER_HEADER* const* objects) {
    std::uint64_t bits = 0;
    for (ULONG i = 0; i < count; ++i)
        bits |= LockBit(objects[i]);
    return bits;
}

struct Waiter;

// One object of one wait. Lives on the waiting thread's stack; linked into the object's wait
// list only while the wait is unsatisfied (the object's lock).
struct WaitBlock {
    LIST_ENTRY WaitListEntry;
    DISPATCHER_HEADER* Object;
    Waiter* Owner;
    ULONG Index;
};

// One waiting thread, on its stack. Status, NextToWake and then Satisfied are written by the
// thread that satisfies the wait, under the locks of the wait's objects. Once Satisfied is set
// the waiter may return at any moment and end the life of its objects (an event on its stack),
// so the waker sets it only after its last look at the objects and touches nothing of the wait
// but the thread object's gate after that.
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

    std::uint64_t locks = LockBitsOf(count, objects);
    LockAll(locks);
    if (count > 0 && TrySatisfyNow(waiter, objects)) {
        UnlockAll(locks);
        return waiter.Status;
    }
    if (poll) {
        UnlockAll(locks);
        return STATUS_TIMEOUT;
    }
    for (ULONG i = 0; i < count; ++i) {
        blocks[i].Object = objects[i];
        blocks[i].Owner = &waiter;
        blocks[i].Index = i;
        InsertTailList(&objects[i]->WaitListHead, &blocks[i].WaitListEntry);
    }
    UnlockAll(locks);
    // A pass of the gate may be left over from an earlier wait: the flag decides.
    while (!waiter.Satisfied.load(std::memory_order_acquire)) {
        if (!PassOwnGate(self->WaitGate, deadline)) {
            LockAll(locks);
            NTSTATUS status = STATUS_TIMEOUT;
            if (waiter.Satisfied.load(std::memory_order_relaxed))
                status = waiter.Status;
            else
                UnlinkBlocks(waiter);
            UnlockAll(locks);
            return status;
        }
    }
    return waiter.Status;
}

} // namespace

std::mutex& ObjectLock(const DISPATCHER_HEADER* object) {
    return ObjectLocks()[AddressShard<kObjectLockCount>(object)].lock;
}

ObjectGuard::ObjectGuard(DISPATCHER_HEADER* object) : m_object(object) {
    // The waits queued on the object may wait on other objects too; their locks are known
    // only under the object's own, and taking them may mean letting it go first (the table's
    // order), after which the queue may have changed: so until what the queue needs is held.
    std::uint64_t wanted = LockBit(object);
    for (;;) {
        LockAll(wanted);
        m_held = wanted;
        for (LIST_ENTRY* entry = object->WaitListHead.Flink; entry != &object->WaitListHead;
             entry = entry->Flink) {
            const Waiter& waiter = *CONTAINING_RECORD(entry, WaitBlock, WaitListEntry)->Owner;
            for (ULONG i = 0; i < waiter.Count; ++i)
                wanted |= LockBit(waiter.Blocks[i].Object);
        }
        if ((wanted & ~m_held) == 0)
            return;
        UnlockAll(m_held);
        m_held = 0;
    }
}

void ObjectGuard::Unlock() {
    UnlockAll(m_held);
    m_held = 0;
}

void PassAllObjectLocks() {
    for (ObjectLockSlot& slot : ObjectLocks()) {
        slot.lock.lock();
        slot.lock.unlock();
    }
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

void ObjectGuard::WakeWaiters() {
    DISPATCHER_HEADER* object = m_object;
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
