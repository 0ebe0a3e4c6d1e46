#pragma once
// The user-mode file calls over the I/O manager: device names ("\\.\COM9" opens \??\COM9,
// "\\?\ROOT#PORTS#0000#{...}" an interface link), synchronous and overlapped reads, writes and
// device controls, cancellation. A handle opened without FILE_FLAG_OVERLAPPED works
// synchronously whatever OVERLAPPED is passed; an overlapped one returns FALSE with
// ERROR_IO_PENDING while a request runs and reports its end through OVERLAPPED (Internal is
// the status, InternalHigh the byte count) and its event (hEvent, else the file itself).
// Closing the last handle of a device file cancels its pending requests, then sends
// IRP_MJ_CLEANUP, and IRP_MJ_CLOSE follows when the last request is done. ReadFile and
// WriteFile also work on disk-file handles (disk_file.h).

#include "platform/win32/file_api.h"

#include <string_view>

constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
BOOL FlushFileBuffers(HANDLE hFile);
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
// Cancels the calling thread's pending requests on the handle.
BOOL CancelIo(HANDLE hFile);
inline bool HasOverlappedIoCompleted(const OVERLAPPED* overlapped) {
    return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE) !=
           static_cast<ULONG_PTR>(0x00000103); // STATUS_PENDING
}

namespace vsp {

// True for the names CreateFile opens through the I/O manager ("\\.\X", "\\?\X").
bool IsDevicePath(std::u16string_view name);
// CreateFile of a device name; INVALID_HANDLE_VALUE with the last error set on failure
// (ERROR_FILE_NOT_FOUND: no such device; ERROR_ACCESS_DENIED: an exclusive device is open).
HANDLE OpenDeviceFile(std::u16string_view name, DWORD access, DWORD shareMode, DWORD flags);

} // namespace vsp
