#pragma once
// The node of the registry tree. Private to the registry's implementation: every field is
// read and changed only with Registry::m_lock held.

#include "platform/registry/registry.h"

#include <cstddef>
#include <cstdint>

namespace vsp {

// The platform's limits: a key name of 255 characters, a value name of 16383, a tree 512
// levels deep (counted from the root: HKEY_LOCAL_MACHINE\A is level 2), value data of 1 MB
// (the size the platform's registry files hold in one value), 65536 values in one key, and a
// registry of 64 MB as its hive counts it: each key a cell of 80 bytes and its name, each value
// a cell of 24 bytes, its name and its data (names in UTF-16).
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxValueDataSize = 1024 * 1024;
constexpr size_t kMaxValuesPerKey = 65536;
constexpr size_t kMaxRegistrySize = 64u << 20;
constexpr size_t kKeyCellSize = 80;
constexpr size_t kValueCellSize = 24;

inline size_t KeyCost(std::u16string_view name) {
    return kKeyCellSize + name.size() * sizeof(char16_t);
}

// One value as the tree keeps it: its name, type and data in a single block of memory, so that
// a value costs little more than its name and its data. Moves only.
class StoredValue {
public:
    StoredValue() = default;
    StoredValue(std::u16string_view name, ULONG type, std::span<const UCHAR> data);

    std::u16string_view Name() const;
    ULONG Type() const;
    std::span<const UCHAR> Data() const;
    RegistryValue Value() const;
    // What the value counts toward the registry's size.
    size_t Cost() const {
        return kValueCellSize + Name().size() * sizeof(char16_t) + Data().size();
    }

private:
    struct Header {
        ULONG type;
        std::uint32_t nameLength; // characters
        std::uint32_t dataLength; // bytes
    };
    const Header& Head() const { return *reinterpret_cast<const Header*>(m_block.get()); }

    std::unique_ptr<std::byte[]> m_block; // the header, the name, the data
};

class Registry::Key {
public:
    using SubkeyMap = std::map<std::u16string, KeyPtr>; // by folded name: case-insensitive order

    Key() = default;
    // Releases the keys below one level at a time, so that a deep tree never recurses.
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    std::u16string name;
    Key* parent = nullptr; // null for the root and for keys removed from the tree
    size_t depth = 0;      // levels below the root
    bool deleted = false;
    bool isVolatile = false;

    const SubkeyMap& Subkeys() const { return m_subkeys; }
    KeyPtr FindSubkey(std::u16string_view subkeyName) const;
    void InsertSubkey(KeyPtr subkey);
    void EraseSubkey(std::u16string_view subkeyName);
    // Takes every subkey out of this key (they keep their own subkeys).
    SubkeyMap TakeSubkeys();
    // The subkey at `index` in name order, or null. Enumerating by rising index is linear in
    // all: the position of the last lookup is remembered until the subkeys change.
    const Key* SubkeyAt(size_t index) const;

    // Values in creation order; lookups by name go through an index of their hashes once the
    // key has more than a few.
    const std::vector<StoredValue>& Values() const { return m_values; }
    const StoredValue* FindValue(std::u16string_view valueName) const;
    // Stores the value under its name, in place of one of that name (whose letters stay).
    void SetValue(StoredValue value);
    bool EraseValue(std::u16string_view valueName);
    void ClearValues();
    // What the values count toward the registry's size.
    size_t ValuesCost() const { return m_valuesCost; }

private:
    static constexpr std::uint32_t kNoSlot = 0;
    std::optional<size_t> FindPosition(std::u16string_view valueName) const;
    void IndexValue(size_t position);
    void RebuildIndex();

    SubkeyMap m_subkeys;
    mutable std::optional<std::pair<size_t, SubkeyMap::const_iterator>> m_cursor;
    std::vector<StoredValue> m_values;
    // Open addressing by the hash of the folded name: position + 1, or kNoSlot. Empty while the
    // key has few values, which are then found by comparing their names.
    std::vector<std::uint32_t> m_valueIndex;
    size_t m_valuesCost = 0;
};

// One step of a .reg text, checked while parsing so that applying it cannot fail. A value's
// step acts on the key of the section step before it. Kept small: a text of many values holds
// one step for each.
struct RegistryOperation {
    enum class Kind : std::uint8_t { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    std::uint32_t section = 0; // of a CreateKey or DeleteKey step: its ParsedRegistryText section
    StoredValue value;         // SetValue: the value; DeleteValue: its name alone
};

struct ParsedRegistryText {
    struct Section {
        std::u16string keyPath; // editor form: root name, then the components
        size_t valuesSet = 0;   // the SetValue steps that follow it
    };
    std::vector<RegistryOperation> operations;
    std::vector<Section> sections;
    size_t cost = 0; // what the text adds, counted as if nothing it sets were there before
};

// Creates a key below `parent` (null: the root of a new tree).
Registry::KeyPtr AddSubkey(Registry::Key* parent, std::u16string_view name, bool isVolatile);
// Takes a key and everything below it out of the tree; they are marked deleted. Returns what
// they counted toward the registry's size.
size_t RemoveKey(Registry::Key& key);

// Key names as the tree compares them.
std::u16string FoldName(std::u16string_view name);

// Names that a .reg text can carry and a terminal can show: no control characters (C0, DEL
// and C1), which also keeps out NUL, carriage return and line feed.
bool IsStorableName(std::u16string_view name);

// Strict UTF-8 to UTF-16; false on a malformed sequence.
bool DecodeUtf8(std::string_view text, std::u16string& result);

} // namespace vsp
