// The port toolkit's setup, as far as the configurator depends on it.

#include "configurator/toolkit_setup.h"

#include "configurator/pellax_vsp.h"
#include "platform/machine/machine.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/registry.h"
#include "platform/win32/version.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr char kLibraryFile[] = "libportman.so";
constexpr char kInfFile[] = "vsp.inf";

// Returns an empty text on success and a message otherwise. The key is closed either way.
std::string WriteUninstallEntry() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kToolkitUninstallKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return "the toolkit's uninstall entry could not be made";
    LONG result = RegSetValueExA(key, "DisplayName", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(kToolkitName), sizeof kToolkitName);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string()
                                   : "the toolkit's uninstall entry could not be written";
}

} // namespace

// Returns an empty text on success. Otherwise it stops at the first failing step and returns its
// message.
std::string InstallPortToolkit() {
    std::error_code error;
    // The link /proc/self/exe names the running program, and its parent is the folder that holds
    // the files to install.
    fs::path programFolder = fs::read_symlink("/proc/self/exe", error).parent_path();
    if (error)
        return "the program's folder is unknown: " + error.message();

    fs::path inf = vsp::Machine::Get().WindowsFolder() / "Inf" / kInfFile;
    fs::create_directories(inf.parent_path(), error);
    // Copies only when the file is absent, so an existing one is never overwritten. A failure of
    // create_directories above shows up here as a failed copy.
    if (!fs::exists(inf, error) && !fs::copy_file(programFolder / kInfFile, inf, error))
        return "the port driver's " + std::string(kInfFile) + " could not be installed from " +
               programFolder.string();

    char systemName[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(systemName, sizeof systemName);
    // GetSystemDirectoryA returns 0 on failure and the needed size when the buffer is too small.
    // Both are refused, leaving the path empty.
    fs::path systemFolder = length > 0 && length < sizeof systemName
                                ? vsp::HostPath(std::string(systemName, length))
                                : fs::path();
    if (systemFolder.empty())
        return "the system folder is unknown";
    fs::create_directories(systemFolder, error);
    // The library itself stays beside the program: the system folder holds a link to it.
    fs::path library = systemFolder / kLibraryFile;
    // A link is made only when nothing exists at that path; an existing file or link is left as it
    // is.
    if (!fs::exists(library, error)) {
        fs::create_symlink(programFolder / kLibraryFile, library, error);
        if (error)
            return "the port-manager library could not be installed in " + systemFolder.string() +
                   ": " + error.message();
    }
    // The registry entry is written last, so its result becomes the function's result.
    return WriteUninstallEntry();
}
