#pragma once
// Modules: LoadLibraryA, GetProcAddress and FreeLibrary over the host's dynamic loader.
//
// A module file "name.dll" (any letter case; ".dll", ".cpl" or ".ocx" may stand, or nothing)
// is the shared library "libname.so" (lower case). A plain module name is looked for in the
// machine's module path (MachineOptions::modulePath, or when that is empty the folder of the
// running program), then in the folders of $VSPBOX_MODULE_PATH (separated by ':'). A name with
// a folder ("C:\Program Files\x.dll", or a host folder such as "/opt/bin/x.dll") is looked for
// in that folder only (disk_file.h maps the folder). Loading calls the module's entry point
// DllMain (when it exports one) with DLL_PROCESS_ATTACH; a FALSE answer unloads it again
// (ERROR_DLL_INIT_FAILED). Freeing the last reference calls it with DLL_PROCESS_DETACH.
//
// A loaded module's file name is its folder and the name it was first loaded by ("PortMan.dll"
// loaded from the host folder /opt/bin is "/opt/bin/PortMan.dll"), which loads it again.
//
// Exports are found by name. An ELF symbol cannot carry '@' (the linker reads it as a version
// tag), so a decorated export name such as "_Name@4" is looked for as "_Name$4" when the name
// itself is not found; a module declares such an export with VSP_EXPORT_AS("_Name$4").

#include "platform/win32/types.h"

#ifndef WINAPI
#define WINAPI
#endif

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

// Declares a function exported under the given ELF symbol name.
#define VSP_EXPORT_AS(symbol) __asm__(symbol) __attribute__((visibility("default")))

using DllEntryPoint = BOOL (*)(HINSTANCE instance, DWORD reason, LPVOID reserved);

HMODULE LoadLibraryA(LPCSTR lpLibFileName);
// An ordinal (a value below 0x10000) is not supported: ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);

#include <string>
#include <string_view>

namespace vsp {

// For GetModuleHandle and GetModuleFileName: a loaded module by its file name (without folder,
// any letter case, ".dll" when it has no extension), or null.
HMODULE FindLoadedModule(std::string_view fileName);
// The full file name of a module this layer loaded; false for any other handle.
bool LoadedModuleFileName(HMODULE module, std::string* fileName);

} // namespace vsp
