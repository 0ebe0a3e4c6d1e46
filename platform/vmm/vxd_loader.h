#pragma once
// VXDLDR's state: the loaded virtual devices, and the Win32 handles VWIN32 holds to them.
//
// Concurrency: m_loadLock makes loads and unloads one at a time (a device's init and exit run
// under it); m_lock guards the list and the handle counts, and is never held while a control
// procedure runs.

#include "platform/vmm/vxdldr.h"

#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace vsp::vmm {

class VxdLoader {
public:
    VxdLoader() = default;
    ~VxdLoader();
    VxdLoader(const VxdLoader&) = delete;
    VxdLoader& operator=(const VxdLoader&) = delete;

    ULONG Load(const std::string& fileName, DDB** ddb);
    ULONG Unload(const std::string& moduleName);
    VxdDeviceInfo* DeviceList();
    // The file of the device whose SYS_DYNAMIC_DEVICE_INIT runs now; empty when none.
    std::string InitializingFile();
    // Unloads every device, newest first; what refuses goes to `problems`.
    void UnloadAll(std::vector<std::string>& problems);

    // VWIN32's handles. OpenForWin32 finds the device by module name or file name, loading a
    // device file ("NAME.VXD") that is not loaded, and sends it DIOC_OPEN; null with the Win32
    // error when there is no such device or it refuses the open.
    DDB* OpenForWin32(const std::string& name, ULONG* error);
    // Sends a request of a Win32 handle; its Win32 error code.
    ULONG ControlForWin32(DDB* ddb, DIOCParams& parameters);
    // Sends DIOC_CLOSEHANDLE and lets the handle go.
    void CloseForWin32(DDB* ddb);

private:
    struct Device {
        VxdDeviceInfo info{};
        std::string moduleName;
        std::string fileName;
        void* image = nullptr;
        DDB* ddb = nullptr;
        unsigned win32Handles = 0;
        bool unloading = false;
    };

    Device* FindLocked(const std::string& name);
    void RelinkLocked();
    // Sends EXIT and closes the image; false (the device stays) when it refuses.
    bool UnloadDevice(Device& device, std::string* refusal);

    std::mutex m_loadLock;
    std::mutex m_lock;
    std::list<Device> m_devices; // load order
    std::string m_initializing;  // the device in its init
};

} // namespace vsp::vmm
