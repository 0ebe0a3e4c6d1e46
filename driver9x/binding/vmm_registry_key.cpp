/*
 * Maps VMM registry results onto the core's value reads, writes and key opens, copying each name
 * into a std::string so the VMM calls get a terminated string. The device key's path comes from
 * CONFIGMG into a heap buffer sized by a first query.
 */
#include "driver9x/binding/vmm_registry_key.h"

#include "driver/core/core_memory.h"

#include <string>

namespace {
constexpr LONG kSuccess = 0;
constexpr LONG kFileNotFound = 2;
constexpr LONG kMoreData = 234;
} // namespace

ValueRead CVmmRegistryKey::ReadValue(std::string_view name, std::span<std::uint8_t> buffer) {
    std::string valueName(name);
    ULONG type = 0;
    auto size = static_cast<ULONG>(buffer.size());
    // With an empty buffer the data pointer is null, so the call asks only for the type and size.
    LONG result = _RegQueryValueEx(m_key, valueName.c_str(), nullptr, &type,
                                   buffer.empty() ? nullptr : buffer.data(), &size);
    ValueRead read;
    read.type = static_cast<RegistryType>(type);
    read.length = size;
    if (result == kFileNotFound) {
        read.result = ValueResult::Absent;
    } else if (result == kMoreData || (result == kSuccess && buffer.empty() && size != 0)) {
        read.result = ValueResult::TooLarge;
    } else if (result == kSuccess) {
        read.result = ValueResult::Read;
    } else {
        read.result = ValueResult::Failed;
    }
    return read;
}

bool CVmmRegistryKey::WriteDword(std::string_view name, std::uint32_t value) {
    std::string valueName(name);
    return _RegSetValueEx(m_key, valueName.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const UCHAR*>(&value), sizeof(value)) == kSuccess;
}

std::unique_ptr<IRegistryKey> CVmmRegistryKey::OpenSubkey(std::string_view name) {
    std::string subkey(name);
    VMMHKEY key = 0;
    if (_RegOpenKey(m_key, subkey.c_str(), &key) != kSuccess)
        return nullptr;
    return std::make_unique<CVmmRegistryKey>(key);
}

std::unique_ptr<IRegistryKey> CDevnodeKeySource::OpenDeviceKey(KeyAccess) {
    ULONG length = 0;
    if (_CONFIGMG_Get_DevNode_Key_Size(&length, m_devnode, nullptr, CM_REGISTRY_HARDWARE) !=
            CR_SUCCESS ||
        length == 0)
        return nullptr;
    // Freed on every path once the open has been tried.
    auto* path = static_cast<char*>(CoreAllocate(length));
    if (path == nullptr)
        return nullptr;
    VMMHKEY key = 0;
    // The key is opened only when CONFIGMG filled in the path.
    bool opened = _CONFIGMG_Get_DevNode_Key(m_devnode, nullptr, path, length,
                                            CM_REGISTRY_HARDWARE) == CR_SUCCESS &&
                  _RegOpenKey(VMM_HKEY_LOCAL_MACHINE, path, &key) == kSuccess;
    CoreFree(path);
    if (!opened)
        return nullptr;
    return std::make_unique<CVmmRegistryKey>(key);
}
