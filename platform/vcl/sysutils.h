#pragma once
// The library's text, number and file helpers that programs call.

#include <string>

namespace vsp::vcl {

std::string IntToStr(long long value);
// A decimal number (with an optional sign; blanks around it are not allowed); EConvertError
// "'<text>' is not a valid integer value" for anything else, or a value outside 32 bits.
int StrToInt(const std::string& text);
int StrToIntDef(const std::string& text, int fallback);
std::string Trim(const std::string& text);
std::string UpperCase(const std::string& text);
// Every occurrence of `from` replaced by `to` (`from` not empty).
std::string StringReplaceAll(const std::string& text, const std::string& from,
                             const std::string& to);
// `count` characters from the 1-based position `index` (as much as there is).
std::string Copy(const std::string& text, int index, int count);
// A file the program can open for reading.
bool FileExists(const std::string& path);
// The folder part of a path, with its final separator ("/" or "\").
std::string ExtractFilePath(const std::string& path);

} // namespace vsp::vcl
