// VMM mutexes and semaphores: host objects behind pointer handles, checked by a signature so
// that a destroyed or foreign handle is a kernel assertion rather than a silent corruption.

#include "platform/kernel/gathered_work.h"
#include "platform/kernel/irql.h"
#include "platform/vmm/vmm.h"
#include "platform/vmm/vmm_services.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr std::uint32_t kMutexSignature = 0x584D4D56;     // "VMMX"
constexpr std::uint32_t kSemaphoreSignature = 0x534D4D56; // "VMMS"

struct VmmMutex {
    std::uint32_t signature = kMutexSignature;
    std::mutex lock; // guards owner and depth
    std::condition_variable released;
    std::thread::id owner;
    unsigned depth = 0;
};

struct VmmSemaphore {
    std::uint32_t signature = kSemaphoreSignature;
    std::mutex lock; // guards tokens
    std::condition_variable signalled;
    long tokens = 0;
};

VmmMutex& MutexOf(VMMHANDLE handle) {
    auto* mutex = reinterpret_cast<VmmMutex*>(handle);
    VSP_KERNEL_ASSERT(mutex != nullptr && mutex->signature == kMutexSignature,
                      "not a VMM mutex handle");
    return *mutex;
}

VmmSemaphore& SemaphoreOf(VMMHANDLE handle) {
    auto* semaphore = reinterpret_cast<VmmSemaphore*>(handle);
    VSP_KERNEL_ASSERT(semaphore != nullptr && semaphore->signature == kSemaphoreSignature,
                      "not a VMM semaphore handle");
    return *semaphore;
}

// Before the calling thread sleeps on an object whose lock `guard` holds: what it gathered
// to send goes first (platform/kernel/gathered_work.h), without the lock, as a send's completion
// may signal this very object.
void BeforeSleeping(std::unique_lock<std::mutex>& guard) {
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() < DISPATCH_LEVEL, "a VMM wait at DISPATCH_LEVEL");
    guard.unlock();
    vsp::FlushGatheredWork();
    guard.lock();
}

} // namespace

VMMHANDLE _CreateMutex(LONG, ULONG) {
    vsp::vmm::Vmm::Get().LiveMutexes().fetch_add(1);
    return reinterpret_cast<VMMHANDLE>(new VmmMutex);
}

void _DestroyMutex(VMMHANDLE handle) {
    VmmMutex& mutex = MutexOf(handle);
    VSP_KERNEL_ASSERT(mutex.depth == 0, "a VMM mutex destroyed while it is held");
    mutex.signature = 0;
    delete &mutex;
    vsp::vmm::Vmm::Get().LiveMutexes().fetch_sub(1);
}

void _EnterMutex(VMMHANDLE handle, ULONG) {
    VmmMutex& mutex = MutexOf(handle);
    std::unique_lock guard(mutex.lock);
    std::thread::id self = std::this_thread::get_id();
    if (mutex.depth != 0 && mutex.owner == self) {
        ++mutex.depth;
        return;
    }
    if (mutex.depth != 0) {
        BeforeSleeping(guard);
        mutex.released.wait(guard, [&] { return mutex.depth == 0; });
    }
    mutex.owner = self;
    mutex.depth = 1;
}

// Wake-ups are sent with the object's lock held: the woken thread may destroy the object as
// soon as it can return, which it cannot before the lock is released.
void _LeaveMutex(VMMHANDLE handle) {
    VmmMutex& mutex = MutexOf(handle);
    std::lock_guard guard(mutex.lock);
    VSP_KERNEL_ASSERT(mutex.depth != 0 && mutex.owner == std::this_thread::get_id(),
                      "a VMM mutex left by a thread that does not hold it");
    if (--mutex.depth != 0)
        return;
    mutex.owner = std::thread::id();
    mutex.released.notify_one();
}

VMMHANDLE Create_Semaphore(LONG tokenCount) {
    auto* semaphore = new VmmSemaphore;
    semaphore->tokens = tokenCount;
    vsp::vmm::Vmm::Get().LiveSemaphores().fetch_add(1);
    return reinterpret_cast<VMMHANDLE>(semaphore);
}

void Destroy_Semaphore(VMMHANDLE handle) {
    VmmSemaphore& semaphore = SemaphoreOf(handle);
    semaphore.signature = 0;
    delete &semaphore;
    vsp::vmm::Vmm::Get().LiveSemaphores().fetch_sub(1);
}

void Wait_Semaphore(VMMHANDLE handle, ULONG) {
    VmmSemaphore& semaphore = SemaphoreOf(handle);
    std::unique_lock guard(semaphore.lock);
    if (semaphore.tokens <= 0) {
        BeforeSleeping(guard);
        semaphore.signalled.wait(guard, [&] { return semaphore.tokens > 0; });
    }
    --semaphore.tokens;
}

void Signal_Semaphore(VMMHANDLE handle) {
    VmmSemaphore& semaphore = SemaphoreOf(handle);
    std::lock_guard guard(semaphore.lock);
    ++semaphore.tokens;
    semaphore.signalled.notify_one();
}

void Signal_Semaphore_No_Switch(VMMHANDLE handle) {
    Signal_Semaphore(handle);
}
