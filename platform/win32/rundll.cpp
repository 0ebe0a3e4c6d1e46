/*
 * Runs a library export the way rundll32 does. The line is split into module, entry and arguments,
 * the module is loaded, the entry is resolved by its name or by its name with "A" appended, and it
 * is called with a writable copy of the arguments before the module is freed.
 */
#include "platform/win32/rundll.h"

#include "platform/win32/last_error.h"
#include "platform/win32/module.h"

#include <vector>

namespace {

using RunDllFunction = void (*)(HWND window, HINSTANCE instance, LPSTR commandLine, int show);

// Command lines longer than 32768 characters are refused before any parsing.
constexpr size_t kMaximumCommandLine = 32 * 1024;

} // namespace

BOOL RunDllEntry(HWND window, const std::string& commandLine, int show, std::string* why) {
    if (commandLine.size() > kMaximumCommandLine) {
        *why = "the command line is too long";
        return FALSE;
    }
    size_t comma = commandLine.find(',');
    // The search for whitespace starts at the comma, so the module part may contain spaces. For
    // example, "my lib.dll,Run x" gives comma 10 and end 14, which yields module "my lib.dll",
    // entry "Run" and arguments "x".
    size_t end = commandLine.find_first_of(" \t", comma == std::string::npos ? 0 : comma);
    // This refuses a line with no comma, an empty module, nothing after the comma, or whitespace
    // right after the comma (an empty entry).
    if (comma == std::string::npos || comma == 0 || comma + 1 >= commandLine.size() ||
        (end != std::string::npos && end == comma + 1)) {
        *why = "expected \"module,entry [arguments]\"";
        return FALSE;
    }
    std::string module = commandLine.substr(0, comma);
    std::string entry = commandLine.substr(comma + 1, end == std::string::npos ? std::string::npos
                                                                               : end - comma - 1);
    std::string arguments;
    if (end != std::string::npos) {
        size_t start = commandLine.find_first_not_of(" \t", end);
        if (start != std::string::npos)
            arguments = commandLine.substr(start);
    }
    HMODULE library = LoadLibraryA(module.c_str());
    if (library == nullptr) {
        *why = module + " could not be loaded (error " + std::to_string(GetLastError()) + ")";
        return FALSE;
    }
    auto function = reinterpret_cast<RunDllFunction>(GetProcAddress(library, entry.c_str()));
    if (function == nullptr)
        function = reinterpret_cast<RunDllFunction>(GetProcAddress(library, (entry + "A").c_str()));
    if (function == nullptr) {
        *why = module + " has no entry " + entry;
        FreeLibrary(library);
        return FALSE;
    }
    // The entry takes an LPSTR, so it gets its own NUL-terminated, writable copy rather than the
    // caller's string.
    std::vector<char> line(arguments.begin(), arguments.end());
    line.push_back('\0');
    function(window, reinterpret_cast<HINSTANCE>(library), line.data(), show);
    FreeLibrary(library);
    return TRUE;
}
