/*
 * Wraps an open registry key handle, which is closed on destruction. Values are read into a
 * caller's buffer, DWORDs are written, subkeys are opened relative to the key for reading, and a
 * device's own key is opened from its physical device object.
 */
#include "driver/nt/nt_registry_key.h"

#include "framework/unicode_string.h"

#include <cstddef>
#include <string>

namespace {

// The size of the fixed fields of the partial information that come before its data.
constexpr std::size_t kPartialHeader = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);

} // namespace

NtRegistryKey::~NtRegistryKey() {
    ZwClose(m_key);
}

ValueRead NtRegistryKey::ReadValue(std::string_view name, std::span<std::uint8_t> buffer) {
    CUnicodeString valueName(std::string(name).c_str());
    // The query buffer is the header plus the caller's buffer, so a 4-byte buffer gives the header
    // and 4 bytes of data.
    std::size_t size = kPartialHeader + buffer.size();
    // The size must fit the ULONG length that the query takes.
    if (size > 0xFFFFFFFF)
        return {ValueResult::Failed, RegistryType::None, 0};
    auto* information = static_cast<KEY_VALUE_PARTIAL_INFORMATION*>(
        ExAllocatePoolWithTag(NonPagedPool, size, kRuxenPoolTag));
    if (information == nullptr)
        return {ValueResult::Failed, RegistryType::None, 0};
    ULONG resultLength = 0;
    NTSTATUS status = ZwQueryValueKey(m_key, &valueName, KeyValuePartialInformation, information,
                                      static_cast<ULONG>(size), &resultLength);
    ValueRead read;
    if (status == STATUS_OBJECT_NAME_NOT_FOUND) {
        read.result = ValueResult::Absent;
    } else if (status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) {
        read.result = ValueResult::TooLarge;
        // The reported length includes the header, so only the data part is returned, letting the
        // caller size a new buffer.
        read.length = resultLength > kPartialHeader ? resultLength - kPartialHeader : 0;
    } else if (NT_SUCCESS(status) && information->DataLength <= buffer.size()) {
        read.result = ValueResult::Read;
        read.type = static_cast<RegistryType>(information->Type);
        read.length = information->DataLength;
        if (read.length != 0)
            RtlCopyMemory(buffer.data(), information->Data, read.length);
    } else {
        read.result = ValueResult::Failed;
    }
    ExFreePoolWithTag(information, kRuxenPoolTag);
    return read;
}

bool NtRegistryKey::WriteDword(std::string_view name, std::uint32_t value) {
    CUnicodeString valueName(std::string(name).c_str());
    ULONG data = value;
    return NT_SUCCESS(ZwSetValueKey(m_key, &valueName, 0, REG_DWORD, &data, sizeof(data)));
}

std::unique_ptr<IRegistryKey> NtRegistryKey::OpenSubkey(std::string_view name) {
    CUnicodeString subkeyName(std::string(name).c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &subkeyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               m_key, nullptr);
    HANDLE subkey = nullptr;
    // Subkeys are opened for reading only.
    if (!NT_SUCCESS(ZwOpenKey(&subkey, KEY_READ, &attributes)))
        return nullptr;
    return std::make_unique<NtRegistryKey>(subkey);
}

std::unique_ptr<IRegistryKey> NtDeviceKeySource::OpenDeviceKey(KeyAccess access) {
    HANDLE key = nullptr;
    // Read-write access adds only the right to set values.
    ACCESS_MASK rights = access == KeyAccess::ReadWrite ? KEY_READ | KEY_SET_VALUE : KEY_READ;
    if (!NT_SUCCESS(
            IoOpenDeviceRegistryKey(m_physicalDevice, PLUGPLAY_REGKEY_DEVICE, rights, &key)))
        return nullptr;
    return std::make_unique<NtRegistryKey>(key);
}
