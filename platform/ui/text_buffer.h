#pragma once
// Internal to the user-interface layer: handing a text to a caller's character buffer of a given
// size, the way the window and control functions return their texts.

#include "platform/win32/types.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vsp::ui {

// Copies as much of the text as fits with its NUL into a caller's buffer of `size` characters;
// the count copied without the NUL. Nothing is written, and 0 returned, for no buffer or no room.
inline int CopyTextToBuffer(const std::string& text, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    int count = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<size_t>(count));
    buffer[count] = '\0';
    return count;
}

} // namespace vsp::ui
