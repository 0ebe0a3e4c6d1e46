#pragma once
// The node of the registry tree. Private to the registry's implementation: every field is
// read and changed only with Registry::m_lock held.

#include "platform/registry/registry.h"

namespace vsp {

class Registry::Key {
public:
    struct NamedValue {
        std::u16string name;
        RegistryValue value;
    };

    std::u16string name;
    Key* parent = nullptr; // null for the root and for keys removed from the tree
    bool deleted = false;
    bool isVolatile = false;
    std::map<std::u16string, KeyPtr> subkeys; // by upper-cased name: case-insensitive order
    std::vector<NamedValue> values;           // in creation order

    NamedValue* FindValue(std::u16string_view valueName);
    KeyPtr FindSubkey(std::u16string_view subkeyName) const;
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

constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// Names that a .reg text can carry: no NUL, carriage return or line feed.
bool IsStorableName(std::u16string_view name);

// Strict UTF-8 to UTF-16; false on a malformed sequence.
bool DecodeUtf8(std::string_view text, std::u16string& result);

} // namespace vsp
