#pragma once
// Driver images: how the machine finds a driver's shared library and enters it.
//
// The rule: a driver image is a shared library that exports, with C linkage, its entry point
//     extern "C" NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath);
// (VSP_DRIVER_ENTRY below declares it so). A service's ImagePath names the image by its final
// component, "\SystemRoot\System32\drivers\mirel.sys" or "mirel.sys": the stem "mirel" is
// looked for as "libmirel.so", then "mirel.so", in each folder of the module path in turn.
// The module path is MachineOptions::modulePath when given, else the folder of the running
// program followed by the folders of $VSPBOX_MODULE_PATH (colon-separated).

#include "platform/kernel/io.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#define VSP_DRIVER_ENTRY extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry

namespace vsp {

inline constexpr const char* kDriverEntrySymbol = "DriverEntry";

std::vector<std::filesystem::path> ModuleSearchPath();
// The first "lib<stem>.so", then "<stem>.so", in the module path; empty when there is none.
std::filesystem::path FindModuleFile(const std::string& stem);

// A loaded image; closing it (the destructor) unmaps the driver's code.
class DriverImage {
public:
    // Finds and loads the image an ImagePath names; null with `error` set when it cannot be
    // found, loaded, or has no entry point.
    static std::unique_ptr<DriverImage> Load(std::u16string_view imagePath, std::string* error);
    ~DriverImage();
    DriverImage(const DriverImage&) = delete;
    DriverImage& operator=(const DriverImage&) = delete;

    DRIVER_INITIALIZE* Entry() const { return m_entry; }
    const std::filesystem::path& File() const { return m_file; }

private:
    DriverImage(void* handle, DRIVER_INITIALIZE* entry, std::filesystem::path file)
        : m_handle(handle), m_entry(entry), m_file(std::move(file)) {}

    void* m_handle;
    DRIVER_INITIALIZE* m_entry;
    std::filesystem::path m_file;
};

} // namespace vsp
