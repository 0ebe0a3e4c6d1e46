// Modules over dlopen.

#include "platform/win32/module.h"

#include "platform/kernel/driver_loader.h"
#include "platform/kernel/kernel.h"
#include "platform/win32/last_error.h"

#include <cctype>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Load counts of the modules this layer loaded. Any thread may load or free; the mutex guards
// the map and keeps an entry point's attach and detach calls in order.
std::mutex g_lock;
std::map<void*, int> g_loaded;


// "NVLSIGN.DLL" -> "libnvlsign.so"; empty for names with a folder.
std::string LibraryFileName(std::string name) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos)
        return {};
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.ends_with(".dll"))
        name.resize(name.size() - 4);
    if (name.empty() || name == "." || name == "..")
        return {};
    return "lib" + name + ".so";
}

DllEntryPoint EntryPointOf(void* module) {
    return reinterpret_cast<DllEntryPoint>(dlsym(module, "DllMain"));
}

} // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string fileName = LibraryFileName(lpLibFileName);
    if (fileName.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    DWORD error = ERROR_MOD_NOT_FOUND;
    for (const std::filesystem::path& folder : vsp::ModuleSearchPath()) {
        std::filesystem::path candidate = folder / fileName;
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(candidate, ignored))
            continue;
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            error = ERROR_BAD_EXE_FORMAT;
            continue;
        }
        std::lock_guard lock(g_lock);
        if (g_loaded[module]++ == 0) {
            DllEntryPoint entry = EntryPointOf(module);
            if (entry != nullptr &&
                !entry(reinterpret_cast<HINSTANCE>(module), DLL_PROCESS_ATTACH, nullptr)) {
                g_loaded.erase(module);
                dlclose(module);
                SetLastError(ERROR_DLL_INIT_FAILED);
                return nullptr;
            }
        }
        SetLastError(ERROR_SUCCESS);
        return reinterpret_cast<HMODULE>(module);
    }
    SetLastError(error);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    {
        std::lock_guard lock(g_lock);
        if (g_loaded.count(hModule) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    if (reinterpret_cast<ULONG_PTR>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(hModule, lpProcName);
    if (symbol == nullptr) {
        std::string elfName = lpProcName;
        if (elfName.find('@') != std::string::npos) {
            for (char& c : elfName)
                if (c == '@')
                    c = '$';
            symbol = dlsym(hModule, elfName.c_str());
        }
    }
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    std::lock_guard lock(g_lock);
    auto found = g_loaded.find(hLibModule);
    if (found == g_loaded.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--found->second == 0) {
        g_loaded.erase(found);
        if (DllEntryPoint entry = EntryPointOf(hLibModule))
            entry(reinterpret_cast<HINSTANCE>(hLibModule), DLL_PROCESS_DETACH, nullptr);
    }
    dlclose(hLibModule);
    return TRUE;
}
