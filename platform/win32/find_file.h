#pragma once
// Listing a folder: FindFirstFileA, FindNextFileA and FindClose over the disk files of the
// machine (disk_file.h maps the names). The pattern's last component may hold the wildcards
// "*" and "?", matched without regard to case; entries come in the order of their names, as
// the platform's file system keeps them.
//
// A search handle is an object-manager handle of this layer ("FindFile"); it is used by one
// thread at a time.

#include "platform/win32/disk_file.h"
#include "platform/win32/file_api.h" // FILE_ATTRIBUTE_DIRECTORY

constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr int MAX_PATH = 260;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// The first entry matching the pattern; INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when
// none does (ERROR_PATH_NOT_FOUND when the folder is missing).
HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
// The next entry; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData);
BOOL FindClose(HANDLE findFile);
