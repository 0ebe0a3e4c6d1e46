#pragma once
// Port names (COM5, ...) come from scripts and end up in device paths ("\\.\" + name),
// registry value names and DOS names: a name with a blank, a control character or one of
// \ / : * ? " < > | is refused before anything is opened with it. So is a name that reads as a
// number ("7", "1e3", "&H10"): the manager's Item and Remove take such an index as a position
// in the list, so a port of that name could never be found by it and another port would be
// found in its place.

#include <string_view>

namespace portman {

// The empty name is valid (it means "choose one").
bool IsValidPortName(std::u16string_view name);
bool IsValidPortName(std::string_view ansiName);

} // namespace portman
