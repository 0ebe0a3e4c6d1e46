#pragma once
// The node of the registry tree. Private to the registry's implementation: every field is
// read and changed only with Registry::m_lock held.

#include "platform/registry/registry.h"

#include <unordered_map>

namespace vsp {

class Registry::Key {
public:
    struct NamedValue {
        std::u16string name;
        RegistryValue value;
    };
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

    // Values in creation order; lookups by name go through an index of folded names.
    const std::vector<NamedValue>& Values() const { return m_values; }
    const NamedValue* FindValue(std::u16string_view valueName) const;
    void SetValue(std::u16string_view valueName, RegistryValue value);
    bool EraseValue(std::u16string_view valueName);
    void ClearValues();

private:
    SubkeyMap m_subkeys;
    mutable std::optional<std::pair<size_t, SubkeyMap::const_iterator>> m_cursor;
    std::vector<NamedValue> m_values;
    std::unordered_map<std::u16string, size_t> m_valueIndex; // folded name -> position
};

// One step of a .reg text, checked while parsing so that applying it cannot fail.
struct RegistryOperation {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    std::u16string keyPath; // editor form: root name, then the components
    std::u16string valueName;
    RegistryValue value;
};

// Creates a key below `parent` (null: the root of a new tree).
Registry::KeyPtr AddSubkey(Registry::Key* parent, std::u16string_view name, bool isVolatile);
// Takes a key and everything below it out of the tree; they are marked deleted.
void RemoveKey(Registry::Key& key);

// Key names as the tree compares them.
std::u16string FoldName(std::u16string_view name);

// The platform's limits: a key name of 255 characters, a value name of 16383, a tree 512
// levels deep (counted from the root: HKEY_LOCAL_MACHINE\A is level 2), value data of 1 MB
// (the size the platform's registry files hold in one value).
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxValueDataSize = 1024 * 1024;

// Names that a .reg text can carry and a terminal can show: no control characters (C0, DEL
// and C1), which also keeps out NUL, carriage return and line feed.
bool IsStorableName(std::u16string_view name);

// Strict UTF-8 to UTF-16; false on a malformed sequence.
bool DecodeUtf8(std::string_view text, std::u16string& result);

} // namespace vsp
