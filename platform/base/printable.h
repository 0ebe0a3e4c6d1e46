#pragma once
// Text from outside (a device server's names and replies, values read from files or from the
// registry, data read from a port, words of a script or of the command line) on its way to a
// terminal or into a message. Control characters could move the cursor, rewrite the screen or
// set the window title, and a NUL cuts a message short, so every program of the system prints
// such text through here: control characters (C0, DEL and C1), and bytes that are not UTF-8,
// become escapes such as "\x1B". Backslashes stay as they are: Windows paths and registry keys
// are full of them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vsp {

enum class LineBreaks { Escape, Keep };

std::string Printable(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escape);
std::string Printable(std::span<const std::uint8_t> bytes);

} // namespace vsp
