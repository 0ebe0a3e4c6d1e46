#pragma once
// Line helpers shared by the line-oriented text files the machine reads: registry exports and
// profile (INI) files.

#include <string_view>

namespace vsp {

// The line without its leading and trailing blanks, tabs and carriage returns.
inline std::string_view TrimLine(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace vsp
