#pragma once
// The I/O manager's machine-wide state and its interface for platform code (the Win32 layer,
// the Plug and Play manager, the tools): driver objects made without an image, file opens by
// name, requests on files with a completion callback, the cancel spin lock, the event log.
// Drivers use io.h.

#include "platform/kernel/host_thread.h"
#include "platform/kernel/io.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vsp {

// One entry of the machine's event log (what IoWriteErrorLogEntry recorded).
struct EventLogEntry {
    std::int64_t systemTime = 0; // 100-ns units since 1601
    std::u16string source;       // the logging driver's name without "\Driver\"
    UCHAR majorFunctionCode = 0;
    NTSTATUS errorCode = 0;
    ULONG uniqueErrorValue = 0;
    NTSTATUS finalStatus = 0;
    ULONG sequenceNumber = 0;
    ULONG ioControlCode = 0;
    std::vector<std::u16string> strings;
    std::vector<UCHAR> dumpData;
};

// How a file is opened.
struct FileOpenParameters {
    ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE;
    USHORT shareAccess = 0;
    ULONG options = 0;
    // Extended attributes handed to the create request (TDI addresses travel this way).
    const void* extendedAttributes = nullptr;
    ULONG extendedAttributesLength = 0;
};

// A read, write, flush or device control that platform code sends on a file. Buffers are the
// caller's and must stay valid until onComplete has run; the I/O manager copies through
// system buffers or describes them with MDLs as the device's I/O method asks.
struct FileRequest {
    UCHAR majorFunction = IRP_MJ_READ; // READ, WRITE, FLUSH_BUFFERS, (INTERNAL_)DEVICE_CONTROL
    ULONG ioControlCode = 0;
    const void* inputBuffer = nullptr; // writes: the data
    ULONG inputLength = 0;
    void* outputBuffer = nullptr; // reads: the buffer
    ULONG outputLength = 0;
    LARGE_INTEGER byteOffset{};
    // Runs exactly once when the request is done and its results are in the caller's
    // buffers, in the completing thread (possibly at DISPATCH_LEVEL).
    std::function<void(const IO_STATUS_BLOCK&)> onComplete;
};

class IoManager {
public:
    IoManager();
    ~IoManager();
    IoManager(const IoManager&) = delete;
    IoManager& operator=(const IoManager&) = delete;
    // Runs the closes still deferred and stops the I/O manager's worker.
    void Shutdown();

    // Drivers without an image (the Plug and Play manager's root driver, tests): creates
    // "\Driver\<name>", calls `entry` with the driver object and `registryPath`; a failing
    // entry deletes the object again and returns its status.
    NTSTATUS CreateDriver(std::u16string_view name, std::u16string_view registryPath,
                          DRIVER_INITIALIZE* entry, DRIVER_OBJECT** driver);
    // Calls the driver's unload routine (when it has one), then deletes the driver object;
    // the memory goes when its devices have gone.
    void UnloadDriver(DRIVER_OBJECT* driver);

    // Opens a file object on the device a name leads to (links followed) and sends
    // IRP_MJ_CREATE to the top of its stack. The caller holds one reference; a handle to it
    // comes from the object manager. Fails with STATUS_OBJECT_NAME_NOT_FOUND (no such name),
    // STATUS_ACCESS_DENIED (an exclusive device already open), STATUS_NO_SUCH_DEVICE (the
    // device is initialising or going away), or the driver's status.
    NTSTATUS OpenFile(std::u16string_view name, const FileOpenParameters& parameters,
                      FILE_OBJECT** file);
    // Sends IRP_MJ_CLEANUP for a file whose last handle closed (IoGetDeviceObjectPointer and
    // closing a handle do it; the close request follows when the last reference goes).
    void CleanupFile(FILE_OBJECT* file);

    // Sends a request on a file to the top of its device's stack. Returns IoCallDriver's
    // status (STATUS_PENDING while it runs) with `sent` true, and onComplete runs once;
    // `sent` false (STATUS_INSUFFICIENT_RESOURCES, no callback) when memory is short.
    NTSTATUS SendFileRequest(FILE_OBJECT* file, FileRequest request, bool* sent);
    // Cancels the pending requests sent with SendFileRequest on `file`: all of them, or only
    // those the calling thread sent.
    enum class CancelScope { AllThreads, CallingThread };
    void CancelFileRequests(FILE_OBJECT* file, CancelScope scope);
    // Cancels one request built by the I/O manager while it is still pending; one that has
    // completed is not touched. False when it was not pending. `known` is the caller's lock
    // under which it learnt of the IRP, which its completion takes before the IRP is freed: it
    // is let go once the request is held, so the IRP cannot be freed (and its address reused)
    // in between, and before the cancel, whose completion may run at once.
    bool CancelRequest(IRP* irp, std::unique_lock<std::mutex> known);

    // The one machine-wide cancel spin lock.
    KSPIN_LOCK* CancelSpinLock() { return &m_cancelSpinLock; }
    // The I/O database lock: guards the device stacks (AttachedDevice, the model's attachedTo
    // and pending flags) and the drivers' device lists.
    std::mutex& DatabaseLock() { return m_databaseLock; }
    // Notified when an open under way on a device has ended, when a closed file has let go
    // of its device (its open count dropped) and when a device object was freed; wait on it
    // with the database lock.
    std::condition_variable& OpensEnded() { return m_opensEnded; }
    // Waits, at most `bound`, until every device object of `driver` was freed (the last
    // request on a deleted one has returned). False when some are still there.
    bool WaitForDevicesFreed(DRIVER_OBJECT* driver, std::chrono::milliseconds bound);
    // The next number of an autogenerated device name.
    ULONG NextAutogeneratedNumber();

    // Event log. Entries are kept in memory and appended to the state folder's event log
    // file, so that they outlive the machine like the platform's.
    void AppendEventLog(EventLogEntry entry);
    std::vector<EventLogEntry> EventLog() const;

    // Runs `work` on the I/O manager's worker thread at PASSIVE_LEVEL (closes of file objects
    // whose last reference went at raised IRQL).
    void Defer(std::function<void()> work);

    // Request records of IRPs the I/O manager built (io_request.cpp), spread over shards by
    // the IRP's address so that requests of different ports do not meet on one lock. Each
    // shard's lock guards its own records; taken by builders, completions (any thread, any
    // IRQL) and cancellers, never while calling a driver, and never two at a time.
    struct RequestRecord;
    struct RequestShard {
        std::mutex lock;
        std::unordered_map<IRP*, std::unique_ptr<RequestRecord>> requests;
    };
    static constexpr std::size_t kRequestShards = 32;
    RequestShard& RequestShardOf(const IRP* irp);

    // Tests: `hook` runs with each request the I/O manager built, on the thread that completes
    // it, once its completion routines have run and before the I/O manager reports the outcome
    // (status block, event, callback) and frees it. It runs without a lock held, so it may
    // wait there for other threads; a call that began before the hook was replaced may still
    // be running. An empty function takes the hook away.
    using BuiltRequestHook = std::function<void(IRP*)>;
    void SetBuiltRequestHook(BuiltRequestHook hook);
    void CallBuiltRequestHook(IRP* irp);

private:
    void RunWorker();
    void LoadEventLog();

    KSPIN_LOCK m_cancelSpinLock = 0;
    std::mutex m_databaseLock;
    std::condition_variable m_opensEnded;
    std::atomic<ULONG> m_nextAutogenerated{1};

    std::array<RequestShard, kRequestShards> m_requestShards;

    // Completions only look at the flag; the hook itself is copied under its lock.
    std::atomic<bool> m_hasBuiltRequestHook{false};
    std::mutex m_builtRequestHookLock;
    std::shared_ptr<const BuiltRequestHook> m_builtRequestHook;

    // Guards the event log; writers are drivers at any IRQL.
    mutable std::mutex m_eventLogLock;
    std::vector<EventLogEntry> m_eventLog;

    // The worker: Defer() queues, the worker thread runs; guarded by m_workLock.
    std::mutex m_workLock;
    std::condition_variable m_workChanged;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    bool m_busy = false;
    HostThread m_worker;
};

} // namespace vsp
