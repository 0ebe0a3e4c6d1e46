#pragma once
// The device key of a Windows 2000/XP port through the kernel's registry calls: values are read
// with ZwQueryValueKey, subkeys opened with ZwOpenKey, and the key itself comes from the
// physical device object (IoOpenDeviceRegistryKey, PLUGPLAY_REGKEY_DEVICE).

#include "driver/core/registry_key.h"
#include "platform/kernel/ntddk.h"

class NtRegistryKey : public IRegistryKey {
public:
    // Takes the handle over; the destructor closes it.
    explicit NtRegistryKey(HANDLE key) : m_key(key) {}
    ~NtRegistryKey() override;
    NtRegistryKey(const NtRegistryKey&) = delete;
    NtRegistryKey& operator=(const NtRegistryKey&) = delete;

    TextForm ValueTextForm() const override { return TextForm::Utf16; }
    ValueRead ReadValue(std::string_view name, std::span<std::uint8_t> buffer) override;
    bool WriteDword(std::string_view name, std::uint32_t value) override;
    std::unique_ptr<IRegistryKey> OpenSubkey(std::string_view name) override;

private:
    HANDLE m_key;
};

class NtDeviceKeySource : public IDeviceKeySource {
public:
    explicit NtDeviceKeySource(DEVICE_OBJECT* physicalDevice) : m_physicalDevice(physicalDevice) {}
    std::unique_ptr<IRegistryKey> OpenDeviceKey(KeyAccess access) override;

private:
    DEVICE_OBJECT* m_physicalDevice;
};
