#pragma once
// The user-mode file calls: CreateFileA (disk files, see disk_file.h), GetFileSize,
// GetFileAttributesA, DeleteFileA, CloseHandle (any handle of the machine's object manager).

#include "platform/win32/disk_file.h"

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL CloseHandle(HANDLE hObject);

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_NORMAL for a regular file, FILE_ATTRIBUTE_DEVICE for
// anything else on the host's disk (a device, a pipe, a socket); INVALID_FILE_ATTRIBUTES with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when the name maps to nothing.
DWORD GetFileAttributesA(LPCSTR lpFileName);
// Removes a regular file; ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND) when the name maps to
// none, ERROR_ACCESS_DENIED for a folder, a device or a file that may not be removed.
BOOL DeleteFileA(LPCSTR lpFileName);
