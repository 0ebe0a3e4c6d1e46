// Modules over dlopen.

#include "platform/win32/module.h"

#include "platform/kernel/driver_loader.h"
#include "platform/kernel/kernel.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/last_error.h"

#include <cctype>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// references counts successful LoadLibraryA calls on this handle not yet matched by FreeLibrary.
struct LoadedModule {
    int references = 0;
    std::string fileName; // folder and name, as GetModuleFileName answers
};

// The modules this layer loaded. Any thread may load or free; the mutex guards the map and
// keeps an entry point's attach and detach calls in order.
std::mutex g_lock;
// Keyed by the dlopen handle, which is also the HMODULE handed out. dlopen returns the same handle
// for a library already open, so repeated loads share one entry.
std::map<void*, LoadedModule> g_loaded;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A module file name split into its folder (empty for a plain name) and its name.
struct ModuleName {
    std::string folder;
    std::string name;
};

ModuleName SplitModuleName(std::string_view fileName) {
    // Both separators split: "C:\X\a.dll" and "/lib/a.dll" both split at their last separator.
    size_t slash = fileName.find_last_of("/\\");
    if (slash == std::string_view::npos)
        return {{}, std::string(fileName)};
    // The root folder keeps its separator ("/x.dll" is in "/").
    return {std::string(fileName.substr(0, slash == 0 ? 1 : slash)),
            std::string(fileName.substr(slash + 1))};
}

// "NVLSIGN.DLL" -> "libnvlsign.so"; empty for names that cannot be a module.
std::string LibraryFileName(const std::string& name) {
    // Names with a colon, and names that come down to nothing, "." or "..", give no library name.
    if (name.empty() || name.find(':') != std::string::npos)
        return {};
    std::string stem = Lower(name);
    // At most one extension is cut, four characters each. Other extensions stay: "a.drv" gives
    // "liba.drv.so".
    for (const char* extension : {".dll", ".cpl", ".ocx"})
        if (stem.ends_with(extension)) {
            stem.resize(stem.size() - 4);
            break;
        }
    if (stem.empty() || stem == "." || stem == "..")
        return {};
    return "lib" + stem + ".so";
}

// The name a module is known by: its name with ".dll" when it has no extension.
std::string KnownName(const std::string& name) {
    // "kernel32" becomes "kernel32.dll", while "a.b" stays as it is.
    return name.find('.') == std::string::npos ? name + ".dll" : name;
}

DllEntryPoint EntryPointOf(void* module) {
    // Looked up by the plain name DllMain. A library without it gets no attach or detach calls.
    return reinterpret_cast<DllEntryPoint>(dlsym(module, "DllMain"));
}

// The folders to look in for `name`, with the Windows folder name each stands for.
std::vector<std::pair<std::filesystem::path, std::string>> Candidates(const ModuleName& name) {
    std::vector<std::pair<std::filesystem::path, std::string>> folders;
    // A name with a folder is looked for only in that folder's host path. A folder with no host
    // path gives no candidates, and the load fails with ERROR_MOD_NOT_FOUND.
    if (!name.folder.empty()) {
        std::filesystem::path host = vsp::HostPath(name.folder);
        if (!host.empty())
            folders.emplace_back(host, name.folder);
        return folders;
    }
    // Search path folders stand for themselves, in host form, as the folder part of the recorded
    // file name.
    for (const std::filesystem::path& folder : vsp::ModuleSearchPath())
        folders.emplace_back(folder, folder.string());
    return folders;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ModuleName name = SplitModuleName(lpLibFileName);
    std::string fileName = LibraryFileName(name.name);
    if (fileName.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Stays ERROR_MOD_NOT_FOUND unless a file was found but dlopen refused it; later candidates
    // are still tried after a refusal.
    DWORD error = ERROR_MOD_NOT_FOUND;
    for (const auto& [folder, windowsFolder] : Candidates(name)) {
        std::filesystem::path candidate = folder / fileName;
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(candidate, ignored))
            continue;
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            error = ERROR_BAD_EXE_FORMAT;
            continue;
        }
        // The count and the attach call run under the lock, so a module's attach and detach calls
        // cannot interleave.
        std::lock_guard lock(g_lock);
        LoadedModule& loaded = g_loaded[module];
        // Only the first load of a handle records its file name and calls DllMain with
        // DLL_PROCESS_ATTACH; a second LoadLibraryA of the same file only raises the count to 2.
        if (loaded.references++ == 0) {
            // The separator follows the folder's own style: "C:\X" gives "C:\X\a.dll", and
            // "/opt/x/" gives "/opt/x/a.dll".
            char separator = windowsFolder.find('\\') != std::string::npos ? '\\' : '/';
            loaded.fileName =
                windowsFolder +
                (windowsFolder.ends_with(separator) ? "" : std::string(1, separator)) +
                KnownName(name.name);
            DllEntryPoint entry = EntryPointOf(module);
            if (entry != nullptr &&
                !entry(reinterpret_cast<HINSTANCE>(module), DLL_PROCESS_ATTACH, nullptr)) {
                // A failed attach undoes the load: the entry is removed and dlopen's reference is
                // dropped.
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
    // Values below 0x10000 are ordinals, which dlsym cannot look up, so ordinal lookups always
    // fail here.
    if (reinterpret_cast<ULONG_PTR>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(hModule, lpProcName);
    if (symbol == nullptr) {
        std::string elfName = lpProcName;
        // Names containing '@' are retried with '$' in its place, e.g. "f@8" as "f$8".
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
    // The detach call comes only when the count reaches 0, after the entry is removed and before
    // dlclose, so the library is still loaded while DllMain runs.
    if (--found->second.references == 0) {
        g_loaded.erase(found);
        if (DllEntryPoint entry = EntryPointOf(hLibModule))
            entry(reinterpret_cast<HINSTANCE>(hLibModule), DLL_PROCESS_DETACH, nullptr);
    }
    // Each successful LoadLibraryA took one dlopen reference, so each FreeLibrary drops one.
    dlclose(hLibModule);
    return TRUE;
}

namespace vsp {

HMODULE FindLoadedModule(std::string_view fileName) {
    // Compared by name alone, without regard to case and with ".dll" added when missing, so
    // "NVLSIGN" finds a module loaded as "C:\X\nvlsign.dll". The folder plays no part, and the
    // first match in handle order wins.
    std::string wanted = Lower(KnownName(SplitModuleName(fileName).name));
    std::lock_guard lock(g_lock);
    for (const auto& [module, loaded] : g_loaded)
        if (Lower(SplitModuleName(loaded.fileName).name) == wanted)
            return reinterpret_cast<HMODULE>(module);
    return nullptr;
}

// Only modules loaded through LoadLibraryA are known here.
bool LoadedModuleFileName(HMODULE module, std::string* fileName) {
    std::lock_guard lock(g_lock);
    auto found = g_loaded.find(module);
    if (found == g_loaded.end())
        return false;
    *fileName = found->second.fileName;
    return true;
}

} // namespace vsp
