// Spin locks and fast mutexes.
//
// A spin lock's word holds 0 when free, else the owner's thread number + 1, so that taking a
// lock twice on one thread and releasing a lock that another thread holds are caught. A
// contended acquirer spins briefly, then marks the word (its top bit) and sleeps on it until
// the holder releases, so a preempted holder costs no processor time. Only a release that
// finds the mark wakes sleepers: waking goes through the C++ library's table of waiters,
// which every lock in the process shares, and touching it on each release would make all
// locks of all threads meet on a few words.
//
// A fast mutex keeps its Count as the platform does (1 free, 0 owned, -1 owned with possible
// waiters); contended acquirers sleep on Count. Owner is the owning KTHREAD, set and cleared
// by the owner only.

#include "platform/kernel/sync.h"
#include "platform/kernel/gathered_work.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/thread_object.h"

#include <atomic>

namespace {

constexpr int kSpinsBeforeSleeping = 64;
// Set in a held lock's word while an acquirer may sleep on it.
constexpr ULONG_PTR kSleepersMark = ULONG_PTR{1} << (sizeof(ULONG_PTR) * 8 - 1);

std::atomic_ref<ULONG_PTR> Word(KSPIN_LOCK* lock) {
    return std::atomic_ref<ULONG_PTR>(*lock);
}

void TakeSpinLock(KSPIN_LOCK* lock) {
    ULONG_PTR mine = vsp::CurrentThreadNumber() + 1;
    auto word = Word(lock);
    ULONG_PTR seen = word.load(std::memory_order_relaxed);
    VSP_KERNEL_ASSERT((seen & ~kSleepersMark) != mine,
                      "spin lock acquired twice by the same thread");
    bool slept = false;
    for (int spins = 0;; ++spins) {
        // Whoever takes the lock after a sleep keeps the mark: other sleepers may still wait,
        // and its release wakes them in turn.
        ULONG_PTR taken = slept ? (mine | kSleepersMark) : mine;
        seen = 0;
        if (word.compare_exchange_weak(seen, taken, std::memory_order_acquire,
                                       std::memory_order_relaxed))
            return;
        if (seen == 0 || spins < kSpinsBeforeSleeping)
            continue;
        // The mark goes on before the sleep, so that the holder's release sees it and wakes.
        if ((seen & kSleepersMark) == 0 &&
            !word.compare_exchange_weak(seen, seen | kSleepersMark, std::memory_order_relaxed,
                                        std::memory_order_relaxed))
            continue;
        word.wait(seen | kSleepersMark, std::memory_order_relaxed);
        slept = true;
    }
}

void DropSpinLock(KSPIN_LOCK* lock) {
    ULONG_PTR mine = vsp::CurrentThreadNumber() + 1;
    auto word = Word(lock);
    ULONG_PTR seen = word.load(std::memory_order_relaxed);
    VSP_KERNEL_ASSERT(seen != 0, "spin lock released but not held");
    VSP_KERNEL_ASSERT((seen & ~kSleepersMark) == mine,
                      "spin lock released by a thread that does not hold it");
    if ((word.exchange(0, std::memory_order_release) & kSleepersMark) != 0)
        word.notify_all();
}

std::atomic_ref<LONG> Count(FAST_MUTEX* mutex) {
    return std::atomic_ref<LONG>(mutex->Count);
}

// Owner is written by the owner only, but read by any thread that checks for recursion.
PVOID OwnerOf(FAST_MUTEX* mutex) {
    return std::atomic_ref<PVOID>(mutex->Owner).load(std::memory_order_relaxed);
}
void SetOwner(FAST_MUTEX* mutex, PVOID owner) {
    std::atomic_ref<PVOID>(mutex->Owner).store(owner, std::memory_order_relaxed);
}

void TakeFastMutex(FAST_MUTEX* mutex) {
    KTHREAD* self = KeGetCurrentThread();
    VSP_KERNEL_ASSERT(OwnerOf(mutex) != self, "fast mutex acquired twice by the same thread");
    auto count = Count(mutex);
    LONG expected = 1;
    if (!count.compare_exchange_strong(expected, 0, std::memory_order_acquire)) {
        // Every contended acquirer counts, concurrently.
        std::atomic_ref<ULONG>(mutex->Contention).fetch_add(1, std::memory_order_relaxed);
        // The owner may be waiting for what this thread gathered (room in a send gate): it
        // goes before this thread sleeps, as before any wait.
        vsp::FlushGatheredWork();
        // Mark the mutex contended; whoever finds it free this way owns it.
        while (count.exchange(-1, std::memory_order_acquire) != 1)
            count.wait(-1, std::memory_order_relaxed);
    }
    SetOwner(mutex, self);
}

bool TryTakeFastMutex(FAST_MUTEX* mutex) {
    LONG expected = 1;
    if (!Count(mutex).compare_exchange_strong(expected, 0, std::memory_order_acquire))
        return false;
    SetOwner(mutex, KeGetCurrentThread());
    return true;
}

void DropFastMutex(FAST_MUTEX* mutex) {
    PVOID owner = OwnerOf(mutex);
    VSP_KERNEL_ASSERT(owner != nullptr, "fast mutex released but not held");
    VSP_KERNEL_ASSERT(owner == KeGetCurrentThread(),
                      "fast mutex released by a thread that does not own it");
    SetOwner(mutex, nullptr);
    if (Count(mutex).exchange(1, std::memory_order_release) != 0)
        Count(mutex).notify_one();
}

} // namespace

void KeInitializeSpinLock(KSPIN_LOCK* lock) {
    *lock = 0;
}

KIRQL KfAcquireSpinLock(KSPIN_LOCK* lock) {
    KIRQL old = KeRaiseIrqlToDpcLevel();
    TakeSpinLock(lock);
    return old;
}

void KfReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql) {
    DropSpinLock(lock);
    KeLowerIrql(oldIrql);
}

void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql) {
    *oldIrql = KfAcquireSpinLock(lock);
}

void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql) {
    KfReleaseSpinLock(lock, oldIrql);
}

void KefAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) {
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() >= DISPATCH_LEVEL,
                      "KeAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL");
    TakeSpinLock(lock);
}

void KefReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock) {
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() >= DISPATCH_LEVEL,
                      "KeReleaseSpinLockFromDpcLevel below DISPATCH_LEVEL");
    DropSpinLock(lock);
}

void ExInitializeFastMutex(FAST_MUTEX* mutex) {
    mutex->Count = 1;
    mutex->Owner = nullptr;
    mutex->Contention = 0;
    mutex->Internal = nullptr;
    mutex->OldIrql = PASSIVE_LEVEL;
}

void ExAcquireFastMutex(FAST_MUTEX* mutex) {
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() <= APC_LEVEL, "ExAcquireFastMutex above APC_LEVEL");
    KIRQL old;
    KeRaiseIrql(APC_LEVEL, &old);
    TakeFastMutex(mutex);
    mutex->OldIrql = old;
}

BOOLEAN ExTryToAcquireFastMutex(FAST_MUTEX* mutex) {
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() <= APC_LEVEL, "ExTryToAcquireFastMutex above APC_LEVEL");
    KIRQL old;
    KeRaiseIrql(APC_LEVEL, &old);
    if (!TryTakeFastMutex(mutex)) {
        KeLowerIrql(old);
        return FALSE;
    }
    mutex->OldIrql = old;
    return TRUE;
}

void ExReleaseFastMutex(FAST_MUTEX* mutex) {
    auto old = static_cast<KIRQL>(mutex->OldIrql);
    DropFastMutex(mutex);
    KeLowerIrql(old);
}

void ExAcquireFastMutexUnsafe(FAST_MUTEX* mutex) {
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() <= APC_LEVEL, "ExAcquireFastMutexUnsafe above APC_LEVEL");
    TakeFastMutex(mutex);
}

BOOLEAN ExTryToAcquireFastMutexUnsafe(FAST_MUTEX* mutex) {
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() <= APC_LEVEL,
                      "ExTryToAcquireFastMutexUnsafe above APC_LEVEL");
    return TryTakeFastMutex(mutex) ? TRUE : FALSE;
}

void ExReleaseFastMutexUnsafe(FAST_MUTEX* mutex) {
    DropFastMutex(mutex);
}
