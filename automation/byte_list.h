#pragma once
// Byte lists (start characters, switch prefix and IDs) to and from SAFEARRAYs of bytes.

#include "platform/com/variant.h"

#include <vector>

namespace portman {

// The longest list the drivers and tools read back from the registry (a larger value reads
// as absent), so the longest a list may be.
constexpr size_t kMaximumByteList = 256;

enum class EmptyList { Allowed, Refused };

// Replaces `list` with the array's bytes: no array empties it (E_INVALIDARG when refused);
// not one-dimensional, elements not one byte, an empty array when refused, or more than
// kMaximumByteList bytes: E_INVALIDARG; bounds or data not accessible: E_FAIL. Nothing changes
// on failure.
HRESULT ByteListFromArray(SAFEARRAY* array, EmptyList empty, std::vector<BYTE>* list);
// A new one-dimensional VT_UI1 array (lower bound 0) of the bytes; an empty list may give no
// array. The caller owns it.
HRESULT ArrayFromByteList(const std::vector<BYTE>& list, SAFEARRAY** array);

} // namespace portman
