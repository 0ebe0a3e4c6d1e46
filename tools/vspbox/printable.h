#pragma once
// Text from outside (a device server's names and replies, values read from files or from the
// registry, data read from a port) on its way to the terminal. Control characters could move
// the cursor, rewrite the screen or set the window title, so every printer of such text goes
// through here: control characters (C0, DEL and C1), and bytes that are not UTF-8, become
// escapes such as "\x1B". Backslashes stay as they are: Windows paths and registry keys are
// full of them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vspbox {

enum class LineBreaks { Escape, Keep };

std::string Printable(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escape);
std::string Printable(std::span<const std::uint8_t> bytes);

} // namespace vspbox
