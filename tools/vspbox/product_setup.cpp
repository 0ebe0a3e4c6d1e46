// What the product's setup leaves for the control panel.

#include "tools/vspbox/product_setup.h"

#include "platform/win32/disk_file.h"
#include "platform/win32/registry.h"
#include "tools/vspbox/automation.h"

#include <filesystem>

namespace vspbox {

namespace {

constexpr char kAppPathKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Ombrel";
constexpr char kInstallFolder[] = "C:\\Program Files\\Ombrel\\";

} // namespace

std::string SetUpProduct() {
    // Installing the driver comes first; if it fails, nothing is written to the registry and its
    // message is returned as is.
    std::string error = InstallPortDriver();
    if (!error.empty())
        return error;
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kAppPathKey, &key) != ERROR_SUCCESS)
        return "the install folder could not be registered";
    DWORD pathSize = 0;
    // Path is written only when the query fails, so a value that is already there is kept. sizeof
    // kInstallFolder counts the closing NUL, which REG_SZ data includes.
    if (RegQueryValueExA(key, "Path", nullptr, nullptr, nullptr, &pathSize) != ERROR_SUCCESS)
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(kInstallFolder),
                       sizeof kInstallFolder);
    RegCloseKey(key);
    std::error_code made;
    // The error_code form reports a failure through `made` instead of throwing.
    std::filesystem::create_directories(vsp::HostPath(kInstallFolder), made);
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\CoDeviceInstallers",
                      &key) != ERROR_SUCCESS)
        return "the co-installer key could not be made";
    const char classGuid[] = "{4D36E978-E325-11CE-BFC1-08002BE10318}";
    DWORD size = 0;
    // As with Path, the class's entry is set only when it is absent, so an existing co-installer
    // list is not replaced.
    if (RegQueryValueExA(key, classGuid, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        // In REG_MULTI_SZ each string ends in a NUL and the list ends in one more, so the two '\0'
        // characters close the single entry and the list; list.size() counts both.
        std::string list = std::string(kPanelLibrary) + ",CoDeviceInstall" + '\0' + '\0';
        RegSetValueExA(key, classGuid, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                       static_cast<DWORD>(list.size()));
    }
    RegCloseKey(key);
    return {};
}

} // namespace vspbox
