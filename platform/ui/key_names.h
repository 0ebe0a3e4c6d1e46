#pragma once
// Keys by the names a person writes in a script: "enter", "escape", "f5", "s", "0", and a chord
// with its modifiers in front, "ctrl+s", "shift+tab", "ctrl+shift+f1" (names in any case).

#include "platform/ui/user_types.h"

#include <optional>
#include <string_view>

namespace vsp::ui {

struct KeyChord {
    UINT key = 0;
    UINT modifiers = 0; // Modifiers of user_session.h
};

// The key and its modifiers; nothing for a name that is no key.
std::optional<KeyChord> ParseKeyName(std::string_view name);

// The names ParseKeyName takes, for a usage line.
inline constexpr char kKeyNames[] =
    "enter, escape, tab, space, backspace, insert, delete, home, end, pageup, pagedown, up, "
    "down, left, right, f1 to f12, a letter or a digit, each after ctrl+ and shift+ as held";

} // namespace vsp::ui
