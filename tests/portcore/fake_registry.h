#pragma once
// An in-memory device key for the port core's tests: typed values with raw data, subkeys, and
// names compared without regard to case, as the registry does.

#include "driver/core/registry_key.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace portcore_test {

// Text as UTF-16 little-endian bytes, without a terminator.
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text);

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class FakeKeyNode {
public:
    struct Value {
        RegistryType type = RegistryType::None;
        std::vector<std::uint8_t> data;
    };

    void SetRaw(const std::string& name, RegistryType type, std::vector<std::uint8_t> data);
    // REG_SZ in UTF-16 with its NUL (or ANSI with its NUL for an ANSI registry).
    void SetString(const std::string& name, const std::u16string& text);
    void SetAnsiString(const std::string& name, const std::string& text);
    void SetDword(const std::string& name, std::uint32_t value);
    void SetBinary(const std::string& name, std::vector<std::uint8_t> bytes);
    void Delete(const std::string& name);
    FakeKeyNode& Subkey(const std::string& name);

    const Value* Find(const std::string& name) const;
    FakeKeyNode* FindSubkey(const std::string& name);

private:
    std::map<std::string, Value, CaseInsensitiveLess> m_values;
    std::map<std::string, std::unique_ptr<FakeKeyNode>, CaseInsensitiveLess> m_subkeys;
};

// An open key over a node; the node outlives it.
class FakeKey : public IRegistryKey {
public:
    FakeKey(FakeKeyNode& node, TextForm form) : m_node(node), m_form(form) {}
    TextForm ValueTextForm() const override { return m_form; }
    ValueRead ReadValue(std::string_view name, std::span<std::uint8_t> buffer) override;
    bool WriteDword(std::string_view name, std::uint32_t value) override;
    std::unique_ptr<IRegistryKey> OpenSubkey(std::string_view name) override;

private:
    FakeKeyNode& m_node;
    TextForm m_form;
};

// A device key source over a node; "missing" makes every open fail.
class FakeKeySource : public IDeviceKeySource {
public:
    explicit FakeKeySource(FakeKeyNode& node, TextForm form = TextForm::Utf16)
        : m_node(node), m_form(form) {}
    std::unique_ptr<IRegistryKey> OpenDeviceKey(KeyAccess access) override;
    KeyAccess LastAccess() const { return m_lastAccess; }
    void SetMissing(bool missing) { m_missing = missing; }

private:
    FakeKeyNode& m_node;
    TextForm m_form;
    bool m_missing = false;
    KeyAccess m_lastAccess = KeyAccess::Read;
};

} // namespace portcore_test
