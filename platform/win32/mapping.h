#pragma once
// File mappings over disk files: CreateFileMappingA on a disk file handle, views with
// MapViewOfFile, UnmapViewOfFile. A file of length 0 cannot be mapped (ERROR_FILE_INVALID),
// as on the platform. A view stays valid after its mapping handle is closed. Mappings backed by
// the paging file (hFile INVALID_HANDLE_VALUE) are named shared memory (named_objects.h).

#include "platform/win32/types.h"

#include <cstdint>

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes,
                          DWORD flProtect, DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                          LPCSTR lpName);
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

namespace vsp {

// A mapping handle over a host descriptor (the mapping keeps a copy of it) of `size` bytes.
HANDLE NewFileMappingHandle(int fd, std::uint64_t size, bool writable);

} // namespace vsp
