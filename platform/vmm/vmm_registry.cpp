/*
 * Carries the VMM registry services onto the machine's registry. The fixed local-machine handle
 * resolves to the hive root and any other handle resolves through the user handle table. ANSI
 * names are converted, and registry statuses are mapped to Win32 codes. Opened and created keys
 * get a new handle with all access, and closing the fixed handle does nothing.
 */
#include "platform/vmm/vmm_registry.h"

#include "platform/base/text.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

#include <cstring>

namespace {

// The Win32 registry API's codes, which the VMM's services share.
constexpr LONG kSuccess = 0;
constexpr LONG kFileNotFound = 2;
constexpr LONG kAccessDenied = 5;
constexpr LONG kInvalidHandle = 6;
constexpr LONG kInvalidParameter = 87;
constexpr LONG kMoreData = 234;
constexpr LONG kKeyDeleted = 1018;
constexpr ACCESS_MASK kAllAccess = 0xF003F;

vsp::Registry& TheRegistry() {
    return vsp::Kernel::Get().GetRegistry();
}

// Every status not listed here comes out as access denied.
LONG ErrorOf(vsp::RegistryStatus status) {
    switch (status) {
    case vsp::RegistryStatus::Success:
        return kSuccess;
    case vsp::RegistryStatus::NotFound:
        return kFileNotFound;
    case vsp::RegistryStatus::KeyDeleted:
        return kKeyDeleted;
    case vsp::RegistryStatus::InvalidName:
        return kInvalidParameter;
    default:
        return kAccessDenied;
    }
}

bool Resolve(VMMHKEY handle, vsp::Registry::KeyPtr& key) {
    if (handle == VMM_HKEY_LOCAL_MACHINE) {
        key = TheRegistry().HiveKey(vsp::Registry::Hive::LocalMachine);
        return true;
    }
    ACCESS_MASK access = 0;
    // Any other handle must be one the table issued; a failed lookup becomes an invalid handle for
    // the caller.
    return TheRegistry().UserHandles().Lookup(handle, key, access);
}

std::u16string NameOf(const char* text) {
    return text != nullptr ? vsp::FromAnsi(text) : std::u16string();
}

LONG OpenOrCreate(VMMHKEY parent, const char* subKey, VMMHKEY* result, bool create) {
    if (result == nullptr)
        return kInvalidParameter;
    *result = 0;
    vsp::Registry::KeyPtr base;
    if (!Resolve(parent, base))
        return kInvalidHandle;
    vsp::Registry& registry = TheRegistry();
    vsp::Registry::KeyPtr key;
    vsp::RegistryStatus status = create ? registry.CreateKey(base, NameOf(subKey), key)
                                        : registry.OpenKey(base, NameOf(subKey), key);
    if (status != vsp::RegistryStatus::Success)
        return ErrorOf(status);
    *result = registry.UserHandles().Insert(key, kAllAccess);
    return kSuccess;
}

bool IsText(ULONG type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

} // namespace

LONG _RegOpenKey(VMMHKEY key, const char* subKey, VMMHKEY* result) {
    return OpenOrCreate(key, subKey, result, false);
}

LONG _RegCreateKey(VMMHKEY key, const char* subKey, VMMHKEY* result) {
    // Create needs a subkey name, while open passes a null one on through NameOf as an empty name.
    if (subKey == nullptr)
        return kInvalidParameter;
    return OpenOrCreate(key, subKey, result, true);
}

LONG _RegCloseKey(VMMHKEY key) {
    // The predefined root is never inserted in the table, so closing it succeeds without touching
    // the table.
    if (key == VMM_HKEY_LOCAL_MACHINE)
        return kSuccess;
    return TheRegistry().UserHandles().Close(key) ? kSuccess : kInvalidHandle;
}

LONG _RegQueryValueEx(VMMHKEY key, const char* valueName, ULONG*, ULONG* type, UCHAR* data,
                      ULONG* size) {
    vsp::Registry::KeyPtr node;
    if (!Resolve(key, node))
        return kInvalidHandle;
    // Data without a size to check against is refused, while null data with a size asks for the
    // size only.
    if (data != nullptr && size == nullptr)
        return kInvalidParameter;
    vsp::RegistryValue value;
    if (vsp::RegistryStatus status = TheRegistry().GetValue(node, NameOf(valueName), value);
        status != vsp::RegistryStatus::Success)
        return ErrorOf(status);
    std::vector<UCHAR> bytes = value.AnsiBytes();
    // Example: a REG_SZ stored as the 3 bytes "abc" becomes 4 bytes, so a 3-byte buffer gets more
    // data with *size set to 4.
    if (IsText(value.type) && (bytes.empty() || bytes.back() != 0))
        bytes.push_back(0);
    if (type != nullptr)
        *type = value.type;
    // Data is null here too (checked above), so only the type comes back.
    if (size == nullptr)
        return kSuccess;
    auto needed = static_cast<ULONG>(bytes.size());
    // A short buffer gets nothing copied, only the size it needs.
    if (data != nullptr && *size < needed) {
        *size = needed;
        return kMoreData;
    }
    // An empty value copies nothing and reports a size of 0.
    if (data != nullptr && needed != 0)
        std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return kSuccess;
}

LONG _RegSetValueEx(VMMHKEY key, const char* valueName, ULONG, ULONG type, const UCHAR* data,
                    ULONG size) {
    vsp::Registry::KeyPtr node;
    if (!Resolve(key, node))
        return kInvalidHandle;
    // Null data passes only with a size of 0.
    if (data == nullptr && size != 0)
        return kInvalidParameter;
    return ErrorOf(TheRegistry().SetValue(node, NameOf(valueName),
                                          vsp::RegistryValue::FromAnsi(type, data, size)));
}
