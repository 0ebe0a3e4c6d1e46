/*
 * Writes each file listed by InstalledFiles under the install folder, creating its folders and
 * truncating any older copy, then stores the folder as the Path value of a registry key. It stops
 * at the first failure and reports it through error when that pointer is not null. Files already
 * written stay in place even if the registry step fails.
 */
#include "tools/setup/setup.h"

#include "platform/win32/disk_file.h"
#include "platform/win32/registry.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace vsp::setup {

namespace {

constexpr char kAppPathKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Ombrel";

} // namespace

bool InstallTools(std::string* error) {
    for (const InstalledFile& file : InstalledFiles()) {
        std::string name = std::string(kInstallFolder) + "\\" + file.relativePath;
        std::filesystem::path path = vsp::HostPath(name);
        std::error_code failure;
        std::filesystem::create_directories(path.parent_path(), failure);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The length comes from strlen, so each text is written up to its first NUL. Checking the
        // stream afterwards catches a failed open as well as a failed write.
        out.write(file.text, static_cast<std::streamsize>(std::strlen(file.text)));
        if (!out) {
            if (error != nullptr)
                *error = "cannot write " + name;
            return false;
        }
    }
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kAppPathKey, &key) != ERROR_SUCCESS) {
        if (error != nullptr)
            *error = std::string("cannot create HKLM\\") + kAppPathKey;
        return false;
    }
    // The length includes the terminating NUL, as REG_SZ data carries it.
    LONG written =
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(kInstallFolder),
                       static_cast<DWORD>(std::strlen(kInstallFolder) + 1));
    // The key is closed before the result is checked, so it is closed on both the success and the
    // failure path.
    RegCloseKey(key);
    if (written != ERROR_SUCCESS) {
        if (error != nullptr)
            *error = "cannot write the install path";
        return false;
    }
    return true;
}

} // namespace vsp::setup
