// System threads and thread objects.
//
// A system thread is a real host thread. Its thread object is registered with the object
// manager; the running thread holds one reference (dropped when it ends) and the creator gets
// a handle. Host threads are joined: an ended thread by the next PsCreateSystemThread or by
// the machine's shutdown, which also reports the threads that did not end in time.

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/gathered_work.h"
#include "platform/kernel/host_thread.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread_object.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <system_error>

namespace vsp {

namespace {

constexpr KPRIORITY kDefaultSystemThreadPriority = 8;
constexpr KPRIORITY kHighestPriority = 31;
// How long shutdown waits for system threads that are still ending.
constexpr auto kShutdownGrace = std::chrono::seconds(2);

// Thrown by PsTerminateSystemThread and caught at the bottom of the thread, so that the
// thread's frames unwind as they would on a return.
struct ThreadTermination {
    NTSTATUS status;
};

struct SystemThreadEntry {
    HostThread host;
    KTHREAD* thread = nullptr;
    PKSTART_ROUTINE startRoutine = nullptr;
    bool orphaned = false; // set by shutdown: the machine is gone, the thread must not touch it
    // The entry's place in `running`, by which the thread moves it to `finished` as its last
    // act on the machine.
    std::list<SystemThreadEntry>::iterator place;
};

// The process's system threads. `lock` guards both lists and every entry; the ending thread
// drops its object-manager reference under it, so shutdown's decision to orphan a thread and
// the thread's last call into the machine cannot cross. An ending thread moves its own entry
// from `running` to `finished`, so that starting a thread or reaping never walks the threads
// that still run. Never destroyed: an orphaned thread may end during process exit.
struct SystemThreadTable {
    std::mutex lock;
    std::condition_variable ended; // notified under `lock` when an entry becomes finished
    std::list<SystemThreadEntry> running;
    std::list<SystemThreadEntry> finished; // ended, not yet joined
    size_t runningOrphans = 0;             // entries of `running` that shutdown orphaned
};

SystemThreadTable& Table() {
    static auto* table = new SystemThreadTable;
    return *table;
}

std::atomic<ULONG_PTR> g_nextThreadNumber{1};
// Read on every lock and wait: the initial-exec model reaches them without a call (the library
// is loaded with its program, never later).
[[gnu::tls_model("initial-exec")]] thread_local ULONG_PTR t_threadNumber = 0;
[[gnu::tls_model("initial-exec")]] thread_local KTHREAD* t_currentThread = nullptr;

KTHREAD* NewThreadObject(bool systemThread, LONG owners) {
    auto* thread = new KTHREAD{};
    InitializeDispatcherHeader(&thread->Header, ThreadObject, 0);
    InitializeListHead(&thread->MutantListHead);
    thread->Priority = kDefaultSystemThreadPriority;
    thread->ExitStatus = STATUS_PENDING;
    thread->ThreadNumber = 0;
    thread->SystemThread = systemThread ? TRUE : FALSE;
    thread->Lifetime = owners;
    return thread;
}

// Signals the thread object: the thread has ended.
void SignalEnd(KTHREAD* thread, NTSTATUS exitStatus) {
    {
        ObjectGuard guard(&thread->Header);
        thread->ExitStatus = exitStatus;
        thread->Header.SignalState = 1;
        guard.WakeWaiters();
    }
    // Whoever satisfied one of the thread's waits opens its gate under an object's lock, and
    // the thread may have returned from that wait before the opening was over.
    PassAllObjectLocks();
}

// Thread object of a thread the kernel did not create, made on its first KeGetCurrentThread
// and signalled when the host thread ends.
struct AdoptedThread {
    KTHREAD* thread = nullptr;
    ~AdoptedThread() {
        if (thread == nullptr)
            return;
        t_currentThread = nullptr;
        SignalEnd(thread, STATUS_SUCCESS);
        ReleaseThreadObject(thread);
    }
};
thread_local AdoptedThread t_adoptedThread;

// Joins the host threads that have ended (or forgets orphans that have ended).
void ReapEndedThreads() {
    std::list<SystemThreadEntry> ended;
    {
        SystemThreadTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        ended.swap(table.finished);
    }
    for (SystemThreadEntry& entry : ended)
        if (entry.host.Joinable())
            entry.host.Join();
}

void RunSystemThread(SystemThreadEntry* entry, PVOID context) {
    KTHREAD* thread = entry->thread;
    thread->ThreadNumber = CurrentThreadNumber();
    t_currentThread = thread;
    NTSTATUS exitStatus = STATUS_SUCCESS;
    try {
        // A system thread gathers what it sends between its sleeps (gathered_work.h): a
        // port's worker sends the packets of the writes it drains together.
        GatheringScope gathering;
        entry->startRoutine(context);
    } catch (const ThreadTermination& termination) {
        exitStatus = termination.status;
    }
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL,
                      "a system thread ended above PASSIVE_LEVEL (a spin lock still held?)");
    // The list is the thread's own (dispatcher_internal.h): no lock.
    VSP_KERNEL_ASSERT(IsListEmpty(&thread->MutantListHead),
                      "a system thread ended while it owns a mutex");
    SignalEnd(thread, exitStatus);
    t_currentThread = nullptr;
    {
        SystemThreadTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        if (entry->orphaned) {
            ReleaseThreadObject(thread); // the record went with the machine's object manager
            table.runningOrphans--;
        } else {
            Kernel::Get().Objects().Dereference(thread);
        }
        table.finished.splice(table.finished.end(), table.running, entry->place);
        table.ended.notify_all();
    }
    ReleaseThreadObject(thread);
}

std::string DescribeRunning(const SystemThreadEntry& entry) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "system thread %p (start routine %p) still running at shutdown",
                  static_cast<void*>(entry.thread), reinterpret_cast<void*>(entry.startRoutine));
    return text;
}

} // namespace

ULONG_PTR CurrentThreadNumber() {
    if (t_threadNumber == 0)
        t_threadNumber = g_nextThreadNumber.fetch_add(1);
    return t_threadNumber;
}

void ReleaseThreadObject(KTHREAD* thread) {
    if (InterlockedDecrement(&thread->Lifetime) == 0)
        delete thread;
}

std::vector<std::string> StopSystemThreads() {
    SystemThreadTable& table = Table();
    std::vector<std::string> problems;
    {
        std::unique_lock<std::mutex> lock(table.lock);
        table.ended.wait_for(lock, kShutdownGrace,
                             [&] { return table.running.size() == table.runningOrphans; });
        for (SystemThreadEntry& entry : table.running) {
            if (entry.orphaned)
                continue;
            problems.push_back(DescribeRunning(entry));
            entry.orphaned = true;
            table.runningOrphans++;
            entry.host.Detach();
        }
    }
    ReapEndedThreads();
    return problems;
}

} // namespace vsp

NTSTATUS PsCreateSystemThread(HANDLE* threadHandle, ULONG desiredAccess,
                              OBJECT_ATTRIBUTES* attributes, HANDLE process, PVOID clientId,
                              PKSTART_ROUTINE startRoutine, PVOID context) {
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL,
                      "PsCreateSystemThread above PASSIVE_LEVEL");
    if (threadHandle == nullptr || startRoutine == nullptr)
        return STATUS_INVALID_PARAMETER;
    vsp::ReapEndedThreads();

    vsp::ObjectManager& objects = vsp::Kernel::Get().Objects();
    // Two owners of the memory: the object manager's record and the running thread.
    KTHREAD* thread = vsp::NewThreadObject(true, 2);
    objects.Insert(thread, *PsThreadType); // the running thread's reference
    HANDLE handle = nullptr;
    objects.CreateHandle(thread, desiredAccess, &handle);

    vsp::SystemThreadTable& table = vsp::Table();
    std::lock_guard<std::mutex> guard(table.lock);
    vsp::SystemThreadEntry& entry = table.running.emplace_back();
    entry.place = std::prev(table.running.end());
    entry.thread = thread;
    entry.startRoutine = startRoutine;
    try {
        // The thread marks its end under the table lock, so it cannot finish (and be reaped)
        // before `host` is stored.
        entry.host = vsp::HostThread(vsp::kSystemStackBytes,
                                     [&entry, context] { vsp::RunSystemThread(&entry, context); });
    } catch (const std::system_error&) {
        table.running.pop_back();
        objects.CloseHandle(handle);
        objects.Dereference(thread);      // frees the record; the delete routine drops one owner
        vsp::ReleaseThreadObject(thread); // the thread that never ran
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *threadHandle = handle;
    return STATUS_SUCCESS;
}

NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus) {
    VSP_KERNEL_ASSERT(vsp::t_currentThread != nullptr && vsp::t_currentThread->SystemThread,
                      "PsTerminateSystemThread outside a system thread");
    throw vsp::ThreadTermination{exitStatus};
}

PKTHREAD KeGetCurrentThread() {
    if (vsp::t_currentThread != nullptr)
        return vsp::t_currentThread;
    KTHREAD* thread = vsp::NewThreadObject(false, 1);
    thread->ThreadNumber = vsp::CurrentThreadNumber();
    vsp::t_adoptedThread.thread = thread;
    vsp::t_currentThread = thread;
    return thread;
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority) {
    VSP_KERNEL_ASSERT(priority >= 0 && priority <= vsp::kHighestPriority,
                      "KeSetPriorityThread with a priority outside 0..31");
    std::lock_guard<std::mutex> guard(vsp::ObjectLock(&thread->Header));
    KPRIORITY previous = thread->Priority;
    thread->Priority = priority;
    return previous;
}

KPRIORITY KeQueryPriorityThread(PKTHREAD thread) {
    std::lock_guard<std::mutex> guard(vsp::ObjectLock(&thread->Header));
    return thread->Priority;
}
