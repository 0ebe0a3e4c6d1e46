/*
 * Serves COM ports that VCOMM knows as kernel objects of g_commType: each handle reaches a
 * CommFile that holds the open port, three notification events and the state that its lock guards.
 * TryOpen registers OnNotify with the port, so the port's notifications set those events. DoRead,
 * DoWrite and DoWaitEvent all loop the same way: clear their event, call the port function, check
 * their abort counter and deadline, then wait on the event. Run executes such a loop in the
 * caller's thread, or on a thread recorded in operations that reports through the OVERLAPPED.
 * Closing the last handle aborts every loop, joins the threads, then closes the port.
 */
#include "platform/win32/comm9x.h"

#include "platform/base/text.h"
#include "platform/base/time_units.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/ntddk.h"
#include "platform/kernel/object_manager.h"
#include "platform/vmm/vcomm_ports.h"
#include "platform/vmm/vmm.h"
#include "platform/win32/error.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace vsp::comm9x {

namespace {

// The all-ones DWORD that COMMTIMEOUTS uses in its special combinations.
constexpr DWORD kMaxTimeout = 0xFFFFFFFF;
// A deadline of this value makes WaitUntil wait without limit; DeadlineAfter clamps its interval
// so that the deadlines it computes stay below it.
constexpr std::int64_t kNoDeadline = INT64_MAX;
// Events the layer itself follows on every port: arrivals and the emptied transmit queue.
constexpr ULONG kLayerEvents = EV_RXCHAR | EV_TXEMPTY;

// An overlapped call running on a thread of the handle's.
struct Operation {
    // Set as the thread's last step, so Run can join and drop a finished operation without a long
    // block.
    std::thread thread;
    std::atomic<bool> finished = false;
};

// Which pending calls an abort ends.
enum AbortKind : unsigned { kAbortRead = 1, kAbortWrite = 2, kAbortWait = 4 };

// The object behind a handle: the object manager calls CloseCommFile when its last handle goes and
// DeleteCommFile when its last reference goes.
struct CommFile {
    std::shared_ptr<vmm::CommPort> port;
    // Taken from FILE_FLAG_OVERLAPPED at open; it selects which of Run's paths a call takes.
    bool overlapped = false;
    // Set by the port's notifications (and by aborts); a waiter clears one before it looks at
    // the port, so a notification that comes in between is never missed.
    KEVENT received;
    // Set by transmit notifications and by EV_TXEMPTY or EV_TXCHAR; a blocked write waits on it
    // for room in the transmit queue.
    KEVENT transmitted;
    // Set by every CN_EVENT notification whatever its bits, so a waiter may wake for an event
    // outside its mask and has to poll again.
    KEVENT events;

    std::mutex lock; // guards the fields below
    // DoRead and DoWrite copy these once at their start, so a change made by SetTimeouts does not
    // reach a call that is already running.
    COMMTIMEOUTS timeouts{};
    // The application's mask alone, without kLayerEvents, so GetMask returns exactly what SetMask
    // was given.
    ULONG mask = 0;
    // Abort counters only ever grow: a pending call records the value when it starts and ends once
    // the value differs.
    unsigned readAborts = 0;
    unsigned writeAborts = 0;
    unsigned waitAborts = 0;
    // Bumped by SetMask; a pending wait that sees it change ends with success and no events.
    unsigned waitMaskChanges = 0;
    // Threads that Run starts for overlapped calls; Run joins and removes the finished ones, and
    // CloseCommFile joins the rest.
    std::list<Operation> operations;
};

// The counters change under the lock before any event is set, so a loop woken by the events always
// sees its new counter. Setting all three events is harmless to loops that were not aborted: they
// only poll once more.
void Abort(CommFile& file, unsigned kinds) {
    {
        std::lock_guard guard(file.lock);
        if (kinds & kAbortRead)
            ++file.readAborts;
        if (kinds & kAbortWrite)
            ++file.writeAborts;
        if (kinds & kAbortWait)
            ++file.waitAborts;
    }
    KeSetEvent(&file.received, IO_NO_INCREMENT, FALSE);
    KeSetEvent(&file.transmitted, IO_NO_INCREMENT, FALSE);
    KeSetEvent(&file.events, IO_NO_INCREMENT, FALSE);
}

// Runs only for the last handle. The list is swapped out under the lock and joined outside it,
// because the threads take the same lock in Aborted and would block forever on a join made while
// holding it. The port is closed after every join, so no thread can still be calling it.
void CloseCommFile(PVOID object, ULONG remainingHandles) {
    if (remainingHandles != 0)
        return;
    auto* file = static_cast<CommFile*>(object);
    Abort(*file, kAbortRead | kAbortWrite | kAbortWait);
    std::list<Operation> operations;
    {
        std::lock_guard guard(file->lock);
        operations.swap(file->operations);
    }
    for (Operation& operation : operations)
        operation.thread.join();
    file->port->Close();
}

void DeleteCommFile(PVOID object) {
    delete static_cast<CommFile*>(object);
}

// FileRef resolves a handle only when its object has this type, so handles of any other type fail
// with ERROR_INVALID_HANDLE.
OBJECT_TYPE g_commType = {"CommPort", CloseCommFile, DeleteCommFile};

// referenceData is the CommFile pointer that TryOpen registered. The callback only sets events;
// the woken loops read the port themselves.
void OnNotify(PortData*, ULONG_PTR referenceData, ULONG kind, ULONG events) {
    auto* file = reinterpret_cast<CommFile*>(referenceData);
    if (kind == CN_RECEIVE || (kind == CN_EVENT && (events & EV_RXCHAR) != 0))
        KeSetEvent(&file->received, IO_NO_INCREMENT, FALSE);
    if (kind == CN_TRANSMIT || (kind == CN_EVENT && (events & (EV_TXEMPTY | EV_TXCHAR)) != 0))
        KeSetEvent(&file->transmitted, IO_NO_INCREMENT, FALSE);
    if (kind == CN_EVENT)
        KeSetEvent(&file->events, IO_NO_INCREMENT, FALSE);
}

// The handle's file, referenced for the caller.
class FileRef {
public:
    // ReferenceByHandle fails for a handle of another type, leaving m_file null and the object
    // false.
    explicit FileRef(HANDLE handle) {
        PVOID object = nullptr;
        if (NT_SUCCESS(Kernel::Get().Objects().ReferenceByHandle(handle, &g_commType, &object)))
            m_file = static_cast<CommFile*>(object);
    }
    // The reference held for the duration of a call keeps the CommFile alive even if another
    // thread closes the handle meanwhile.
    ~FileRef() {
        if (m_file != nullptr)
            Kernel::Get().Objects().Dereference(m_file);
    }
    FileRef(const FileRef&) = delete;
    FileRef& operator=(const FileRef&) = delete;
    CommFile* operator->() const { return m_file; }
    CommFile& operator*() const { return *m_file; }
    explicit operator bool() const { return m_file != nullptr; }

private:
    CommFile* m_file = nullptr;
};

// Maps three VCOMM error codes; any other value, 0 included, becomes ERROR_GEN_FAILURE.
DWORD Win32ErrorOf(LONG vcommError) {
    switch (vcommError) {
    case IE_INVALIDPARAM:
        return ERROR_INVALID_PARAMETER;
    case IE_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case IE_OPEN:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// One port function; FALSE with the last error set when it fails.
BOOL CallPort(CommFile& file, const std::function<BOOL(PortData*, const PortFunctions&)>& call) {
    LONG error = 0;
    if (file.port->Call(call, &error))
        return TRUE;
    return FailWithError(Win32ErrorOf(error));
}

std::int64_t Now() {
    return Kernel::Get().GetClock().Now();
}

// The interval is clamped so that the multiplication cannot overflow and the sum still leaves room
// for Now(); for example, 300 ms gives Now() plus 300 times kHundredNanosecondsPerMillisecond.
std::int64_t DeadlineAfter(std::uint64_t milliseconds) {
    return Now() + static_cast<std::int64_t>(std::min<std::uint64_t>(
                       milliseconds, INT64_MAX / kHundredNanosecondsPerMillisecond / 2)) *
                       kHundredNanosecondsPerMillisecond;
}

// Waits for `event` until the machine time `deadline` (kNoDeadline: without limit).
void WaitUntil(KEVENT* event, std::int64_t deadline) {
    if (deadline == kNoDeadline) {
        KeWaitForSingleObject(event, UserRequest, UserMode, FALSE, nullptr);
        return;
    }
    LARGE_INTEGER timeout;
    // A negative timeout is relative in the kernel wait convention; the floor of 1 keeps a
    // deadline that has already passed a relative, immediate wait.
    timeout.QuadPart = -std::max<std::int64_t>(deadline - Now(), 1);
    KeWaitForSingleObject(event, UserRequest, UserMode, FALSE, &timeout);
}

// The member pointer lets one helper compare any of the four counters against the mark that a call
// took at its start.
bool Aborted(CommFile& file, unsigned CommFile::*counter, unsigned mark) {
    std::lock_guard guard(file.lock);
    return file.*counter != mark;
}

// A read under the handle's time-outs, as the platform applies them to serial ports.
NTSTATUS DoRead(CommFile& file, UCHAR* buffer, ULONG length, ULONG& got) {
    COMMTIMEOUTS timeouts;
    unsigned mark = 0;
    {
        std::lock_guard guard(file.lock);
        timeouts = file.timeouts;
        mark = file.readAborts;
    }
    // With interval MAX, multiplier 0 and constant 0, the read returns whatever is already there
    // (atOnce). With interval and multiplier MAX and a constant strictly between 0 and MAX, it
    // returns once any byte arrives, or after the constant (anyByte). Example: interval 50,
    // multiplier 10, constant 100 and length 20 give a total limit of 10*20+100 = 300 ms,
    // shortened to 50 ms after each arrival once a byte is in. All zeros set no limit at all, and
    // the read waits until the buffer is full.
    const DWORD interval = timeouts.ReadIntervalTimeout;
    const DWORD multiplier = timeouts.ReadTotalTimeoutMultiplier;
    const DWORD constant = timeouts.ReadTotalTimeoutConstant;
    bool atOnce = interval == kMaxTimeout && multiplier == 0 && constant == 0;
    bool anyByte = interval == kMaxTimeout && multiplier == kMaxTimeout &&
                   constant != kMaxTimeout && constant != 0;
    bool total = interval == kMaxTimeout
                     ? (multiplier != kMaxTimeout && constant != kMaxTimeout && !atOnce)
                     : (multiplier != 0 || constant != 0);
    bool intervalTiming = interval != 0 && interval != kMaxTimeout;
    std::int64_t totalDeadline = kNoDeadline;
    // The product is computed in 64 bits, so MAX times a large length cannot wrap.
    if (total)
        totalDeadline = DeadlineAfter(std::uint64_t{multiplier} * length + constant);
    else if (anyByte)
        totalDeadline = DeadlineAfter(constant);

    got = 0;
    std::int64_t lastArrival = 0;
    for (;;) {
        // Clearing before the port read means a notification arriving after the read leaves the
        // event set, and WaitUntil returns at once instead of missing it.
        KeClearEvent(&file.received);
        ULONG taken = 0;
        LONG error = 0;
        if (!file.port->Call(
                [&](PortData* data, const PortFunctions& functions) {
                    return functions.pPortRead(data, reinterpret_cast<char*>(buffer) + got,
                                               length - got, &taken);
                },
                &error))
            return STATUS_UNSUCCESSFUL;
        if (taken != 0) {
            got += taken;
            lastArrival = Now();
        }
        // Completion is checked before aborts, so a read that filled its buffer is reported even
        // when an abort raced with it.
        if (got == length || atOnce || (anyByte && got != 0))
            return STATUS_SUCCESS;
        if (Aborted(file, &CommFile::readAborts, mark))
            return STATUS_CANCELLED;
        std::int64_t deadline = totalDeadline;
        if (intervalTiming && got != 0)
            deadline = std::min(deadline, lastArrival + std::int64_t{interval} *
                                                            kHundredNanosecondsPerMillisecond);
        // STATUS_TIMEOUT is a success status, so Finish returns TRUE with got holding the bytes
        // read so far.
        if (deadline != kNoDeadline && Now() >= deadline)
            return STATUS_TIMEOUT;
        WaitUntil(&file.received, deadline);
    }
}

// A write: the bytes go into the port's transmit queue as fast as its worker empties it.
NTSTATUS DoWrite(CommFile& file, const UCHAR* data, ULONG length, ULONG& done) {
    COMMTIMEOUTS timeouts;
    unsigned mark = 0;
    {
        std::lock_guard guard(file.lock);
        timeouts = file.timeouts;
        mark = file.writeAborts;
    }
    std::int64_t deadline = kNoDeadline;
    // Both values zero means no limit. Example: multiplier 2, constant 100 and 50 bytes give 200
    // ms.
    if (timeouts.WriteTotalTimeoutMultiplier != 0 || timeouts.WriteTotalTimeoutConstant != 0)
        deadline = DeadlineAfter(std::uint64_t{timeouts.WriteTotalTimeoutMultiplier} * length +
                                 timeouts.WriteTotalTimeoutConstant);
    done = 0;
    while (done < length) {
        // Cleared before the port write for the same reason as in DoRead: space freed after the
        // write still wakes the wait below.
        KeClearEvent(&file.transmitted);
        ULONG written = 0;
        LONG error = 0;
        if (!file.port->Call(
                [&](PortData* port, const PortFunctions& functions) {
                    return functions.pPortWrite(port, reinterpret_cast<const char*>(data) + done,
                                                length - done, &written);
                },
                &error))
            return STATUS_UNSUCCESSFUL;
        done += written;
        if (done == length)
            break;
        if (Aborted(file, &CommFile::writeAborts, mark))
            return STATUS_CANCELLED;
        if (deadline != kNoDeadline && Now() >= deadline)
            return STATUS_TIMEOUT;
        WaitUntil(&file.transmitted, deadline);
    }
    return STATUS_SUCCESS;
}

NTSTATUS DoWaitEvent(CommFile& file, ULONG& events) {
    unsigned abortMark = 0;
    unsigned maskMark = 0;
    ULONG mask = 0;
    {
        std::lock_guard guard(file.lock);
        abortMark = file.waitAborts;
        maskMark = file.waitMaskChanges;
        mask = file.mask;
    }
    events = 0;
    // A wait with an empty mask fails at once rather than blocking forever.
    if (mask == 0)
        return STATUS_INVALID_PARAMETER;
    for (;;) {
        KeClearEvent(&file.events);
        ULONG recorded = 0;
        LONG error = 0;
        if (!file.port->Call(
                [&](PortData* port, const PortFunctions& functions) {
                    return functions.pPortGetEventMask(port, mask, &recorded);
                },
                &error))
            return STATUS_UNSUCCESSFUL;
        // Only bits inside the mask count; a wake-up caused by a layer event alone loops back to
        // wait again.
        if ((recorded & mask) != 0) {
            events = recorded & mask;
            return STATUS_SUCCESS;
        }
        // A new mask ends the wait with no event, as on the platform.
        if (Aborted(file, &CommFile::waitMaskChanges, maskMark))
            return STATUS_SUCCESS;
        // The mask change is checked first, so a SetMask that races with an abort ends the wait
        // with success.
        if (Aborted(file, &CommFile::waitAborts, abortMark))
            return STATUS_CANCELLED;
        WaitUntil(&file.events, kNoDeadline);
    }
}

// Internal is stored last with release order, so a reader that sees it leave STATUS_PENDING also
// sees InternalHigh.
void StoreResult(OVERLAPPED* overlapped, NTSTATUS status, ULONG information) {
    overlapped->InternalHigh = information;
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(static_cast<ULONG>(status)),
                     __ATOMIC_RELEASE);
}

BOOL Finish(NTSTATUS status, ULONG information, LPDWORD transferred) {
    if (transferred != nullptr)
        *transferred = information;
    return NT_SUCCESS(status) ? TRUE : FailWithStatus(status);
}

// Runs `call` in the caller's thread (a synchronous handle, or no OVERLAPPED) or on a thread
// of the handle's (overlapped: FALSE with ERROR_IO_PENDING until it ends).
BOOL Run(CommFile& file, LPOVERLAPPED overlapped, LPDWORD transferred,
         std::function<NTSTATUS(ULONG&)> call) {
    // A synchronous handle still fills a given OVERLAPPED and sets its event, so callers that
    // always pass one get their result either way.
    if (!file.overlapped || overlapped == nullptr) {
        ULONG information = 0;
        NTSTATUS status = call(information);
        if (overlapped != nullptr) {
            StoreResult(overlapped, status, information);
            if (overlapped->hEvent != nullptr)
                SetEvent(overlapped->hEvent);
        }
        return Finish(status, information, transferred);
    }
    // The overlapped path needs an event; its reference is released by the thread once it has set
    // the event.
    KEVENT* event = ReferenceEvent(overlapped->hEvent);
    if (event == nullptr)
        return FailWithError(ERROR_INVALID_PARAMETER);
    // The event is cleared and the status set to pending before the thread starts, so the caller
    // never sees a stale result.
    KeClearEvent(event);
    StoreResult(overlapped, STATUS_PENDING, 0);
    // The lock is held while the list is pruned and a node is added, and also while the thread is
    // assigned, so remove_if never inspects a half-built operation.
    std::lock_guard guard(file.lock);
    file.operations.remove_if([](Operation& operation) {
        if (!operation.finished.load())
            return false;
        operation.thread.join();
        return true;
    });
    Operation& operation = file.operations.emplace_back();
    // The thread captures its operation by reference; std::list keeps node addresses stable, and a
    // node is removed only after finished is set. The thread holds no reference of its own to the
    // file; CloseCommFile joins it.
    operation.thread = std::thread([call = std::move(call), overlapped, event, &operation] {
        ULONG information = 0;
        NTSTATUS status = call(information);
        StoreResult(overlapped, status, information);
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
        ObDereferenceObject(event);
        operation.finished.store(true);
    });
    if (transferred != nullptr)
        *transferred = 0;
    // The caller learns the result later through the OVERLAPPED; *transferred is 0 for now.
    return FailWithError(ERROR_IO_PENDING);
}

} // namespace

bool TryOpen(std::u16string_view devicePath, DWORD flags, HANDLE* handle) {
    vmm::Vmm* vmm = vmm::Vmm::Current();
    // devicePath.substr(4) drops the "\\.\" prefix. A false return lets the caller open the path
    // some other way, while true means this layer has handled it, successfully or not.
    if (vmm == nullptr || devicePath.size() <= 4)
        return false;
    std::string name = ToAnsi(devicePath.substr(4));
    if (!vmm->Comm().KnowsPort(name))
        return false;
    *handle = INVALID_HANDLE_VALUE;
    LONG error = 0;
    std::shared_ptr<vmm::CommPort> port = vmm->Comm().Open(name, &error);
    if (!port) {
        // Unlike Win32ErrorOf, any unlisted open error becomes ERROR_FILE_NOT_FOUND.
        SetLastError(error == IE_OPEN     ? ERROR_ACCESS_DENIED
                     : error == IE_MEMORY ? ERROR_NOT_ENOUGH_MEMORY
                                          : ERROR_FILE_NOT_FOUND);
        return true;
    }
    auto* file = new CommFile;
    file->port = port;
    file->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    // Notification events stay set until a loop clears them, so a signal is not lost when nobody
    // happens to be waiting.
    KeInitializeEvent(&file->received, NotificationEvent, FALSE);
    KeInitializeEvent(&file->transmitted, NotificationEvent, FALSE);
    KeInitializeEvent(&file->events, NotificationEvent, FALSE);
    auto reference = reinterpret_cast<ULONG_PTR>(file);
    // Registers OnNotify for events, reads and writes, and turns on kLayerEvents, so reads and
    // writes wake up even before the application sets any mask; the call's result is not checked.
    port->Call([reference](PortData* data, const PortFunctions& functions) {
        functions.pPortEnableNotification(data, OnNotify, reference);
        functions.pPortSetReadCallBack(data, 1, OnNotify, reference);
        functions.pPortSetWriteCallBack(data, 1, OnNotify, reference);
        return functions.pPortSetEventMask(data, kLayerEvents, nullptr);
    });
    ObjectManager& objects = Kernel::Get().Objects();
    objects.Insert(file, &g_commType);
    NTSTATUS created = objects.CreateHandle(file, GENERIC_READ | GENERIC_WRITE, handle);
    // The creation reference is dropped; the new handle keeps the object alive.
    objects.Dereference(file); // the handle holds its own reference
    if (!NT_SUCCESS(created)) {
        *handle = INVALID_HANDLE_VALUE;
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return true;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool IsCommHandle(HANDLE handle) {
    // False on a machine without a VMM, and for any handle not of g_commType.
    return vmm::Vmm::Current() != nullptr && static_cast<bool>(FileRef(handle));
}

namespace {

using PortCall = std::function<BOOL(PortData*, const PortFunctions&)>;

// Runs `call` on the file behind `handle`: a handle that is not a port's fails with
// ERROR_INVALID_HANDLE, and a call whose required argument is missing (`argumentsGiven`
// false) with ERROR_INVALID_PARAMETER, before anything reaches the port.
BOOL WithFile(HANDLE handle, bool argumentsGiven, const std::function<BOOL(CommFile&)>& call) {
    // The handle is checked before the arguments, so a bad handle reports ERROR_INVALID_HANDLE
    // even when arguments are also missing.
    FileRef file(handle);
    if (!file)
        return FailWithError(ERROR_INVALID_HANDLE);
    if (!argumentsGiven)
        return FailWithError(ERROR_INVALID_PARAMETER);
    return call(*file);
}

// The same for a call that is one port function.
BOOL CallOnPort(HANDLE handle, bool argumentsGiven, const PortCall& call) {
    return WithFile(handle, argumentsGiven, [&](CommFile& file) { return CallPort(file, call); });
}

} // namespace

BOOL Read(HANDLE port, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped) {
    return WithFile(port, true, [&](CommFile& file) {
        // A copied pointer rather than the reference parameter, because on an overlapped handle
        // the inner lambda runs after this lambda has returned; the buffer must stay valid until
        // then.
        CommFile* target = &file;
        return Run(file, overlapped, read, [target, buffer, length](ULONG& got) {
            return DoRead(*target, static_cast<UCHAR*>(buffer), length, got);
        });
    });
}

BOOL Write(HANDLE port, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
    return WithFile(port, true, [&](CommFile& file) {
        CommFile* target = &file;
        return Run(file, overlapped, written, [target, data, length](ULONG& done) {
            return DoWrite(*target, static_cast<const UCHAR*>(data), length, done);
        });
    });
}

BOOL Cancel(HANDLE port) {
    return WithFile(port, true, [](CommFile& file) {
        // Only calls already pending see the change; a call started afterwards records the new
        // counter value as its mark.
        Abort(file, kAbortRead | kAbortWrite | kAbortWait);
        return TRUE;
    });
}

BOOL GetState(HANDLE port, LPDCB dcb) {
    return CallOnPort(port, dcb != nullptr, [dcb](PortData* data, const PortFunctions& functions) {
        _DCB ring0{};
        return functions.pPortGetCommState(data, &ring0) &&
               _VCOMM_Map_Ring0DCB_To_Win32(&ring0, dcb);
    });
}

BOOL SetState(HANDLE port, const DCB* dcb) {
    return CallOnPort(port, dcb != nullptr, [dcb](PortData* data, const PortFunctions& functions) {
        // The current ring-0 DCB is read first, so fields that the Win32 DCB does not map keep
        // their values before all fields are written back.
        _DCB ring0{};
        return functions.pPortGetCommState(data, &ring0) &&
               _VCOMM_Map_Win32DCB_To_Ring0(dcb, &ring0) &&
               functions.pPortSetCommState(data, &ring0, fAllDcbFields);
    });
}

BOOL GetTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
    return WithFile(port, timeouts != nullptr, [timeouts](CommFile& file) {
        std::lock_guard guard(file.lock);
        *timeouts = file.timeouts;
        return TRUE;
    });
}

BOOL SetTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts) {
    return WithFile(port, timeouts != nullptr, [timeouts](CommFile& file) {
        {
            std::lock_guard guard(file.lock);
            // A read or write already running keeps the time-outs it copied at its start.
            file.timeouts = *timeouts;
        }
        // VCOMM keeps the time-outs in the port's structure too.
        COMMTIMEOUTS copy = *timeouts;
        return CallPort(file, [copy](PortData* data, const PortFunctions&) {
            data->PDCommTimeouts = copy;
            return TRUE;
        });
    });
}

BOOL GetMask(HANDLE port, LPDWORD mask) {
    return WithFile(port, mask != nullptr, [mask](CommFile& file) {
        std::lock_guard guard(file.lock);
        *mask = file.mask;
        return TRUE;
    });
}

BOOL SetMask(HANDLE port, DWORD mask) {
    return WithFile(port, true, [mask](CommFile& file) {
        {
            std::lock_guard guard(file.lock);
            file.mask = mask;
            // The bump together with the event below ends any pending WaitEvent with no events.
            // The port's mask always keeps kLayerEvents as well.
            ++file.waitMaskChanges;
        }
        KeSetEvent(&file.events, IO_NO_INCREMENT, FALSE);
        return CallPort(file, [mask](PortData* data, const PortFunctions& functions) {
            return functions.pPortSetEventMask(data, mask | kLayerEvents, nullptr);
        });
    });
}

BOOL WaitEvent(HANDLE port, LPDWORD events, LPOVERLAPPED overlapped) {
    return WithFile(port, events != nullptr, [&](CommFile& file) {
        CommFile* target = &file;
        // information is sizeof(DWORD), the size of the mask, for the OVERLAPPED. *events is
        // written even when the wait was cancelled, and is then 0.
        return Run(file, overlapped, nullptr, [target, events](ULONG& information) {
            ULONG found = 0;
            NTSTATUS status = DoWaitEvent(*target, found);
            *events = found;
            information = sizeof(DWORD);
            return status;
        });
    });
}

BOOL Escape(HANDLE port, DWORD function) {
    return CallOnPort(port, true, [function](PortData* data, const PortFunctions& functions) {
        // The function code is passed to the port unchanged, codes of its own included.
        return functions.pPortEscapeFunction(data, function, 0, nullptr);
    });
}

BOOL Purge(HANDLE port, DWORD flags) {
    return WithFile(port, true, [flags](CommFile& file) {
        // The abort flags end pending writes and reads; the clear flags purge queue 0 for transmit
        // and queue 1 for receive.
        unsigned aborts = 0;
        if (flags & PURGE_TXABORT)
            aborts |= kAbortWrite;
        if (flags & PURGE_RXABORT)
            aborts |= kAbortRead;
        if (aborts != 0)
            Abort(file, aborts);
        BOOL done = TRUE;
        // A plain pair, not a structured binding: C++20 lets a lambda capture a binding, but
        // not every compiler the project builds with does yet.
        for (std::pair<DWORD, unsigned> clear :
             {std::pair{PURGE_TXCLEAR, 0u}, std::pair{PURGE_RXCLEAR, 1u}}) {
            unsigned queue = clear.second;
            if ((flags & clear.first) != 0)
                done = CallPort(file,
                                [queue](PortData* data, const PortFunctions& functions) {
                                    return functions.pPortPurge(data, queue);
                                }) &&
                       done;
        }
        return done;
    });
}

BOOL ClearError(HANDLE port, LPDWORD errors, LPCOMSTAT status) {
    // Both outputs are optional and are written only when the port call succeeds.
    COMSTAT queues{};
    ULONG found = 0;
    if (!CallOnPort(port, true, [&](PortData* data, const PortFunctions& functions) {
            return functions.pPortClearError(data, &queues, &found);
        }))
        return FALSE;
    if (errors != nullptr)
        *errors = found;
    if (status != nullptr)
        *status = queues;
    return TRUE;
}

BOOL GetModemStatus(HANDLE port, LPDWORD status) {
    return CallOnPort(port, status != nullptr,
                      [status](PortData* data, const PortFunctions& functions) {
                          return functions.pPortGetModemStatus(data, status);
                      });
}

BOOL Setup(HANDLE port, DWORD inQueue, DWORD outQueue) {
    return CallOnPort(port, true,
                      [inQueue, outQueue](PortData* data, const PortFunctions& functions) {
                          // Only the queue sizes are given; no buffers are passed.
                          return functions.pPortSetup(data, nullptr, inQueue, nullptr, outQueue);
                      });
}

BOOL GetProperties(HANDLE port, LPCOMMPROP properties) {
    return CallOnPort(port, properties != nullptr,
                      [properties](PortData* data, const PortFunctions& functions) {
                          return functions.pPortGetProperties(data, properties);
                      });
}

BOOL TransmitChar(HANDLE port, char character) {
    return CallOnPort(port, true, [character](PortData* data, const PortFunctions& functions) {
        return functions.pPortTransmitChar(data, character);
    });
}

} // namespace vsp::comm9x
