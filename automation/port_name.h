#pragma once
// Port names (COM5, ...) come from scripts and end up in device paths ("\\.\" + name),
// registry value names and DOS names: a name with a blank, a control character or one of
// \ / : * ? " < > | is refused before anything is opened with it.

#include <string_view>

namespace portman {

// The empty name is valid (it means "choose one").
bool IsValidPortName(std::u16string_view name);
bool IsValidPortName(std::string_view ansiName);

} // namespace portman
