/*
 * Carries the Win32 read, write, flush, device-control and cancel calls to the I/O manager as file
 * requests. Disk-file handles go straight to host descriptors, and the 9x comm and VxD handles go
 * to their own layers. Each device call ends in Transfer, which references the file object, copies
 * the OVERLAPPED offset into the request, then either blocks on a SynchronousCompletion or arms
 * the OVERLAPPED and its event for a later completion. Completions publish their outcome through
 * StoreResult, which GetOverlappedResult and HasOverlappedIoCompleted read back. OpenDeviceFile
 * makes the handle, and its FO_SYNCHRONOUS_IO flag later picks Transfer's path.
 */
#include "platform/win32/file.h"

#include "platform/kernel/gathered_work.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/wait_helper.h"
#include "platform/win32/comm9x.h"
#include "platform/win32/error.h"
#include "platform/win32/sync.h"
#include "platform/win32/vxd_file.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace vsp {

namespace {

// The byte count is written first and the status last, with release order. A reader that sees
// Internal leave STATUS_PENDING through an acquire load, as HasOverlappedIoCompleted does,
// therefore also sees the matching InternalHigh.
void StoreResult(OVERLAPPED* overlapped, const IO_STATUS_BLOCK& result) {
    overlapped->InternalHigh = result.Information;
    __atomic_store_n(&overlapped->Internal,
                     static_cast<ULONG_PTR>(static_cast<ULONG>(result.Status)), __ATOMIC_RELEASE);
}

// Null both for a handle that is not open and for one whose object is not a file object, such as a
// disk-file handle; the caller owns the reference it gets and must drop it with
// ObDereferenceObject.
FILE_OBJECT* ReferenceFile(HANDLE handle) {
    PVOID object = nullptr;
    if (!NT_SUCCESS(Kernel::Get().Objects().ReferenceByHandle(handle, *IoFileObjectType, &object)))
        return nullptr;
    return static_cast<FILE_OBJECT*>(object);
}

// The end of a request that its caller waits for. Most requests complete before the call that
// sent them returns, on the caller's own thread: then the caller goes on at once, and the event
// (its lock, and a wake-up) is touched only when the caller has to sleep.
class SynchronousCompletion {
public:
    // A notification event stays signalled once set, so a Wait that reaches the kernel after the
    // signal still returns.
    SynchronousCompletion() { KeInitializeEvent(&m_done, NotificationEvent, FALSE); }
    SynchronousCompletion(const SynchronousCompletion&) = delete;
    SynchronousCompletion& operator=(const SynchronousCompletion&) = delete;

    // From the request's completion, on any thread, once.
    void Complete(const IO_STATUS_BLOCK& outcome) {
        // The result is stored before the exchange publishes kCompleted, so a Wait that observes
        // the new state also sees the result.
        m_result = outcome;
        if (m_state.exchange(kCompleted, std::memory_order_acq_rel) == kWaiting)
            KeSetEvent(&m_done, IO_NO_INCREMENT, FALSE);
    }
    // Returns once the request has completed. The wait is for the caller's own request, so
    // the thread may help it along meanwhile (receive its answer itself).
    void Wait() {
        // Running to Waiting succeeds only if Complete has not run yet. If Complete already ran,
        // the exchange fails with acquire order, the result is visible and the thread returns
        // without touching the event.
        int expected = kRunning;
        if (m_state.compare_exchange_strong(expected, kWaiting, std::memory_order_acq_rel)) {
            HelpedWaitScope helped;
            KeWaitForSingleObject(&m_done, UserRequest, UserMode, FALSE, nullptr);
        }
    }
    // After Wait.
    const IO_STATUS_BLOCK& Result() const { return m_result; }

private:
    // States of m_state: Running until one side acts, then Completed (Complete came first, no
    // event needed) or Waiting (the caller sleeps and Complete must set the event).
    static constexpr int kRunning = 0;
    static constexpr int kCompleted = 1;
    static constexpr int kWaiting = 2;

    KEVENT m_done;
    IO_STATUS_BLOCK m_result{};
    std::atomic<int> m_state{kRunning};
};

// Sends an application's request. The datagrams that the drivers send on its way leave
// together when the request returns (or before the thread sleeps in it), in one system call.
NTSTATUS SendGathering(IoManager& io, FILE_OBJECT* file, FileRequest request, bool* sent) {
    GatheringScope gathering;
    return io.SendFileRequest(file, std::move(request), sent);
}

// Reads or writes a disk file on the caller's thread; the OVERLAPPED offset is used when given.
BOOL DiskTransfer(HANDLE handle, bool write, void* buffer, DWORD length, LPDWORD transferred,
                  LPOVERLAPPED overlapped) {
    int descriptor = DiskFileDescriptor(handle);
    if (descriptor < 0)
        return FailWithError(ERROR_INVALID_HANDLE);
    ssize_t done;
    if (overlapped != nullptr) {
        // OffsetHigh 1 and Offset 0x10 give byte offset 0x100000010. Without an OVERLAPPED the
        // read or write happens at the descriptor's current position instead.
        off_t offset = static_cast<off_t>(overlapped->OffsetHigh) << 32 | overlapped->Offset;
        done = write ? ::pwrite(descriptor, buffer, length, offset)
                     : ::pread(descriptor, buffer, length, offset);
    } else {
        done = write ? ::write(descriptor, buffer, length) : ::read(descriptor, buffer, length);
    }
    IO_STATUS_BLOCK result{};
    // Any host failure becomes STATUS_UNSUCCESSFUL with zero bytes, so an OVERLAPPED never holds a
    // negative count.
    result.Status = done < 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
    result.Information = done < 0 ? 0 : static_cast<ULONG_PTR>(done);
    if (transferred != nullptr)
        *transferred = static_cast<DWORD>(result.Information);
    if (overlapped != nullptr) {
        StoreResult(overlapped, result);
        if (overlapped->hEvent != nullptr)
            SetEvent(overlapped->hEvent);
    }
    if (done < 0)
        return FailWithError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
    return TRUE;
}

// Sends one request on a device file, synchronously or overlapped as the handle asks.
BOOL Transfer(HANDLE handle, FileRequest request, LPDWORD transferred, LPOVERLAPPED overlapped) {
    // Cleared first so every failure path below reports zero bytes.
    if (transferred != nullptr)
        *transferred = 0;
    FILE_OBJECT* file = ReferenceFile(handle);
    if (file == nullptr) {
        // Only reads and writes have a disk-file form; a flush or device control on a handle that
        // is not a file object fails as an invalid handle.
        if (IsDiskFile(handle) &&
            (request.majorFunction == IRP_MJ_READ || request.majorFunction == IRP_MJ_WRITE)) {
            bool write = request.majorFunction == IRP_MJ_WRITE;
            return DiskTransfer(
                handle, write,
                write ? const_cast<void*>(request.inputBuffer) : request.outputBuffer,
                write ? request.inputLength : request.outputLength, transferred, overlapped);
        }
        return FailWithError(ERROR_INVALID_HANDLE);
    }
    if (overlapped != nullptr) {
        // Applied whether or not the handle is synchronous, so positioned I/O through an
        // OVERLAPPED works on both kinds.
        request.byteOffset.QuadPart =
            static_cast<LONGLONG>(overlapped->OffsetHigh) << 32 | overlapped->Offset;
    }
    IoManager& io = Kernel::Get().Io();
    // A handle opened without FILE_FLAG_OVERLAPPED, or a call with no OVERLAPPED, blocks here
    // until the request ends.
    bool synchronous = (file->Flags & FO_SYNCHRONOUS_IO) != 0 || overlapped == nullptr;
    NTSTATUS status;
    if (synchronous) {
        // Lives on this stack frame; the lambda may capture it by reference because the call does
        // not return before Wait has seen the completion.
        SynchronousCompletion completion;
        request.onComplete = [&completion](const IO_STATUS_BLOCK& outcome) {
            completion.Complete(outcome);
        };
        bool sent = false;
        status = SendGathering(io, file, std::move(request), &sent);
        // When nothing was sent there is no completion to wait for, and the send status is the
        // call's failure.
        if (sent)
            completion.Wait();
        ObDereferenceObject(file);
        if (!sent)
            return FailWithStatus(status);
        const IO_STATUS_BLOCK& result = completion.Result();
        // A synchronous handle given an OVERLAPPED still gets its result and event, as on an
        // overlapped handle that finished at once.
        if (overlapped != nullptr) {
            StoreResult(overlapped, result);
            if (overlapped->hEvent != nullptr)
                SetEvent(overlapped->hEvent);
        }
        if (transferred != nullptr)
            *transferred = static_cast<DWORD>(result.Information);
        return NT_SUCCESS(result.Status) ? TRUE : FailWithStatus(result.Status);
    }

    // Overlapped: the completion reports through OVERLAPPED and the event, which stays
    // referenced until then.
    PVOID eventObject = nullptr;
    KEVENT* event = nullptr;
    // The caller's event is referenced so it survives until the completion sets it; without one,
    // the file object's own event serves, which GetOverlappedResult then waits on through the file
    // handle.
    if (overlapped->hEvent != nullptr) {
        event = ReferenceEvent(overlapped->hEvent);
        if (event == nullptr) {
            ObDereferenceObject(file);
            return FailWithError(ERROR_INVALID_HANDLE);
        }
        eventObject = event;
        // Cleared before sending so a signal left by an earlier request is not taken as this one's
        // end.
        KeClearEvent(event);
    } else {
        event = &file->Event;
        KeClearEvent(event);
    }
    // Marked pending before sending because the completion may run on another thread, or inside
    // the send, and overwrites it; HasOverlappedIoCompleted reads false until then.
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING),
                     __ATOMIC_RELEASE);
    overlapped->InternalHigh = 0;
    // Runs once, on whichever thread completes the request: it publishes the outcome, wakes
    // waiters, then releases the reference taken on the caller's event.
    request.onComplete = [overlapped, event, eventObject](const IO_STATUS_BLOCK& outcome) {
        StoreResult(overlapped, outcome);
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
        if (eventObject != nullptr)
            ObDereferenceObject(eventObject);
    };
    bool sent = false;
    status = SendGathering(io, file, std::move(request), &sent);
    ObDereferenceObject(file);
    // Still running: the caller learns the end through the OVERLAPPED, its event or
    // GetOverlappedResult.
    if (status == STATUS_PENDING)
        return FailWithError(ERROR_IO_PENDING);
    if (!sent) {
        // Nothing was sent, so no completion will let go of the event.
        if (eventObject != nullptr)
            ObDereferenceObject(eventObject);
        // Leaves the OVERLAPPED holding the failure rather than STATUS_PENDING, so a later
        // GetOverlappedResult does not wait forever.
        overlapped->Internal = static_cast<ULONG>(status);
        return FailWithStatus(status);
    }
    // Sent and not pending means the completion already ran, so the outcome is read back from what
    // it stored.
    auto final = static_cast<NTSTATUS>(__atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE));
    if (transferred != nullptr)
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    return NT_SUCCESS(final) ? TRUE : FailWithStatus(final);
}

} // namespace

// "\\.\COM9" passes; "\\.\" alone fails the length test, and "\\x\y" fails the third character.
bool IsDevicePath(std::u16string_view name) {
    return name.size() > 4 && name[0] == u'\\' && name[1] == u'\\' &&
           (name[2] == u'.' || name[2] == u'?') && name[3] == u'\\';
}

HANDLE OpenDeviceFile(std::u16string_view name, DWORD access, DWORD shareMode, DWORD flags) {
    if (!IsDevicePath(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    FileOpenParameters parameters;
    parameters.access = access;
    parameters.shareAccess = static_cast<USHORT>(shareMode);
    Kernel& kernel = Kernel::Get();
    FILE_OBJECT* file = nullptr;
    NTSTATUS status =
        kernel.Io().OpenFile(u"\\??\\" + std::u16string(name.substr(4)), parameters, &file);
    if (!NT_SUCCESS(status)) {
        FailWithStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    // Recorded on the file object so every later Transfer on it blocks, whatever OVERLAPPED the
    // caller passes.
    if ((flags & FILE_FLAG_OVERLAPPED) == 0)
        file->Flags |= FO_SYNCHRONOUS_IO;
    HANDLE handle = nullptr;
    kernel.Objects().CreateHandle(file, access, &handle);
    // Releases the reference OpenFile returned; from here the handle keeps the file object.
    ObDereferenceObject(file);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

} // namespace vsp

using namespace vsp;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string_view name(lpFileName);
    if (IsDevicePath(name)) {
        // On the 9x kinds COM ports are VCOMM's and virtual devices VWIN32's.
        HANDLE handle = INVALID_HANDLE_VALUE;
        // The 9x comm and VxD layers get the name first; only a name neither claims reaches the
        // I/O manager.
        if (comm9x::TryOpen(name, dwFlagsAndAttributes, &handle) || vxd::TryOpen(name, &handle))
            return handle;
        return OpenDeviceFile(name, dwDesiredAccess, dwShareMode, dwFlagsAndAttributes);
    }
    // Every other name is a disk file, converted to the ANSI form the disk layer takes.
    return CreateDiskFile(ToAnsi(name).c_str(), dwDesiredAccess, dwShareMode,
                          dwCreationDisposition);
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped) {
    if (vxd::IsVxdHandle(hDevice))
        return vxd::DeviceControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize,
                                  lpOutBuffer, nOutBufferSize, lpBytesReturned, lpOverlapped);
    if (comm9x::IsCommHandle(hDevice))
        return FailWithError(ERROR_INVALID_FUNCTION); // VCOMM's ports offer no control codes
    FileRequest request;
    request.majorFunction = IRP_MJ_DEVICE_CONTROL;
    request.ioControlCode = dwIoControlCode;
    request.inputBuffer = lpInBuffer;
    // A length is passed only with its buffer, so a driver never sees a nonzero length with a null
    // pointer.
    request.inputLength = lpInBuffer != nullptr ? nInBufferSize : 0;
    request.outputBuffer = lpOutBuffer;
    request.outputLength = lpOutBuffer != nullptr ? nOutBufferSize : 0;
    return Transfer(hDevice, std::move(request), lpBytesReturned, lpOverlapped);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    // A null buffer is accepted only for a zero-byte read.
    if (lpBuffer == nullptr && nNumberOfBytesToRead != 0)
        return FailWithError(ERROR_INVALID_PARAMETER);
    if (comm9x::IsCommHandle(hFile))
        return comm9x::Read(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead,
                            lpOverlapped);
    FileRequest request;
    request.majorFunction = IRP_MJ_READ;
    request.outputBuffer = lpBuffer;
    request.outputLength = nNumberOfBytesToRead;
    return Transfer(hFile, std::move(request), lpNumberOfBytesRead, lpOverlapped);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpBuffer == nullptr && nNumberOfBytesToWrite != 0)
        return FailWithError(ERROR_INVALID_PARAMETER);
    if (comm9x::IsCommHandle(hFile))
        return comm9x::Write(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten,
                             lpOverlapped);
    FileRequest request;
    request.majorFunction = IRP_MJ_WRITE;
    request.inputBuffer = lpBuffer;
    request.inputLength = nNumberOfBytesToWrite;
    return Transfer(hFile, std::move(request), lpNumberOfBytesWritten, lpOverlapped);
}

BOOL FlushFileBuffers(HANDLE hFile) {
    if (comm9x::IsCommHandle(hFile))
        return TRUE;
    if (IsDiskFile(hFile))
        return ::fsync(DiskFileDescriptor(hFile)) == 0 ? TRUE : FailWithError(ERROR_GEN_FAILURE);
    FileRequest request;
    request.majorFunction = IRP_MJ_FLUSH_BUFFERS;
    return Transfer(hFile, std::move(request), nullptr, nullptr);
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
    if (lpOverlapped == nullptr)
        return FailWithError(ERROR_INVALID_PARAMETER);
    if (!HasOverlappedIoCompleted(lpOverlapped)) {
        if (!bWait)
            return FailWithError(ERROR_IO_INCOMPLETE);
        HANDLE waitOn = lpOverlapped->hEvent != nullptr ? lpOverlapped->hEvent : hFile;
        // Rechecked after every wake: the file's event is shared by all requests on the file, so a
        // wake alone does not prove this request has ended.
        while (!HasOverlappedIoCompleted(lpOverlapped))
            if (WaitForSingleObject(waitOn, INFINITE) == WAIT_FAILED)
                return FALSE;
    }
    auto status = static_cast<NTSTATUS>(lpOverlapped->Internal);
    if (lpNumberOfBytesTransferred != nullptr)
        *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
    return NT_SUCCESS(status) ? TRUE : FailWithStatus(status);
}

BOOL CancelIo(HANDLE hFile) {
    if (comm9x::IsCommHandle(hFile))
        return comm9x::Cancel(hFile);
    FILE_OBJECT* file = ReferenceFile(hFile);
    if (file == nullptr)
        return IsDiskFile(hFile) ? TRUE : FailWithError(ERROR_INVALID_HANDLE);
    Kernel::Get().Io().CancelFileRequests(file, IoManager::CancelScope::CallingThread);
    ObDereferenceObject(file);
    return TRUE;
}
