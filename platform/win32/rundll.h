#pragma once
// Calling a library's export the way rundll32 does: "module,entry arguments" loads the module,
// finds the entry (by name, or the name with "A" appended), calls it as
//     void CALLBACK entry(HWND window, HINSTANCE instance, LPSTR commandLine, int show)
// with the arguments as its command line, and frees the module.

#include "platform/win32/types.h"

#include <string>

// FALSE with why when the command line has no "module,entry" or the module or entry cannot be
// found; TRUE once the entry has returned.
BOOL RunDllEntry(HWND window, const std::string& commandLine, int show, std::string* why);
