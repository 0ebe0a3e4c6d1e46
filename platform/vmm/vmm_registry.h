#pragma once
// The VMM's registry services: the machine's registry as 9x ring-0 code reads and writes it,
// with ANSI names and text, and the return codes of the Win32 registry API (0 success, 2 not
// found, 6 bad handle, 87 bad parameter, 234 more data). Keys are handles of the machine's
// key table.
//
// A text value read into a buffer always ends with its NUL: a stored text without one gets it
// added, and a buffer without room for it is "more data" with the size it needs.

#include "platform/registry/types.h"

using VMMHKEY = ULONG_PTR;

constexpr VMMHKEY VMM_HKEY_LOCAL_MACHINE = 0x80000002;

LONG _RegOpenKey(VMMHKEY key, const char* subKey, VMMHKEY* result);
LONG _RegCreateKey(VMMHKEY key, const char* subKey, VMMHKEY* result);
LONG _RegCloseKey(VMMHKEY key);
// `size` in: the buffer's bytes; out: the bytes stored or needed. A null `data` asks for the
// size only.
LONG _RegQueryValueEx(VMMHKEY key, const char* valueName, ULONG* reserved, ULONG* type, UCHAR* data,
                      ULONG* size);
LONG _RegSetValueEx(VMMHKEY key, const char* valueName, ULONG reserved, ULONG type,
                    const UCHAR* data, ULONG size);
