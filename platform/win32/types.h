/*
 * Basic Win32 types, handle types and error codes, at the widths of 32-bit Windows, for the
 * user-mode layer built over the kernel's types. Pointer-sized values such as WPARAM, LPARAM and
 * DWORD_PTR follow the host's pointer width instead. The opaque handle types are declared only, so
 * each is a distinct pointer type that converts to no other. Structures such as OVERLAPPED and
 * SECURITY_ATTRIBUTES are filled in by callers and read by the calls that take them.
 */
#pragma once
// Basic types and error codes of the Win32 user-mode layer, with the widths of 32-bit Windows
// (DWORD and LONG are 32 bits). Text is ANSI (char) unless a name ends in W.

#include "platform/kernel/types.h"

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPLONG = LONG*;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = LONG;
using LCID = DWORD;
using ATOM = WORD;
using COLORREF = DWORD;

// Declared and never defined, so an HKEY can be compared and passed on but never dereferenced, and
// it does not silently convert to another handle type.
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
// HMODULE is the same type as HINSTANCE, so a module handle passes wherever an instance handle is
// expected.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using FARPROC = void (*)();
// Windows belong to the user-interface layer; the handle type is shared, as calls of this
// layer report to windows (WSAAsyncSelect).
struct HWND__;
using HWND = HWND__*;
using REGSAM = ACCESS_MASK;
// A window; the user-interface layer gives windows their meaning.
struct HWND__;
using HWND = HWND__*;

// All bits set, so it differs from a null handle. The CreateFile path (vxd_file.cpp's TryOpen)
// fails with this value, while CreateThread and CreateEvent fail with null. A caller must test the
// value its call returns.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
// All bits set; a wait given this value has no time limit.
constexpr DWORD INFINITE = 0xFFFFFFFF;

// When DeviceControl gets one, it completes the request before it returns. It stores the byte
// count in InternalHigh first and the status in Internal with a release store, then signals hEvent
// when it is non-null.
struct OVERLAPPED {
    ULONG_PTR Internal;     // status of the request
    ULONG_PTR InternalHigh; // bytes transferred
    // Offset and OffsetHigh are the low and high halves of a 64-bit file position.
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The low half comes first, so the structure has the layout of a little-endian 64-bit count.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Win32 error codes.
constexpr DWORD ERROR_SUCCESS = 0;
// Same value as ERROR_SUCCESS; either name may be used in a test.
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_BAD_COMMAND = 22;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;
// Returned for a request that is still running. This layer's DeviceControl never returns it,
// because it completes every request before it returns.
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_FILE_INVALID = 1006;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_KEY_HAS_CHILDREN = 1020;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_COUNTER_TIMEOUT = 1121;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_CONNECTION_REFUSED = 1225;
constexpr DWORD ERROR_CONNECTION_ABORTED = 1236;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
