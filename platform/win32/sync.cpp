/*
 * Provides user-mode events and waits on top of the kernel dispatcher. Events are pool blocks
 * registered with the object manager under g_eventType and, when named, under \BaseNamedObjects in
 * the namespace, and live until DeleteEvent runs. SetEvent, ResetEvent and the waits turn a handle
 * into a referenced dispatcher object, act on it with the Ke routines and then drop the reference.
 * Waits turn milliseconds into relative kernel timeouts and kernel wait statuses back into WAIT_
 * codes.
 */
#include "platform/win32/sync.h"

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/io.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/error.h"
#include "platform/win32/named_objects.h"
#include "platform/win32/threads.h"

#include <new>
#include <string>

namespace vsp {

namespace {

// Allocation and both frees of event blocks use this tag.
constexpr ULONG kEventTag = MakePoolTag('E', 'v', 'e', 'n');
constexpr std::u16string_view kNamedObjects = u"\\BaseNamedObjects";

// An event of user mode: the KEVENT first, so the object is the dispatcher object.
struct EventBlock {
    // At offset zero, a pointer to the event is also a pointer to the block, which is why SetEvent
    // and ResetEvent can pass the KEVENT pointer to ObDereferenceObject.
    KEVENT event;
    std::u16string name; // full namespace name, empty for an unnamed event
};

// Removes the name first, then runs the destructor for the block built in place, then frees its
// pool memory.
void DeleteEvent(PVOID object) {
    auto* block = static_cast<EventBlock*>(object);
    if (!block->name.empty())
        Kernel::Get().Namespace().RemoveObject(block->name);
    block->~EventBlock();
    ExFreePoolWithTag(block, kEventTag);
}

// Event objects are recognized by comparing their type against this object's address.
OBJECT_TYPE g_eventType = {"Event", nullptr, DeleteEvent};

// Named events are found and created under one lock, so two creators of a name share one
// event.
std::mutex g_namedEventLock;

// Gives a handle, or null with the last error set. With a name, the lock is held from lookup to
// insertion; an existing event of that name yields a new handle and ERROR_ALREADY_EXISTS, and
// manualReset and initialState are then ignored.
HANDLE CreateEventObject(BOOL manualReset, BOOL initialState, const std::u16string& name) {
    Kernel& kernel = Kernel::Get();
    std::unique_lock<std::mutex> guard(g_namedEventLock, std::defer_lock);
    std::u16string fullName;
    if (!name.empty()) {
        // A name is a single component under \BaseNamedObjects; a backslash fails with
        // ERROR_INVALID_NAME.
        if (name.find(u'\\') != std::u16string::npos) {
            FailWithError(ERROR_INVALID_NAME);
            return nullptr;
        }
        guard.lock();
        // Makes sure the directory exists before any lookup or insert under it.
        kernel.Namespace().CreateDirectory(kNamedObjects);
        fullName = std::u16string(kNamedObjects) + u"\\" + name;
        ObjectNamespace::Found found;
        if (NT_SUCCESS(kernel.Namespace().Lookup(fullName, &found, true))) {
            HANDLE handle = nullptr;
            // A name held by another object type fails rather than opening that object.
            if (kernel.Objects().TypeOf(found.object) != &g_eventType) {
                ObDereferenceObject(found.object);
                FailWithError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            kernel.Objects().CreateHandle(found.object, GENERIC_ALL, &handle);
            ObDereferenceObject(found.object);
            SetLastError(ERROR_ALREADY_EXISTS);
            return handle;
        }
    }
    auto* block = static_cast<EventBlock*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(EventBlock), kEventTag));
    if (block == nullptr) {
        FailWithError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Pool memory is raw, so the block is constructed in place, and each free path runs the
    // destructor first.
    new (block) EventBlock();
    KeInitializeEvent(&block->event, manualReset ? NotificationEvent : SynchronizationEvent,
                      initialState ? TRUE : FALSE);
    if (!fullName.empty()) {
        NTSTATUS status = kernel.Namespace().InsertObject(fullName, block);
        if (!NT_SUCCESS(status)) {
            block->~EventBlock();
            ExFreePoolWithTag(block, kEventTag);
            FailWithStatus(status);
            return nullptr;
        }
        // The name is recorded only after insertion succeeds, so DeleteEvent removes only names
        // that were inserted.
        block->name = fullName;
    }
    kernel.Objects().Insert(block, &g_eventType);
    HANDLE handle = nullptr;
    kernel.Objects().CreateHandle(block, GENERIC_ALL, &handle);
    // Drops the creation reference, leaving the handle to keep the event alive.
    ObDereferenceObject(block);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// Kernel timeouts are negative for relative times and count 100-ns units: 1500 ms gives
// -15,000,000.
LARGE_INTEGER TimeoutOf(DWORD milliseconds) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
    return timeout;
}

// Statuses from STATUS_WAIT_0 below count give WAIT_OBJECT_0 plus the index (status 2 with count 3
// gives WAIT_OBJECT_0 + 2); abandoned statuses map the same way from STATUS_ABANDONED; any other
// status fails and becomes the last error.
DWORD WaitResult(NTSTATUS status, DWORD count) {
    if (status >= STATUS_WAIT_0 && static_cast<DWORD>(status) < count)
        return WAIT_OBJECT_0 + static_cast<DWORD>(status);
    if (status >= STATUS_ABANDONED && static_cast<DWORD>(status) < STATUS_ABANDONED + count)
        return WAIT_ABANDONED + static_cast<DWORD>(status - STATUS_ABANDONED);
    if (status == STATUS_TIMEOUT)
        return WAIT_TIMEOUT;
    FailWithStatus(status);
    return WAIT_FAILED;
}

} // namespace

// Stores the referenced object in *object, which the caller must dereference, and returns the
// dispatcher object to wait on; the two differ for files, which wait on their Event, and for
// objects ThreadEndEvent resolves. Other types and bad handles give null with nothing left
// referenced.
PVOID ReferenceWaitableObject(HANDLE handle, PVOID* object) {
    ObjectManager& objects = Kernel::Get().Objects();
    *object = nullptr;
    if (!NT_SUCCESS(objects.ReferenceByHandle(handle, nullptr, object)))
        return nullptr;
    OBJECT_TYPE* type = objects.TypeOf(*object);
    if (type == &g_eventType || type == *PsThreadType)
        return *object;
    if (type == *IoFileObjectType)
        return &static_cast<FILE_OBJECT*>(*object)->Event;
    if (KEVENT* ended = ThreadEndEvent(*object))
        return ended;
    ObDereferenceObject(*object);
    *object = nullptr;
    return nullptr;
}

// Fails for non-event handles; the returned pointer is also the block's address, and the caller
// dereferences it.
KEVENT* ReferenceEvent(HANDLE handle) {
    PVOID object = nullptr;
    if (!NT_SUCCESS(Kernel::Get().Objects().ReferenceByHandle(handle, &g_eventType, &object)))
        return nullptr;
    return &static_cast<EventBlock*>(object)->event;
}

} // namespace vsp

using namespace vsp;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name) {
    return CreateEventObject(manualReset, initialState, name != nullptr ? FromAnsi(name) : u"");
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name) {
    return CreateEventObject(manualReset, initialState,
                             name != nullptr ? std::u16string(name) : std::u16string());
}

BOOL SetEvent(HANDLE event) {
    KEVENT* object = ReferenceEvent(event);
    if (object == nullptr)
        return FailWithError(ERROR_INVALID_HANDLE);
    KeSetEvent(object, EVENT_INCREMENT, FALSE);
    ObDereferenceObject(object);
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    KEVENT* object = ReferenceEvent(event);
    if (object == nullptr)
        return FailWithError(ERROR_INVALID_HANDLE);
    KeClearEvent(object);
    ObDereferenceObject(object);
    return TRUE;
}

// Other handles go through the multiple-object wait with a count of one.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // Named mutexes are shared between processes and wait on their own (named_objects.h).
    if (vsp::IsNamedMutex(handle))
        return vsp::WaitForNamedMutex(handle, milliseconds);
    return WaitForMultipleObjects(1, &handle, TRUE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        FailWithError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // objects holds the references to release; waitables holds the dispatcher objects passed to
    // the kernel.
    PVOID objects[MAXIMUM_WAIT_OBJECTS];
    PVOID waitables[MAXIMUM_WAIT_OBJECTS];
    DWORD referenced = 0;
    // Stops at the first bad handle, so referenced counts only the references that must be
    // released.
    for (; referenced < count; ++referenced) {
        waitables[referenced] = ReferenceWaitableObject(handles[referenced], &objects[referenced]);
        if (waitables[referenced] == nullptr)
            break;
    }
    DWORD result = 0;
    if (referenced < count) {
        FailWithError(ERROR_INVALID_HANDLE);
        result = WAIT_FAILED;
    }
    // The platform refuses one object twice in a wait for all of them.
    for (DWORD i = 0; result != WAIT_FAILED && waitAll && i < count; ++i)
        for (DWORD j = 0; j < i && result != WAIT_FAILED; ++j)
            if (waitables[i] == waitables[j]) {
                FailWithError(ERROR_INVALID_PARAMETER);
                result = WAIT_FAILED;
            }
    // The kernel wait runs only when every handle resolved and, for a wait-all, no dispatcher
    // object repeats.
    if (result != WAIT_FAILED) {
        // Room for the wait blocks the kernel asks for beyond three objects.
        ULONG_PTR waitBlocks[MAXIMUM_WAIT_OBJECTS * 8];
        LARGE_INTEGER timeout = TimeoutOf(milliseconds);
        // INFINITE passes a null timeout, which means no limit.
        LARGE_INTEGER* limit = milliseconds == INFINITE ? nullptr : &timeout;
        // A single object uses KeWaitForSingleObject, where waitAll makes no difference.
        NTSTATUS status =
            count == 1 ? KeWaitForSingleObject(waitables[0], UserRequest, UserMode, FALSE, limit)
                       : KeWaitForMultipleObjects(count, waitables, waitAll ? WaitAll : WaitAny,
                                                  UserRequest, UserMode, FALSE, limit, waitBlocks);
        result = WaitResult(status, count);
    }
    // Releases exactly the references taken, on failure as well.
    for (DWORD i = 0; i < referenced; ++i)
        ObDereferenceObject(objects[i]);
    return result;
}

void Sleep(DWORD milliseconds) {
    // For ever is a day at a time.
    constexpr DWORD kDay = 24 * 60 * 60 * 1000;
    LARGE_INTEGER interval = TimeoutOf(milliseconds == INFINITE ? kDay : milliseconds);
    // The loop condition depends only on the argument, so a finite sleep delays once and INFINITE
    // never returns.
    do
        KeDelayExecutionThread(UserMode, FALSE, &interval);
    while (milliseconds == INFINITE);
}
