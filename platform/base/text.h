#pragma once
// Text conversions for platform code (not part of the platform's interface): UTF-8 (the
// host's), UTF-16 (the platform's wide text), Windows-1252 (the platform's ANSI code page), and
// the kernel's case folding, by which names of keys, objects and devices compare.

#include "platform/base/types.h"

#include <string>
#include <string_view>

namespace vsp {

std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);
std::u16string ToU16(const UNICODE_STRING* string); // empty for NULL
// ANSI text (Windows-1252) to and from UTF-16; a character 1252 cannot hold becomes '?'.
WCHAR AnsiToWide(char c);
char WideToAnsi(WCHAR c);
std::u16string FromAnsi(std::string_view ansi);
std::string ToAnsi(std::u16string_view text);

WCHAR UpcaseCharacter(WCHAR c);
WCHAR DowncaseCharacter(WCHAR c);
std::u16string ToUpper(std::u16string_view text);
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);
// ANSI text in capitals, by the same folding.
std::string ToUpperAnsi(std::string_view ansi);

} // namespace vsp
