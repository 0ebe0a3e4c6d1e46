#pragma once
// Virtual devices as Win32 programs reach them on the 9x kinds: CreateFile("\\.\NAME") opens a
// loaded virtual device by its module name, or loads the device file "\\.\NAME.VXD" first;
// DeviceIoControl on the handle becomes the device's W32_DEVICEIOCONTROL (its result is the
// last error, and the request ends before the call returns, an OVERLAPPED included); closing
// the handle sends DIOC_CLOSEHANDLE. OpenVxDHandle gives a program's event a ring-0 handle
// that it can hand to a device.

#include "platform/win32/file_api.h"

#include <string_view>

namespace vsp::vxd {

// On a 9x machine, opens the device a "\\.\NAME" path names: true with the handle (or
// INVALID_HANDLE_VALUE and the last error when the device refused). False when no such
// device is loaded or loadable.
bool TryOpen(std::u16string_view devicePath, HANDLE* handle);
bool IsVxdHandle(HANDLE handle);
BOOL DeviceControl(HANDLE device, DWORD code, LPVOID input, DWORD inputLength, LPVOID output,
                   DWORD outputLength, LPDWORD returned, LPOVERLAPPED overlapped);

} // namespace vsp::vxd

// The ring-0 handle of an event (0 with the last error set when the handle is no event, or the
// system is not of a 9x kind: ERROR_NOT_SUPPORTED).
DWORD OpenVxDHandle(HANDLE hSource);
