#pragma once
// Named objects that processes share: file mappings backed by the paging file (named shared
// memory) and named mutexes. Each machine runs in a process of its own, so these live outside
// the machine, as files of a folder of the session folder ($VSPBOX_SESSION_DIR, else
// /dev/shm/vsp-<uid>, else <temp>/vsp-<uid>) that belongs to one computer, its state folder:
// the programs of one computer see the same names, other computers of the session never do.
//
// A name exists while some handle to it is open in any process: each handle holds a shared
// lock on the object's file, and a file that nobody locks is stale (a crashed holder left it),
// so a name disappears with its last holder. CreateFileMapping and CreateMutex of an existing
// name open it and report ERROR_ALREADY_EXISTS, as on the platform. Creating, opening and the
// stale check run under the session's lock file, so processes never race on a name.
//
// A named mutex is owned by one thread at a time across all processes and handles (recursive
// for its owner); waits for it go through WaitForSingleObject. Object names are case-sensitive;
// characters other than letters, digits and ". _ - { }" are escaped in the file names. Mutexes
// are made here only with a name.

#include "platform/win32/types.h"

#include <cstdint>

constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD ERROR_NOT_OWNER = 288;

HANDLE OpenFileMappingA(DWORD access, BOOL inheritHandle, LPCSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
HANDLE OpenMutexA(DWORD access, BOOL inheritHandle, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

namespace vsp {

// CreateFileMappingA with the paging file (hFile INVALID_HANDLE_VALUE): a named or unnamed
// block of `size` bytes, zeroed when new.
HANDLE CreatePagingFileMapping(DWORD protect, std::uint64_t size, LPCSTR name);
bool IsNamedMutex(HANDLE handle);
DWORD WaitForNamedMutex(HANDLE mutex, DWORD milliseconds);

} // namespace vsp
