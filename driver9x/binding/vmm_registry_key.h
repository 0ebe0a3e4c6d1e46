#pragma once
// The device key of a Windows 9x port: the device node's hardware key, whose path CONFIGMG
// gives, opened with the VMM's registry services. Value names and text are ANSI.

#include "driver/core/registry_key.h"
#include "platform/vmm/configmg.h"
#include "platform/vmm/vmm_registry.h"

class CVmmRegistryKey : public IRegistryKey {
public:
    // Takes the key over; the destructor closes it.
    explicit CVmmRegistryKey(VMMHKEY key) : m_key(key) {}
    ~CVmmRegistryKey() override { _RegCloseKey(m_key); }
    CVmmRegistryKey(const CVmmRegistryKey&) = delete;
    CVmmRegistryKey& operator=(const CVmmRegistryKey&) = delete;

    TextForm ValueTextForm() const override { return TextForm::Ansi; }
    ValueRead ReadValue(std::string_view name, std::span<std::uint8_t> buffer) override;
    bool WriteDword(std::string_view name, std::uint32_t value) override;
    std::unique_ptr<IRegistryKey> OpenSubkey(std::string_view name) override;

private:
    VMMHKEY m_key;
};

// Opens the hardware key of a device node; the same key serves reading and writing.
class CDevnodeKeySource : public IDeviceKeySource {
public:
    explicit CDevnodeKeySource(DEVNODE devnode) : m_devnode(devnode) {}
    std::unique_ptr<IRegistryKey> OpenDeviceKey(KeyAccess access) override;

private:
    DEVNODE m_devnode;
};
