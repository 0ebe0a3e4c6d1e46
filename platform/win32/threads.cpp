// User-mode threads: host threads whose thread objects live in the machine's object manager.
//
// The memory of a thread object has two owners: the object manager's record (released by the
// type's delete routine when the last handle and reference went) and the running thread
// (released as its very last step). So a waiter that saw the end may close the handle and shut
// the machine down at once: after signalling, the thread touches nothing of the machine.

#include "platform/win32/threads.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/win32/error.h"

#include <algorithm>
#include <atomic>
#include <limits.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace vsp {

namespace {

// The thread object: the KEVENT first, so that the object is the dispatcher object.
struct ThreadBlock {
    KEVENT ended; // notification event
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::atomic<int> owners{2};
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
};

void ReleaseOwner(ThreadBlock* block) {
    if (block->owners.fetch_sub(1) == 1)
        delete block;
}

void DeleteThread(PVOID object) {
    ReleaseOwner(static_cast<ThreadBlock*>(object));
}

OBJECT_TYPE g_threadType = {"Thread", nullptr, DeleteThread};

std::atomic<DWORD> g_nextThreadId{1};

void* RunThread(void* argument) {
    auto* block = static_cast<ThreadBlock*>(argument);
    block->exitCode = block->start(block->parameter);
    KeSetEvent(&block->ended, IO_NO_INCREMENT, FALSE);
    ReleaseOwner(block);
    return nullptr;
}

// Starts the host thread, detached; false when the host refuses one.
bool StartHostThread(ThreadBlock* block, SIZE_T stackSize) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    bool ready = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
    if (ready && stackSize != 0) {
        const SIZE_T page = static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
        SIZE_T size = std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN);
        ready = pthread_attr_setstacksize(&attributes, (size + page - 1) / page * page) == 0;
    }
    pthread_t thread;
    bool started = ready && pthread_create(&thread, &attributes, RunThread, block) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

} // namespace

KEVENT* ThreadEndEvent(PVOID object) {
    if (Kernel::Get().Objects().TypeOf(object) != &g_threadType)
        return nullptr;
    return &static_cast<ThreadBlock*>(object)->ended;
}

} // namespace vsp

using namespace vsp;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId) {
    if (startAddress == nullptr || creationFlags != 0) {
        FailWithError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* block = new (std::nothrow) ThreadBlock();
    if (block == nullptr) {
        FailWithError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    KeInitializeEvent(&block->ended, NotificationEvent, FALSE);
    block->start = startAddress;
    block->parameter = parameter;
    ObjectManager& objects = Kernel::Get().Objects();
    objects.Insert(block, &g_threadType);
    HANDLE handle = nullptr;
    objects.CreateHandle(block, GENERIC_ALL, &handle);
    ObDereferenceObject(block); // the handle holds the record now
    if (!StartHostThread(block, stackSize)) {
        ReleaseOwner(block); // the thread that never ran
        objects.CloseHandle(handle);
        FailWithError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId != nullptr)
        *threadId = g_nextThreadId.fetch_add(1);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    PVOID object = nullptr;
    if (exitCode == nullptr)
        return FailWithError(ERROR_INVALID_PARAMETER);
    if (!NT_SUCCESS(Kernel::Get().Objects().ReferenceByHandle(thread, &g_threadType, &object)))
        return FailWithError(ERROR_INVALID_HANDLE);
    *exitCode = static_cast<ThreadBlock*>(object)->exitCode.load();
    ObDereferenceObject(object);
    return TRUE;
}
