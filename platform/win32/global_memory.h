#pragma once
// Global and local memory blocks: GlobalAlloc, GlobalLock, GlobalUnlock, GlobalSize,
// GlobalFree, LocalAlloc and LocalFree. A handle names its block (moveable blocks are locked to
// reach their bytes; fixed blocks are their own address); the clipboard and FormatMessage's
// allocated buffers use them.
//
// Thread safety: the table of blocks is guarded by one mutex; a block itself belongs to
// whoever holds its handle.

#include "platform/win32/types.h"

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
using HLOCAL = HGLOBAL;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
// NULL on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL memory);
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL memory);
