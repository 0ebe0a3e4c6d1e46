/*
 * Loads 9x virtual devices from shared objects and keeps the list of loaded devices that VXDLDR
 * reports. Load turns a file name into a module file, checks the exported DDB, records the device
 * and sends SYS_DYNAMIC_DEVICE_INIT. UnloadDevice sends SYS_DYNAMIC_DEVICE_EXIT, then waits for
 * ring-0 threads, transport completions and VM events that may still run the device's code, and
 * only then removes the device and closes its image. m_loadLock serializes whole loads and
 * unloads. m_lock guards the list and is released around every call into a device's control
 * procedure. Win32 opens count handles on a device; a device with open handles is not unloaded.
 */
#include "platform/vmm/vxd_loader.h"

#include "platform/base/text.h"
#include "platform/kernel/driver_loader.h"
#include "platform/vmm/event_thread.h"
#include "platform/vmm/vmm.h"
#include "platform/vmm/vtdi.h"
#include "platform/vmm/vwin32.h"

#include <cctype>
#include <dlfcn.h>

namespace vsp::vmm {

namespace {

// Win32 errors of an open.
constexpr ULONG kFileNotFound = 2;
constexpr ULONG kGenFailure = 31;

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The module name of a DDB: its name without the blank padding.
std::string ModuleNameOf(const DDB& ddb) {
    // The DDB name is fixed-width and need not be terminated, so the whole field is taken and
    // trailing blanks and NULs are trimmed: "VTDI    " gives "VTDI".
    std::string name(ddb.Name, sizeof(ddb.Name));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.pop_back();
    return name;
}

// "MIREL9X.VXD" -> "mirel9x"; empty for a name that cannot be a device file.
std::string ImageStem(const std::string& fileName) {
    std::size_t slash = fileName.find_last_of("\\/");
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // "C:\SYS\MIREL9X.VXD" gives "MIREL9X.VXD" and then "mirel9x". Only the last dot is cut, so
    // "a.b.vxd" keeps "a.b" and is refused for its dot.
    std::string stem = Lower(dot == std::string::npos ? name : name.substr(0, dot));
    if (stem.empty() ||
        stem.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        return {};
    return stem;
}

bool NamesDeviceFile(const std::string& name) {
    std::string upper = ToUpperAnsi(name);
    // At least one character must come before the suffix: ".VXD" alone has size 4 and is refused.
    return upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".VXD") == 0;
}

} // namespace

VxdLoader::~VxdLoader() {
    std::vector<std::string> ignored;
    UnloadAll(ignored);
}

// Caller holds m_lock. The name matches either the DDB's module name or the file name stored by
// Load, ignoring case.
VxdLoader::Device* VxdLoader::FindLocked(const std::string& name) {
    std::string upper = ToUpperAnsi(name);
    for (Device& device : m_devices)
        if (ToUpperAnsi(device.moduleName) == upper || ToUpperAnsi(device.fileName) == upper)
            return &device;
    return nullptr;
}

// Rebuilds the Next chain in list order, oldest first, with the last Next null. It must run after
// every insertion or removal, because removal leaves a dangling Next.
void VxdLoader::RelinkLocked() {
    VxdDeviceInfo* previous = nullptr;
    for (Device& device : m_devices) {
        device.info.Next = nullptr;
        if (previous != nullptr)
            previous->Next = &device.info;
        previous = &device.info;
    }
}

ULONG VxdLoader::Load(const std::string& fileName, DDB** ddb) {
    std::lock_guard load(m_loadLock);
    std::string stem = ImageStem(fileName);
    if (stem.empty())
        return VXDLDR_ERR_FILE_OPEN_ERROR;
    std::filesystem::path file = FindModuleFile(stem);
    if (file.empty())
        return VXDLDR_ERR_FILE_OPEN_ERROR;
    // RTLD_NOW resolves every symbol now, so an image with an unresolved symbol fails here as a
    // bad device file.
    void* image = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image == nullptr)
        return VXDLDR_ERR_BAD_DEVICE_FILE;
    auto* const* exported = static_cast<DDB* const*>(::dlsym(image, kVxdDescriptorSymbol));
    DDB* block = exported != nullptr ? *exported : nullptr;
    if (block == nullptr || block->Size != kDdbSize || block->Control_Proc == nullptr ||
        ModuleNameOf(*block).empty()) {
        ::dlclose(image);
        return VXDLDR_ERR_BAD_DEVICE_FILE;
    }
    Device* device = nullptr;
    {
        std::lock_guard guard(m_lock);
        // Duplicates are found by module name under m_lock; the new image is closed again.
        if (FindLocked(ModuleNameOf(*block)) != nullptr) {
            ::dlclose(image);
            return VXDLDR_ERR_DUPLICATE_DEVICE;
        }
        device = &m_devices.emplace_back();
        device->moduleName = ModuleNameOf(*block);
        device->fileName = ToUpperAnsi(fileName);
        device->image = image;
        device->ddb = block;
        // These pointers point into the entry's own strings and stay valid as long as the entry
        // stays in the list.
        device->info.ModuleName = device->moduleName.c_str();
        device->info.FileName = device->fileName.c_str();
        device->info.Ddb = block;
        RelinkLocked();
        // InitializingFile reports this file name while the device's init runs.
        m_initializing = device->fileName;
    }
    // Called without m_lock, so the device's init may use the loader's locked queries.
    ULONG initialized = block->Control_Proc(SYS_DYNAMIC_DEVICE_INIT, nullptr);
    {
        std::lock_guard guard(m_lock);
        m_initializing.clear();
    }
    if (initialized != VXD_SUCCESS) {
        {
            std::lock_guard guard(m_lock);
            m_devices.remove_if([block](const Device& d) { return d.ddb == block; });
            RelinkLocked();
        }
        ::dlclose(image);
        return VXDLDR_ERR_DEVICE_REFUSED;
    }
    if (ddb != nullptr)
        *ddb = block;
    return 0;
}

bool VxdLoader::UnloadDevice(Device& device, std::string* refusal) {
    {
        std::lock_guard guard(m_lock);
        if (device.win32Handles != 0) {
            *refusal = "a Win32 program still holds it open";
            return false;
        }
        // Set before EXIT is sent, so OpenForWin32 treats the device as absent and UnloadAll does
        // not pick it again.
        device.unloading = true;
    }
    if (device.ddb->Control_Proc(SYS_DYNAMIC_DEVICE_EXIT, nullptr) != VXD_SUCCESS) {
        std::lock_guard guard(m_lock);
        device.unloading = false;
        *refusal = "it refused to unload";
        return false;
    }
    // Copied because `device` refers to the entry that the removal below destroys.
    void* image = device.image;
    // A thread of the device may still be on its way out of the device's code, a transport
    // completion may still be returning from it, and an event it scheduled may still be
    // waiting to call into it.
    Vmm::Get().Win32().WaitForRing0Threads();
    Vmm::Get().Tdi().WaitForCalls();
    Vmm::Get().Events().RunVmEvents();
    {
        std::lock_guard guard(m_lock);
        DDB* ddb = device.ddb;
        m_devices.remove_if([ddb](const Device& d) { return d.ddb == ddb; });
        RelinkLocked();
    }
    ::dlclose(image);
    return true;
}

ULONG VxdLoader::Unload(const std::string& moduleName) {
    std::lock_guard load(m_loadLock);
    Device* device = nullptr;
    {
        std::lock_guard guard(m_lock);
        // The pointer is used after m_lock is released. m_loadLock, held until the end, keeps
        // other loads and unloads from removing the entry.
        device = FindLocked(moduleName);
    }
    if (device == nullptr)
        return VXDLDR_ERR_NO_SUCH_DEVICE;
    std::string refusal;
    // The refusal text is dropped; only the error code reports it.
    return UnloadDevice(*device, &refusal) ? 0 : VXDLDR_ERR_DEVICE_UNLOADABLE;
}

std::string VxdLoader::InitializingFile() {
    std::lock_guard guard(m_lock);
    return m_initializing;
}

VxdDeviceInfo* VxdLoader::DeviceList() {
    std::lock_guard guard(m_lock);
    return m_devices.empty() ? nullptr : &m_devices.front().info;
}

void VxdLoader::UnloadAll(std::vector<std::string>& problems) {
    std::lock_guard load(m_loadLock);
    for (;;) {
        // The last entry not already unloading is chosen, so devices unload in reverse order of
        // loading.
        Device* newest = nullptr;
        {
            std::lock_guard guard(m_lock);
            for (Device& device : m_devices)
                if (!device.unloading)
                    newest = &device;
        }
        if (newest == nullptr)
            return;
        std::string refusal;
        std::string name = newest->moduleName;
        if (!UnloadDevice(*newest, &refusal)) {
            problems.push_back("virtual device " + name + " not unloaded: " + refusal);
            std::lock_guard guard(m_lock);
            // Marked so the loop skips this device and ends once every device has been tried.
            newest->unloading = true; // left loaded; not tried again
        }
    }
}

DDB* VxdLoader::OpenForWin32(const std::string& name, ULONG* error) {
    DDB* ddb = nullptr;
    {
        std::lock_guard guard(m_lock);
        Device* device = FindLocked(name);
        // A device being unloaded counts as absent, so the name goes to the load path below.
        if (device != nullptr && !device->unloading) {
            ++device->win32Handles;
            ddb = device->ddb;
        }
    }
    if (ddb == nullptr) {
        // Only names ending in .VXD are loaded on demand, and any load failure is reported as
        // file-not-found. The recursive call then finds the device just loaded.
        if (!NamesDeviceFile(name) || Load(name, nullptr) != 0) {
            *error = kFileNotFound;
            return nullptr;
        }
        return OpenForWin32(name, error);
    }
    DIOCParams parameters{};
    parameters.dwIoControlCode = DIOC_OPEN;
    // DIOC_OPEN is sent after the handle was counted, so an unload cannot start while the open is
    // in progress. A non-zero answer undoes the count.
    ULONG result = ControlForWin32(ddb, parameters);
    if (result != 0) {
        std::lock_guard guard(m_lock);
        if (Device* device = FindLocked(ModuleNameOf(*ddb)))
            --device->win32Handles;
        *error = result == kFileNotFound ? kFileNotFound : kGenFailure;
        return nullptr;
    }
    return ddb;
}

ULONG VxdLoader::ControlForWin32(DDB* ddb, DIOCParams& parameters) {
    // VWIN32 marks the request as a Win32 program's.
    parameters.hDevice = reinterpret_cast<ULONG_PTR>(ddb);
    parameters.tagProcess = 1;
    return ddb->Control_Proc(W32_DEVICEIOCONTROL, &parameters);
}

void VxdLoader::CloseForWin32(DDB* ddb) {
    DIOCParams parameters{};
    parameters.dwIoControlCode = DIOC_CLOSEHANDLE;
    // The device's answer is ignored, and the handle count drops either way.
    ControlForWin32(ddb, parameters);
    std::lock_guard guard(m_lock);
    if (Device* device = FindLocked(ModuleNameOf(*ddb)))
        --device->win32Handles;
}

} // namespace vsp::vmm

ULONG VXDLDR_LoadDevice(const char* fileName, DDB** ddb) {
    // A null file name is reported as an open error, and a null module name as an unknown device.
    if (fileName == nullptr)
        return VXDLDR_ERR_FILE_OPEN_ERROR;
    return vsp::vmm::Vmm::Get().Loader().Load(fileName, ddb);
}

ULONG VXDLDR_UnloadDevice(const char* moduleName) {
    if (moduleName == nullptr)
        return VXDLDR_ERR_NO_SUCH_DEVICE;
    return vsp::vmm::Vmm::Get().Loader().Unload(moduleName);
}

VxdDeviceInfo* VXDLDR_GetDeviceList() {
    return vsp::vmm::Vmm::Get().Loader().DeviceList();
}
