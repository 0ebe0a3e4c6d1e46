#pragma once
// Text in the system's code page (Windows-1252, the only ANSI code page of the machine): code
// page conversion and comparison as the national-language calls do them. Comparisons without
// case fold letters as the system does (Latin-1 letters included).

#include "platform/win32/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Lengths of -1 mean "up to the NUL" (counted in the result when converting). A buffer of
// size 0 asks for the size needed; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER.
// Code pages: CP_ACP (and 1252) and CP_UTF8.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                        int wideSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);

// CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 with ERROR_INVALID_PARAMETER for a NULL
// text or a flag other than NORM_IGNORECASE.
int CompareStringA(LCID locale, DWORD flags, LPCSTR first, int firstLength, LPCSTR second,
                   int secondLength);
// Negative, zero or positive, as strcmp; NULL sorts first.
int lstrcmpiA(LPCSTR first, LPCSTR second);
int lstrcmpA(LPCSTR first, LPCSTR second);
int lstrlenA(LPCSTR text);
