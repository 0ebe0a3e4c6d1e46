#pragma once
// Profile (INI) files, as the platform's profile API reads and writes them.
//
// - Section and key names compare without regard to case; blanks around names and values are
//   ignored; a value between matching quotes ("..." or '...') loses the quotes; lines starting
//   with ';' are comments. The first section of a name and its first key of a name count.
// - A file name without a folder ("setup.ini", "sub\x.ini") is in the machine's Windows
//   folder; other names map as disk_file.h describes.
// - Strings: at most nSize-1 characters and a NUL are copied; the result is the number of
//   characters copied. An absent key (or file, or section) gives the default (NULL: ""),
//   without its trailing blanks.
// - Lists (section names, key names, a section's "key=value" lines) are NUL-separated with a
//   second NUL at the end; when the list does not fit, it is cut, ends with two NULs, and the
//   result is nSize-2.
// - Writing a key creates the file and the section as needed; a NULL value deletes the key, a
//   NULL key deletes the section. Sections, keys and values holding a carriage return or a
//   line feed are refused (ERROR_INVALID_PARAMETER): they would forge other lines.
// - A file that exists but cannot be read as text in one-byte characters is left alone: one that
//   is not a regular file (ERROR_ACCESS_DENIED), larger than 1 MB (ERROR_FILE_TOO_LARGE), or in
//   UTF-16 (a byte-order mark, or NUL bytes; ERROR_INVALID_DATA). Reads give the defaults with
//   that last error; writes fail with it and leave the file as it was.
//
// Thread safety: one process-wide mutex orders every profile call, so a write's
// read-modify-write of a file is never interleaved with another call. Files are replaced
// atomically (a temporary file, then a rename).

#include "platform/win32/types.h"

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
// The value's leading decimal number (an optional minus sign, then digits; none: 0), or the
// default when the key is absent.
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                LPCSTR lpFileName);
// The section's "key=value" lines.
DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                LPCSTR lpFileName);
DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);
// Replaces the section's lines by the NUL-separated "key=value" list (the header stays when
// the list is empty); creates the section when it is missing.
BOOL WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName);
