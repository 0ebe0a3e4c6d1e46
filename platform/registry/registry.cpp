// The registry tree: keys, values, enumeration and paths. Text import and export live in
// registry_text.cpp, the file in registry_file.cpp.

#include "platform/registry/registry.h"

#include "platform/base/text.h"
#include "platform/registry/key.h"

#include <cstring>
#include <utility>

namespace vsp {

namespace {

// Appends each UTF-16 unit as two bytes, low byte first: u"A" (0x0041) becomes 41 00. No
// terminator is added; callers append one where the type needs it.
void AppendUtf16(std::vector<UCHAR>& bytes, std::u16string_view text) {
    for (char16_t c : text) {
        bytes.push_back(static_cast<UCHAR>(c & 0xFF));
        bytes.push_back(static_cast<UCHAR>(c >> 8));
    }
}

// The UTF-16LE text of `bytes`, an odd last byte ignored.
std::u16string ReadUtf16(std::span<const UCHAR> bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // Steps two bytes at a time while a full pair remains, so five bytes yield two units and the
    // fifth byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return text;
}

// REG_MULTI_SZ is left out, so AsString refuses it while AsMultiString reads it.
bool IsStringType(ULONG type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Splits a relative path into its components. A single trailing backslash is tolerated;
// a leading backslash or an empty component makes the path invalid.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& components) {
    components.clear();
    if (path.empty())
        return true;
    // Only one trailing backslash is dropped: "A\B\" splits to A and B, while "A\B\\" leaves an
    // empty last component and fails.
    if (path.back() == u'\\')
        path.remove_suffix(1);
    while (true) {
        size_t separator = path.find(u'\\');
        std::u16string_view component = path.substr(0, separator);
        // Each component must be 1 to kMaxKeyNameLength characters with no control characters;
        // "\A" fails on its empty first component and "A\\B" on its empty middle one. Components
        // pushed before a failure stay in `components`, which callers ignore when false is
        // returned.
        if (component.empty() || component.size() > kMaxKeyNameLength || !IsStorableName(component))
            return false;
        components.push_back(component);
        if (separator == std::u16string_view::npos)
            return true;
        path.remove_prefix(separator + 1);
    }
}

// `prefix`, then a backslash and the name of each key of `chain`, which runs from the deepest
// key up.
std::u16string JoinPath(std::u16string_view prefix,
                        const std::vector<const Registry::Key*>& chain) {
    size_t length = prefix.size();
    for (const Registry::Key* key : chain)
        length += 1 + key->name.size();
    std::u16string path;
    path.reserve(length);
    path += prefix;
    // Walks the chain backwards, so the topmost key comes first in the path.
    for (auto key = chain.rbegin(); key != chain.rend(); ++key) {
        path += u'\\';
        path += (*key)->name;
    }
    return path;
}

// A null key reports NotFound and a key removed from the tree reports KeyDeleted; the public
// operations on a key start with this check.
RegistryStatus Check(const Registry::KeyPtr& key) {
    if (!key)
        return RegistryStatus::NotFound;
    return key->deleted ? RegistryStatus::KeyDeleted : RegistryStatus::Success;
}

} // namespace

// The upper-cased name is the key of each subkey map, which makes lookups case-insensitive and
// orders enumeration by folded name, while the key keeps its own spelling in `name`.
std::u16string FoldName(std::u16string_view name) {
    return ToUpper(name);
}

// With a null parent the key stands alone, as the root does; otherwise it lies one level below its
// parent and is entered in the parent's map under its folded name.
Registry::KeyPtr AddSubkey(Registry::Key* parent, std::u16string_view name, bool isVolatile) {
    auto key = std::make_shared<Registry::Key>();
    key->name = std::u16string(name);
    key->parent = parent;
    key->isVolatile = isVolatile;
    if (parent != nullptr) {
        key->depth = parent->depth + 1;
        parent->InsertSubkey(key);
    }
    return key;
}

size_t RemoveKey(Registry::Key& key) {
    // The parent may hold the last reference to `key`: it is kept until the walk is done.
    Registry::KeyPtr self = key.parent != nullptr ? key.parent->FindSubkey(key.name) : nullptr;
    // Erasing from the parent drops the tree's reference, which is why `self` was taken first.
    if (key.parent != nullptr)
        key.parent->EraseSubkey(key.name);
    // Everything below is marked level by level, without recursion.
    size_t cost = 0;
    // Raw pointers are enough on this stack because each key on it is owned by `self`, by `held`
    // or by the caller.
    std::vector<Registry::Key*> pending{&key};
    std::vector<Registry::KeyPtr> held; // keeps the taken subkeys alive while they are marked
    while (!pending.empty()) {
        Registry::Key* current = pending.back();
        pending.pop_back();
        // Taking the map empties each key, so a deleted key still held elsewhere reports no
        // subkeys; its children move into `held` until the walk ends.
        for (auto& [folded, child] : current->TakeSubkeys()) {
            pending.push_back(child.get());
            held.push_back(std::move(child));
        }
        // The returned cost, which the caller takes off its size, sums the name cost and the
        // values' cost of every key in the subtree.
        cost += KeyCost(current->name) + current->ValuesCost();
        current->ClearValues();
        // Clearing the parent and setting `deleted` is what makes Check report KeyDeleted for any
        // KeyPtr still held, for example in a user handle.
        current->parent = nullptr;
        current->deleted = true;
    }
    return cost;
}

// Rejects code units below 0x20 and from 0x7F to 0x9F; a backslash passes here, and only SplitPath
// treats it as a separator.
bool IsStorableName(std::u16string_view name) {
    for (char16_t c : name)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
    return true;
}

// Key ----------------------------------------------------------------------------------------

Registry::Key::~Key() {
    // Destroys the subtree with an explicit stack rather than nested destructors, so a chain
    // hundreds of keys deep does not deepen the call stack.
    std::vector<KeyPtr> pending;
    for (auto& [folded, child] : m_subkeys)
        pending.push_back(std::move(child));
    m_subkeys.clear();
    // Each child popped here is released at the end of its iteration; when this was its only owner
    // its grandchildren were moved out first, so its own destructor finds an empty map.
    while (!pending.empty()) {
        KeyPtr child = std::move(pending.back());
        pending.pop_back();
        // Only the last owner takes the subkeys over; a key held elsewhere keeps its own.
        if (child.use_count() == 1)
            for (auto& [folded, grandchild] : child->TakeSubkeys())
                pending.push_back(std::move(grandchild));
    }
}

// The name is folded before the lookup, so "software" finds a key created as "SOFTWARE".
Registry::KeyPtr Registry::Key::FindSubkey(std::u16string_view subkeyName) const {
    auto found = m_subkeys.find(FoldName(subkeyName));
    return found == m_subkeys.end() ? nullptr : found->second;
}

void Registry::Key::InsertSubkey(KeyPtr subkey) {
    // InsertSubkey, EraseSubkey and TakeSubkeys each reset the enumeration cursor first, since it
    // holds an iterator into the map.
    m_cursor.reset();
    std::u16string folded = FoldName(subkey->name);
    m_subkeys.emplace(std::move(folded), std::move(subkey));
}

void Registry::Key::EraseSubkey(std::u16string_view subkeyName) {
    m_cursor.reset();
    m_subkeys.erase(FoldName(subkeyName));
}

Registry::Key::SubkeyMap Registry::Key::TakeSubkeys() {
    m_cursor.reset();
    // Leaves the map empty and hands the caller the only tree references to the subkeys.
    return std::exchange(m_subkeys, {});
}

const Registry::Key* Registry::Key::SubkeyAt(size_t index) const {
    if (index >= m_subkeys.size())
        return nullptr;
    // The cursor keeps the last index and its iterator, so enumerating 0, 1, 2 in turn advances
    // one step per call; an index lower than the last restarts from the beginning.
    if (!m_cursor || m_cursor->first > index)
        m_cursor.emplace(0, m_subkeys.begin());
    while (m_cursor->first < index) {
        ++m_cursor->first;
        ++m_cursor->second;
    }
    return m_cursor->second->second.get();
}

namespace {

// Keys with more values than this find them through their index.
constexpr size_t kIndexedFrom = 8;

// Mixes each upper-cased code unit in by an xor and a multiply, so two names differing only in
// letter case hash alike, as the index lookup needs.
size_t HashOfFolded(std::u16string_view name) {
    size_t hash = 14695981039346656037ull;
    for (char16_t c : name) {
        hash ^= UpcaseCharacter(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::optional<size_t> Registry::Key::FindPosition(std::u16string_view valueName) const {
    // With no index the values are searched in order, comparing without regard to case.
    if (m_valueIndex.empty()) {
        for (size_t i = 0; i < m_values.size(); ++i)
            if (EqualsIgnoringCase(m_values[i].Name(), valueName))
                return i;
        return std::nullopt;
    }
    size_t mask = m_valueIndex.size() - 1;
    // Linear probing: the mask wraps the slot, which works because the index size is a power of
    // two, and the search ends at the first empty slot, which exists because SetValue keeps the
    // index at most three quarters full.
    for (size_t slot = HashOfFolded(valueName) & mask;; slot = (slot + 1) & mask) {
        std::uint32_t entry = m_valueIndex[slot];
        if (entry == kNoSlot)
            return std::nullopt;
        // Entries hold a position plus one, so the value's position is the entry minus one.
        if (EqualsIgnoringCase(m_values[entry - 1].Name(), valueName))
            return entry - 1;
    }
}

// Writes the value's position plus one into the first free slot from its hash; the caller ensures
// a free slot exists.
void Registry::Key::IndexValue(size_t position) {
    size_t mask = m_valueIndex.size() - 1;
    size_t slot = HashOfFolded(m_values[position].Name()) & mask;
    while (m_valueIndex[slot] != kNoSlot)
        slot = (slot + 1) & mask;
    m_valueIndex[slot] = static_cast<std::uint32_t>(position + 1);
}

void Registry::Key::RebuildIndex() {
    m_valueIndex.clear();
    if (m_values.size() <= kIndexedFrom) {
        m_valueIndex.shrink_to_fit();
        return;
    }
    // At most three quarters full until the next rebuild.
    size_t capacity = 16;
    // The index holds at least twice the count, a power of two from 16: 9 values give 32 slots, 25
    // values give 64.
    while (capacity < m_values.size() * 2)
        capacity *= 2;
    m_valueIndex.assign(capacity, kNoSlot);
    for (size_t i = 0; i < m_values.size(); ++i)
        IndexValue(i);
}

const StoredValue* Registry::Key::FindValue(std::u16string_view valueName) const {
    std::optional<size_t> position = FindPosition(valueName);
    return position ? &m_values[*position] : nullptr;
}

void Registry::Key::SetValue(StoredValue value) {
    if (std::optional<size_t> position = FindPosition(value.Name())) {
        // The value keeps the name it was made with, whatever letters the new one uses.
        StoredValue& stored = m_values[*position];
        // The same name folds to the same hash, so the index entry for this position stays valid
        // and only the cost changes.
        m_valuesCost -= stored.Cost();
        stored = StoredValue(stored.Name(), value.Type(), value.Data());
        m_valuesCost += stored.Cost();
        return;
    }
    m_valuesCost += value.Cost();
    m_values.push_back(std::move(value));
    // The new value is indexed in place while the index stays at most three quarters full, else
    // the index is rebuilt: the ninth value builds 32 slots, values up to the 24th are added one
    // by one (24 × 4 ≤ 32 × 3), and the 25th rebuilds with 64.
    if (m_values.size() > kIndexedFrom && m_values.size() * 4 <= m_valueIndex.size() * 3)
        IndexValue(m_values.size() - 1);
    else if (m_values.size() > kIndexedFrom)
        RebuildIndex();
}

bool Registry::Key::EraseValue(std::u16string_view valueName) {
    std::optional<size_t> position = FindPosition(valueName);
    if (!position)
        return false;
    m_valuesCost -= m_values[*position].Cost();
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(*position));
    // The values after the erased one moved down by one.
    RebuildIndex();
    return true;
}

// Releases the storage too, as RemoveKey does for every key of a deleted subtree.
void Registry::Key::ClearValues() {
    m_values.clear();
    m_values.shrink_to_fit();
    m_valueIndex.clear();
    m_valueIndex.shrink_to_fit();
    m_valuesCost = 0;
}

// StoredValue -----------------------------------------------------------------------------------

StoredValue::StoredValue(std::u16string_view name, ULONG type, std::span<const UCHAR> data) {
    size_t nameBytes = name.size() * sizeof(char16_t);
    // One allocation holds the header, then the name's UTF-16 units, then the data bytes; the name
    // "ab" with 4 data bytes takes the header plus 8 bytes.
    m_block = std::make_unique_for_overwrite<std::byte[]>(sizeof(Header) + nameBytes + data.size());
    Header header{type, static_cast<std::uint32_t>(name.size()),
                  static_cast<std::uint32_t>(data.size())};
    std::memcpy(m_block.get(), &header, sizeof header);
    if (nameBytes != 0)
        std::memcpy(m_block.get() + sizeof(Header), name.data(), nameBytes);
    if (!data.empty())
        std::memcpy(m_block.get() + sizeof(Header) + nameBytes, data.data(), data.size());
}

std::u16string_view StoredValue::Name() const {
    if (!m_block)
        return {};
    // The name lies just after the header; its length is the header's count of units.
    return {reinterpret_cast<const char16_t*>(m_block.get() + sizeof(Header)), Head().nameLength};
}

ULONG StoredValue::Type() const {
    // An empty block reads as REG_NONE with an empty name and no data.
    return m_block ? Head().type : REG_NONE;
}

std::span<const UCHAR> StoredValue::Data() const {
    if (!m_block)
        return {};
    const auto* data = reinterpret_cast<const UCHAR*>(m_block.get() + sizeof(Header) +
                                                      Head().nameLength * sizeof(char16_t));
    return {data, Head().dataLength};
}

// Copies the data out of the block, so the result stays valid after the stored value changes.
RegistryValue StoredValue::Value() const {
    std::span<const UCHAR> data = Data();
    return RegistryValue{Type(), std::vector<UCHAR>(data.begin(), data.end())};
}

// RegistryValue -------------------------------------------------------------------------------

RegistryValue RegistryValue::String(std::u16string_view text, ULONG type) {
    // "ab" becomes the 6 bytes 61 00 62 00 00 00: the text, then the NUL written as one more
    // UTF-16 unit.
    RegistryValue value;
    value.type = type;
    AppendUtf16(value.data, text);
    AppendUtf16(value.data, std::u16string_view(u"\0", 1));
    return value;
}

RegistryValue RegistryValue::Dword(ULONG number) {
    RegistryValue value;
    value.type = REG_DWORD;
    // Little-endian, low byte first: 0x12345678 is stored as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        value.data.push_back(static_cast<UCHAR>(number >> shift));
    return value;
}

RegistryValue RegistryValue::MultiString(const std::vector<std::u16string>& items) {
    RegistryValue value;
    value.type = REG_MULTI_SZ;
    // {"a", "b"} becomes a NUL b NUL NUL, 10 bytes; an empty list is just the final NUL, 2 bytes.
    for (const std::u16string& item : items) {
        AppendUtf16(value.data, item);
        AppendUtf16(value.data, std::u16string_view(u"\0", 1));
    }
    AppendUtf16(value.data, std::u16string_view(u"\0", 1));
    return value;
}

RegistryValue RegistryValue::Binary(std::span<const UCHAR> bytes, ULONG type) {
    RegistryValue value;
    value.type = type;
    value.data.assign(bytes.begin(), bytes.end());
    return value;
}

namespace {
bool IsTextType(ULONG type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}
} // namespace

std::vector<UCHAR> RegistryValue::AnsiBytes() const {
    if (!IsTextType(type))
        return data;
    std::vector<UCHAR> bytes;
    // Each UTF-16 unit is narrowed to one byte, so "ab" with its terminator, 6 bytes, gives 3
    // bytes; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        bytes.push_back(
            static_cast<UCHAR>(WideToAnsi(static_cast<char16_t>(data[i] | data[i + 1] << 8))));
    return bytes;
}

RegistryValue RegistryValue::FromAnsi(ULONG type, const UCHAR* data, ULONG size) {
    RegistryValue value;
    value.type = type;
    // A null pointer gives a value of the given type with no data, whatever `size` says.
    if (data == nullptr)
        return value;
    if (!IsTextType(type)) {
        value.data.assign(data, data + size);
        return value;
    }
    // Each byte becomes one UTF-16 unit of two bytes; no terminator is added beyond any within
    // `size`.
    for (ULONG i = 0; i < size; ++i) {
        char16_t c = AnsiToWide(static_cast<char>(data[i]));
        value.data.push_back(static_cast<UCHAR>(c & 0xFF));
        value.data.push_back(static_cast<UCHAR>(c >> 8));
    }
    return value;
}

std::optional<ULONG> RegistryValue::AsDword() const {
    if (type != REG_DWORD || data.size() != 4)
        return std::nullopt;
    // The top byte is widened to ULONG before its shift by 24, so that shift is done unsigned
    // rather than on a promoted int.
    return static_cast<ULONG>(data[0] | data[1] << 8 | data[2] << 16 |
                              static_cast<ULONG>(data[3]) << 24);
}

std::optional<std::u16string> RegistryValue::AsString() const {
    if (!IsStringType(type))
        return std::nullopt;
    std::u16string text = ReadUtf16(data);
    // Stops at the first NUL; without one the whole text is kept, so "ab" stored without its
    // terminator still reads as "ab".
    size_t end = text.find(u'\0');
    if (end != std::u16string::npos)
        text.resize(end);
    return text;
}

std::optional<std::vector<std::u16string>> RegistryValue::AsMultiString() const {
    if (type != REG_MULTI_SZ)
        return std::nullopt;
    std::u16string text = ReadUtf16(data);
    std::vector<std::u16string> items;
    size_t start = 0;
    // For a NUL b NUL NUL the items are "a" and "b", then the empty item at position 4 ends the
    // loop; a last item without its NUL runs to the end of the text and is kept.
    while (start < text.size()) {
        size_t end = text.find(u'\0', start);
        if (end == std::u16string::npos)
            end = text.size();
        if (end == start)
            break; // the empty item ends the list
        items.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// The tree --------------------------------------------------------------------------------------

Registry::Registry() {
    // The lock is taken because BuildDefaultKeysLocked, like the other Locked members, expects
    // m_lock to be held.
    std::lock_guard lock(m_lock);
    BuildDefaultKeysLocked();
}

Registry::~Registry() = default;

void Registry::BuildDefaultKeysLocked() {
    // The root and both hives are made once and, made by AddSubkey, add nothing to m_size; the
    // keys below are made only where missing, so this may run again on a filled tree.
    if (!m_root) {
        m_root = AddSubkey(nullptr, u"REGISTRY", false);
        m_machine = AddSubkey(m_root.get(), u"MACHINE", false);
        m_users = AddSubkey(m_root.get(), u"USER", false);
    }
    // The keys the system expects to find. The hardware map is rebuilt at every boot, as on
    // the platform: it is volatile and never saved.
    static constexpr const char16_t* kMachineKeys[] = {
        u"SYSTEM\\CurrentControlSet\\Services",
        u"SYSTEM\\CurrentControlSet\\Enum",
        u"SYSTEM\\CurrentControlSet\\Control\\Class",
        u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses",
        u"SOFTWARE\\Classes",
    };
    KeyPtr key;
    for (const char16_t* path : kMachineKeys)
        CreateLocked(m_machine, path, key, nullptr, REG_OPTION_NON_VOLATILE, Intermediates::Create,
                     SizeCheck::Waived);
    // REG_OPTION_VOLATILE marks every key this call creates along the path.
    CreateLocked(m_machine, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", key, nullptr, REG_OPTION_VOLATILE,
                 Intermediates::Create, SizeCheck::Waived);
    CreateLocked(m_users, u".DEFAULT", key, nullptr, REG_OPTION_NON_VOLATILE, Intermediates::Create,
                 SizeCheck::Waived);
}

Registry::KeyPtr Registry::Root() const {
    std::lock_guard lock(m_lock);
    return m_root;
}

Registry::KeyPtr Registry::HiveKey(Hive hive) {
    std::lock_guard lock(m_lock);
    return HiveKeyLocked(hive, true);
}

// With `create` false a missing .DEFAULT or Software\Classes gives null, since `key` is set only
// on success; with it true the key is made again, waiving the size check.
Registry::KeyPtr Registry::HiveKeyLocked(Hive hive, bool create) {
    KeyPtr key;
    switch (hive) {
    case Hive::LocalMachine:
        return m_machine;
    case Hive::Users:
        return m_users;
    case Hive::CurrentUser:
        if (create)
            CreateLocked(m_users, u".DEFAULT", key, nullptr, REG_OPTION_NON_VOLATILE,
                         Intermediates::Create, SizeCheck::Waived);
        else
            OpenLocked(m_users, u".DEFAULT", key);
        return key;
    case Hive::ClassesRoot:
        if (create)
            CreateLocked(m_machine, u"SOFTWARE\\Classes", key, nullptr, REG_OPTION_NON_VOLATILE,
                         Intermediates::Create, SizeCheck::Waived);
        else
            OpenLocked(m_machine, u"SOFTWARE\\Classes", key);
        return key;
    }
    return nullptr;
}

Registry::KeyPtr Registry::ResolveRootLocked(std::u16string_view& path, bool create) {
    // Cuts off the first component and leaves the rest in `path`: "\Registry\Machine\X" gives
    // "\Registry" and leaves "Machine\X", "HKLM\Software" gives "HKLM" and leaves "Software", and
    // "HKCU" alone leaves an empty path.
    size_t separator = path.find(u'\\', path.starts_with(u'\\') ? 1 : 0);
    std::u16string_view first = path.substr(0, separator);
    path =
        separator == std::u16string_view::npos ? std::u16string_view() : path.substr(separator + 1);
    // Only the kernel form starts with a backslash; it resolves to the root, and the rest of the
    // path then finds MACHINE or USER below it.
    if (EqualsIgnoringCase(first, u"\\REGISTRY"))
        return m_root;
    struct RootName {
        const char16_t* name;
        Hive hive;
    };
    static constexpr RootName kRoots[] = {
        {u"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
        {u"HKLM", Hive::LocalMachine},
        {u"HKEY_USERS", Hive::Users},
        {u"HKU", Hive::Users},
        {u"HKEY_CURRENT_USER", Hive::CurrentUser},
        {u"HKCU", Hive::CurrentUser},
        {u"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
        {u"HKCR", Hive::ClassesRoot},
    };
    for (const RootName& root : kRoots)
        if (EqualsIgnoringCase(first, root.name))
            return HiveKeyLocked(root.hive, create);
    return nullptr;
}

RegistryStatus Registry::OpenLocked(const KeyPtr& base, std::u16string_view path,
                                    KeyPtr& key) const {
    // The base is checked before the path, so a deleted base reports KeyDeleted even for a
    // malformed path.
    if (RegistryStatus status = Check(base); status != RegistryStatus::Success)
        return status;
    std::vector<std::u16string_view> components;
    if (!SplitPath(path, components))
        return RegistryStatus::InvalidName;
    KeyPtr current = base;
    for (std::u16string_view component : components) {
        current = current->FindSubkey(component);
        if (!current)
            return RegistryStatus::NotFound;
    }
    // `key` is written only on success, so a caller's KeyPtr keeps its old value on failure.
    key = std::move(current);
    return RegistryStatus::Success;
}

RegistryStatus Registry::CreateLocked(const KeyPtr& base, std::u16string_view path, KeyPtr& key,
                                      bool* created, ULONG options, Intermediates intermediates,
                                      SizeCheck sizeCheck) {
    // Cleared first, so every early return leaves `created` false.
    if (created != nullptr)
        *created = false;
    if (RegistryStatus status = Check(base); status != RegistryStatus::Success)
        return status;
    std::vector<std::u16string_view> components;
    if (!SplitPath(path, components))
        return RegistryStatus::InvalidName;
    // Checked before anything exists: with a limit of 512, a base at depth 510 refuses a path of
    // three components.
    if (base->depth + components.size() > kMaxKeyDepth)
        return RegistryStatus::TooDeep;
    if (sizeCheck == SizeCheck::Enforced) {
        // What the missing keys would add, before any of them is made.
        size_t added = 0;
        // Once a component is missing, every later one is missing too and counted: with A below
        // the base, "A\B\C" adds the cost of B and C.
        Key* existing = base.get();
        for (std::u16string_view component : components) {
            KeyPtr next = existing != nullptr ? existing->FindSubkey(component) : nullptr;
            existing = next.get();
            if (existing == nullptr)
                added += KeyCost(component);
        }
        if (m_size + added > kMaxRegistrySize)
            return RegistryStatus::RegistryFull;
    }
    bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;
    KeyPtr current = base;
    for (size_t i = 0; i < components.size(); ++i) {
        KeyPtr next = current->FindSubkey(components[i]);
        if (!next) {
            bool last = i + 1 == components.size();
            // Only a missing intermediate fails here, and it fails before any key is made, since
            // an earlier missing component would have failed the same way.
            if (!last && intermediates == Intermediates::MustExist)
                return RegistryStatus::NotFound;
            // A key is volatile when asked for or when its parent is, so everything below a
            // volatile key is volatile.
            next = AddSubkey(current.get(), components[i], isVolatile || current->isVolatile);
            // m_size grows even when the size check is waived, so the default keys count toward
            // later checks.
            m_size += KeyCost(components[i]);
            if (last && created != nullptr)
                *created = true;
        }
        current = std::move(next);
    }
    key = std::move(current);
    return RegistryStatus::Success;
}

RegistryStatus Registry::OpenKey(const KeyPtr& base, std::u16string_view path, KeyPtr& key) const {
    std::lock_guard lock(m_lock);
    return OpenLocked(base, path, key);
}

RegistryStatus Registry::CreateKey(const KeyPtr& base, std::u16string_view path, KeyPtr& key,
                                   bool* created, ULONG options, Intermediates intermediates) {
    std::lock_guard lock(m_lock);
    return CreateLocked(base, path, key, created, options, intermediates);
}

RegistryStatus Registry::OpenPath(std::u16string_view absolutePath, KeyPtr& key) {
    std::lock_guard lock(m_lock);
    // Opening never creates: with .DEFAULT deleted, "HKCU\..." reports NotFound.
    KeyPtr root = ResolveRootLocked(absolutePath, false);
    if (!root)
        return RegistryStatus::NotFound;
    return OpenLocked(root, absolutePath, key);
}

RegistryStatus Registry::CreatePath(std::u16string_view absolutePath, KeyPtr& key, bool* created) {
    std::lock_guard lock(m_lock);
    // Creating may remake .DEFAULT or Software\Classes for an HKCU or HKCR path before the rest is
    // created under the size check.
    KeyPtr root = ResolveRootLocked(absolutePath, true);
    if (!root)
        return RegistryStatus::NotFound;
    return CreateLocked(root, absolutePath, key, created, REG_OPTION_NON_VOLATILE,
                        Intermediates::Create);
}

RegistryStatus Registry::DeleteKey(const KeyPtr& key) {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    // A null parent marks the root and a parent equal to the root marks a hive; deleted keys,
    // whose parent is also null, were already turned away by Check.
    if (key->parent == nullptr || key->parent == m_root.get())
        return RegistryStatus::RootKey;
    if (!key->Subkeys().empty())
        return RegistryStatus::HasSubkeys;
    // RemoveKey returns the cost of everything it removed, which keeps m_size equal to what the
    // tree holds.
    m_size -= RemoveKey(*key);
    return RegistryStatus::Success;
}

RegistryStatus Registry::DeleteTree(const KeyPtr& key) {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    if (key->parent == nullptr || key->parent == m_root.get())
        return RegistryStatus::RootKey;
    m_size -= RemoveKey(*key);
    return RegistryStatus::Success;
}

RegistryStatus Registry::GetValue(const KeyPtr& key, std::u16string_view name,
                                  RegistryValue& value) const {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    const StoredValue* entry = key->FindValue(name);
    if (entry == nullptr)
        return RegistryStatus::NotFound;
    value = entry->Value();
    return RegistryStatus::Success;
}

RegistryStatus Registry::SetValue(const KeyPtr& key, std::u16string_view name,
                                  RegistryValue value) {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    // Value names are checked for length and control characters only, so unlike key names they may
    // contain backslashes.
    if (name.size() > kMaxValueNameLength || !IsStorableName(name))
        return RegistryStatus::InvalidName;
    if (value.data.size() > kMaxValueDataSize)
        return RegistryStatus::ValueTooLarge;
    // The value is built in its stored form first, so its cost can be checked before the tree
    // changes.
    StoredValue stored(name, value.type, value.data);
    const StoredValue* old = key->FindValue(name);
    // The per-key count applies only to a new name; replacing an existing value is not held to it.
    if (old == nullptr && key->Values().size() >= kMaxValuesPerKey)
        return RegistryStatus::RegistryFull;
    size_t oldCost = old != nullptr ? old->Cost() : 0;
    if (m_size - oldCost + stored.Cost() > kMaxRegistrySize)
        return RegistryStatus::RegistryFull;
    // The tree size moves by the change in the key's value cost, so it stays right without knowing
    // how Key::SetValue accounts the replaced value.
    size_t before = key->ValuesCost();
    key->SetValue(std::move(stored));
    m_size = m_size - before + key->ValuesCost();
    return RegistryStatus::Success;
}

RegistryStatus Registry::DeleteValue(const KeyPtr& key, std::u16string_view name) {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    size_t before = key->ValuesCost();
    if (!key->EraseValue(name))
        return RegistryStatus::NotFound;
    m_size = m_size - before + key->ValuesCost();
    return RegistryStatus::Success;
}

RegistryStatus Registry::EnumerateSubkey(const KeyPtr& key, ULONG index,
                                         std::u16string& name) const {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    // Indices past the end give null, which becomes NoMoreItems; adding or removing subkeys
    // between calls changes which name an index gives.
    const Key* subkey = key->SubkeyAt(index);
    if (subkey == nullptr)
        return RegistryStatus::NoMoreItems;
    name = subkey->name;
    return RegistryStatus::Success;
}

RegistryStatus Registry::EnumerateValue(const KeyPtr& key, ULONG index, std::u16string& name,
                                        RegistryValue& value) const {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    // Values keep their creation order in the key's vector, so the index reads it directly.
    if (index >= key->Values().size())
        return RegistryStatus::NoMoreItems;
    name = key->Values()[index].Name();
    value = key->Values()[index].Value();
    return RegistryStatus::Success;
}

std::vector<std::u16string> Registry::SubkeyNames(const KeyPtr& key) const {
    std::lock_guard lock(m_lock);
    std::vector<std::u16string> names;
    // A null or deleted key gives an empty list rather than a status.
    if (Check(key) == RegistryStatus::Success)
        for (const auto& [folded, child] : key->Subkeys())
            names.push_back(child->name);
    return names;
}

RegistryStatus Registry::QueryInfo(const KeyPtr& key, RegistryKeyInfo& info) const {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    // Reset first, so the maxima start at zero and a key with no subkeys or values reports zeros.
    info = RegistryKeyInfo();
    info.name = key->name;
    info.subkeys = static_cast<ULONG>(key->Subkeys().size());
    for (const auto& [folded, child] : key->Subkeys())
        info.maxSubkeyNameLength =
            std::max(info.maxSubkeyNameLength, static_cast<ULONG>(child->name.size()));
    info.values = static_cast<ULONG>(key->Values().size());
    for (const StoredValue& entry : key->Values()) {
        info.maxValueNameLength =
            std::max(info.maxValueNameLength, static_cast<ULONG>(entry.Name().size()));
        info.maxValueDataLength =
            std::max(info.maxValueDataLength, static_cast<ULONG>(entry.Data().size()));
    }
    return RegistryStatus::Success;
}

bool Registry::IsDeleted(const KeyPtr& key) const {
    std::lock_guard lock(m_lock);
    return !key || key->deleted;
}

std::u16string Registry::KernelPath(const KeyPtr& key) const {
    std::lock_guard lock(m_lock);
    std::vector<const Key*> chain;
    // The chain runs up to the root, whose name starts the path: "Enum" below
    // SYSTEM\CurrentControlSet gives "\REGISTRY\MACHINE\SYSTEM\CurrentControlSet\Enum", the root
    // alone "\REGISTRY", a null key an empty string.
    for (const Key* current = key.get(); current != nullptr; current = current->parent)
        chain.push_back(current);
    return JoinPath(u"", chain);
}

std::u16string Registry::EditorPath(const KeyPtr& key) const {
    std::lock_guard lock(m_lock);
    return key ? EditorPathLocked(*key) : std::u16string();
}

std::u16string Registry::EditorPathLocked(const Key& key) const {
    std::vector<const Key*> chain;
    const Key* current = &key;
    // Collects keys up to, but not including, the hive below the root, whose editor name then
    // replaces it: MACHINE itself gives "HKEY_LOCAL_MACHINE". A deleted key has no parent, so it
    // gives a backslash and its own name.
    for (; current != nullptr && current->parent != m_root.get(); current = current->parent)
        chain.push_back(current);
    if (current == m_machine.get())
        return JoinPath(u"HKEY_LOCAL_MACHINE", chain);
    if (current == m_users.get())
        return JoinPath(u"HKEY_USERS", chain);
    return JoinPath(u"", chain); // the root itself, or a deleted key
}

// User handles ----------------------------------------------------------------------------------

ULONG_PTR Registry::HandleTable::Insert(KeyPtr key, ACCESS_MASK access) {
    std::lock_guard lock(m_lock);
    // Handles start at 0x1000 and go up by 4: 0x1000, 0x1004, 0x1008; closing one does not lower
    // the counter.
    ULONG_PTR handle = m_next;
    m_next += 4;
    m_entries.emplace(handle, Entry{std::move(key), access});
    return handle;
}

bool Registry::HandleTable::Lookup(ULONG_PTR handle, KeyPtr& key, ACCESS_MASK& access) const {
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(handle);
    if (found == m_entries.end())
        return false;
    // The KeyPtr is copied out, so the caller keeps the key alive even if the handle is closed
    // meanwhile.
    key = found->second.key;
    access = found->second.access;
    return true;
}

bool Registry::HandleTable::Close(ULONG_PTR handle) {
    std::lock_guard lock(m_lock);
    // Closing an unknown or already closed handle returns false.
    return m_entries.erase(handle) != 0;
}

size_t Registry::HandleTable::Count() const {
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

const char* RegistryStatusText(RegistryStatus status) {
    switch (status) {
    case RegistryStatus::Success:
        return "success";
    case RegistryStatus::NotFound:
        return "not found";
    case RegistryStatus::KeyDeleted:
        return "the key was deleted";
    case RegistryStatus::HasSubkeys:
        return "the key has subkeys";
    case RegistryStatus::RootKey:
        return "a root key cannot be deleted";
    case RegistryStatus::InvalidName:
        return "invalid name";
    case RegistryStatus::NoMoreItems:
        return "no more items";
    case RegistryStatus::TooDeep:
        return "the key would lie deeper than the registry allows";
    case RegistryStatus::ValueTooLarge:
        return "the value's data is larger than the registry allows";
    case RegistryStatus::RegistryFull:
        return "the key holds as many values as it may, or the registry is full";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

} // namespace vsp
