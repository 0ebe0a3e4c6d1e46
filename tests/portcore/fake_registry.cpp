/*
 * Keeps an in-memory registry tree for the port core's tests. FakeKeyNode owns its values and
 * subkeys in maps ordered without regard to case, and stores each value as a type plus raw bytes
 * that its setters encode little-endian. FakeKey presents a node as an IRegistryKey and copies a
 * value's bytes into the caller's buffer. FakeKeySource opens keys over one root node, remembers
 * the access asked for, and fails every open while marked missing. Keys only refer to nodes, so
 * the tree must outlive them.
 */
#include "tests/portcore/fake_registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace portcore_test {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    // Compares after tolower, casting each char to unsigned char first. "PortName" and "portname"
    // are one key, and a prefix sorts before longer names.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

void FakeKeyNode::SetRaw(const std::string& name, RegistryType type,
                         std::vector<std::uint8_t> data) {
    // Replaces the type and data of a value whose name matches in any case; the map keeps the
    // first spelling of the name.
    m_values[name] = {type, std::move(data)};
}

// Low byte first: u"A" (0x0041) gives 41 00.
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text) {
    std::vector<std::uint8_t> data;
    for (char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return data;
}

void FakeKeyNode::SetString(const std::string& name, const std::u16string& text) {
    std::vector<std::uint8_t> data = Utf16Bytes(text);
    data.push_back(0);
    data.push_back(0);
    SetRaw(name, RegistryType::String, std::move(data));
}

void FakeKeyNode::SetAnsiString(const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    SetRaw(name, RegistryType::String, std::move(data));
}

void FakeKeyNode::SetDword(const std::string& name, std::uint32_t value) {
    // Example: 0x12345678 is stored as 78 56 34 12.
    SetRaw(name, RegistryType::Dword,
           {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

void FakeKeyNode::SetBinary(const std::string& name, std::vector<std::uint8_t> bytes) {
    SetRaw(name, RegistryType::Binary, std::move(bytes));
}

void FakeKeyNode::Delete(const std::string& name) {
    m_values.erase(name);
}

FakeKeyNode& FakeKeyNode::Subkey(const std::string& name) {
    // Creates the subkey on first use and returns the same node afterwards. The node is held by
    // unique_ptr, so the reference stays valid.
    auto& slot = m_subkeys[name];
    if (!slot)
        slot = std::make_unique<FakeKeyNode>();
    return *slot;
}

const FakeKeyNode::Value* FakeKeyNode::Find(const std::string& name) const {
    auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : &it->second;
}

FakeKeyNode* FakeKeyNode::FindSubkey(const std::string& name) {
    auto it = m_subkeys.find(name);
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

// A value that fits exactly is read. A larger one copies nothing and reports the size needed:
// "COM7" from SetString (10 bytes) into an 8-byte buffer gives TooLarge with 10.
ValueRead FakeKey::ReadValue(std::string_view name, std::span<std::uint8_t> buffer) {
    const FakeKeyNode::Value* value = m_node.Find(std::string(name));
    if (value == nullptr)
        return {ValueResult::Absent, RegistryType::None, 0};
    if (value->data.size() > buffer.size())
        return {ValueResult::TooLarge, value->type, value->data.size()};
    if (!value->data.empty())
        std::memcpy(buffer.data(), value->data.data(), value->data.size());
    return {ValueResult::Read, value->type, value->data.size()};
}

bool FakeKey::WriteDword(std::string_view name, std::uint32_t value) {
    m_node.SetDword(std::string(name), value);
    return true;
}

std::unique_ptr<IRegistryKey> FakeKey::OpenSubkey(std::string_view name) {
    FakeKeyNode* subkey = m_node.FindSubkey(std::string(name));
    if (subkey == nullptr)
        return nullptr;
    return std::make_unique<FakeKey>(*subkey, m_form);
}

std::unique_ptr<IRegistryKey> FakeKeySource::OpenDeviceKey(KeyAccess access) {
    // Recorded before the missing check, so a failed open is seen too.
    m_lastAccess = access;
    if (m_missing)
        return nullptr;
    return std::make_unique<FakeKey>(m_node, m_form);
}

} // namespace portcore_test
