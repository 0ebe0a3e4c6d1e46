// The registry tree: keys, values, enumeration and paths. Text import and export live in
// registry_text.cpp, the file in registry_file.cpp.

#include "platform/registry/registry.h"

#include "platform/base/text.h"
#include "platform/registry/key.h"

namespace vsp {

namespace {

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
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return text;
}

bool IsStringType(ULONG type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Splits a relative path into its components. A single trailing backslash is tolerated;
// a leading backslash or an empty component makes the path invalid.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& components) {
    components.clear();
    if (path.empty())
        return true;
    if (path.back() == u'\\')
        path.remove_suffix(1);
    while (true) {
        size_t separator = path.find(u'\\');
        std::u16string_view component = path.substr(0, separator);
        if (component.empty() || component.size() > kMaxKeyNameLength || !IsStorableName(component))
            return false;
        components.push_back(component);
        if (separator == std::u16string_view::npos)
            return true;
        path.remove_prefix(separator + 1);
    }
}

RegistryStatus Check(const Registry::KeyPtr& key) {
    if (!key)
        return RegistryStatus::NotFound;
    return key->deleted ? RegistryStatus::KeyDeleted : RegistryStatus::Success;
}

} // namespace

std::u16string FoldName(std::u16string_view name) {
    return ToUpper(name);
}

Registry::KeyPtr AddSubkey(Registry::Key* parent, std::u16string_view name, bool isVolatile) {
    auto key = std::make_shared<Registry::Key>();
    key->name = std::u16string(name);
    key->parent = parent;
    key->isVolatile = isVolatile;
    if (parent != nullptr)
        parent->subkeys.emplace(FoldName(name), key);
    return key;
}

namespace {
void MarkDeleted(Registry::Key& key) {
    for (auto& [folded, child] : key.subkeys)
        MarkDeleted(*child);
    key.subkeys.clear();
    key.values.clear();
    key.parent = nullptr;
    key.deleted = true;
}
} // namespace

void RemoveKey(Registry::Key& key) {
    if (key.parent != nullptr)
        key.parent->subkeys.erase(FoldName(key.name)); // may release the last owner of `key`
    MarkDeleted(key);
}

bool IsStorableName(std::u16string_view name) {
    return name.find_first_of(std::u16string_view(u"\0\r\n", 3)) == std::u16string_view::npos;
}

Registry::Key::NamedValue* Registry::Key::FindValue(std::u16string_view valueName) {
    for (NamedValue& entry : values)
        if (EqualsIgnoringCase(entry.name, valueName))
            return &entry;
    return nullptr;
}

Registry::KeyPtr Registry::Key::FindSubkey(std::u16string_view subkeyName) const {
    auto found = subkeys.find(FoldName(subkeyName));
    return found == subkeys.end() ? nullptr : found->second;
}

// RegistryValue -------------------------------------------------------------------------------

RegistryValue RegistryValue::String(std::u16string_view text, ULONG type) {
    RegistryValue value;
    value.type = type;
    AppendUtf16(value.data, text);
    AppendUtf16(value.data, std::u16string_view(u"\0", 1));
    return value;
}

RegistryValue RegistryValue::Dword(ULONG number) {
    RegistryValue value;
    value.type = REG_DWORD;
    for (int shift = 0; shift < 32; shift += 8)
        value.data.push_back(static_cast<UCHAR>(number >> shift));
    return value;
}

RegistryValue RegistryValue::MultiString(const std::vector<std::u16string>& items) {
    RegistryValue value;
    value.type = REG_MULTI_SZ;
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
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        bytes.push_back(
            static_cast<UCHAR>(WideToAnsi(static_cast<char16_t>(data[i] | data[i + 1] << 8))));
    return bytes;
}

RegistryValue RegistryValue::FromAnsi(ULONG type, const UCHAR* data, ULONG size) {
    RegistryValue value;
    value.type = type;
    if (data == nullptr)
        return value;
    if (!IsTextType(type)) {
        value.data.assign(data, data + size);
        return value;
    }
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
    return static_cast<ULONG>(data[0] | data[1] << 8 | data[2] << 16 |
                              static_cast<ULONG>(data[3]) << 24);
}

std::optional<std::u16string> RegistryValue::AsString() const {
    if (!IsStringType(type))
        return std::nullopt;
    std::u16string text = ReadUtf16(data);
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
    std::lock_guard lock(m_lock);
    BuildDefaultKeysLocked();
}

Registry::~Registry() = default;

void Registry::BuildDefaultKeysLocked() {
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
        CreateLocked(m_machine, path, key, nullptr, REG_OPTION_NON_VOLATILE, Intermediates::Create);
    CreateLocked(m_machine, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", key, nullptr, REG_OPTION_VOLATILE,
                 Intermediates::Create);
    CreateLocked(m_users, u".DEFAULT", key, nullptr, REG_OPTION_NON_VOLATILE,
                 Intermediates::Create);
}

Registry::KeyPtr Registry::Root() const {
    std::lock_guard lock(m_lock);
    return m_root;
}

Registry::KeyPtr Registry::HiveKey(Hive hive) {
    std::lock_guard lock(m_lock);
    return HiveKeyLocked(hive, true);
}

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
                         Intermediates::Create);
        else
            OpenLocked(m_users, u".DEFAULT", key);
        return key;
    case Hive::ClassesRoot:
        if (create)
            CreateLocked(m_machine, u"SOFTWARE\\Classes", key, nullptr, REG_OPTION_NON_VOLATILE,
                         Intermediates::Create);
        else
            OpenLocked(m_machine, u"SOFTWARE\\Classes", key);
        return key;
    }
    return nullptr;
}

Registry::KeyPtr Registry::ResolveRootLocked(std::u16string_view& path, bool create) {
    size_t separator = path.find(u'\\', path.starts_with(u'\\') ? 1 : 0);
    std::u16string_view first = path.substr(0, separator);
    path =
        separator == std::u16string_view::npos ? std::u16string_view() : path.substr(separator + 1);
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
    key = std::move(current);
    return RegistryStatus::Success;
}

RegistryStatus Registry::CreateLocked(const KeyPtr& base, std::u16string_view path, KeyPtr& key,
                                      bool* created, ULONG options, Intermediates intermediates) {
    if (created != nullptr)
        *created = false;
    if (RegistryStatus status = Check(base); status != RegistryStatus::Success)
        return status;
    std::vector<std::u16string_view> components;
    if (!SplitPath(path, components))
        return RegistryStatus::InvalidName;
    bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;
    KeyPtr current = base;
    for (size_t i = 0; i < components.size(); ++i) {
        KeyPtr next = current->FindSubkey(components[i]);
        if (!next) {
            bool last = i + 1 == components.size();
            if (!last && intermediates == Intermediates::MustExist)
                return RegistryStatus::NotFound;
            next = AddSubkey(current.get(), components[i], isVolatile || current->isVolatile);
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
    KeyPtr root = ResolveRootLocked(absolutePath, false);
    if (!root)
        return RegistryStatus::NotFound;
    return OpenLocked(root, absolutePath, key);
}

RegistryStatus Registry::CreatePath(std::u16string_view absolutePath, KeyPtr& key, bool* created) {
    std::lock_guard lock(m_lock);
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
    if (key->parent == nullptr || key->parent == m_root.get())
        return RegistryStatus::RootKey;
    if (!key->subkeys.empty())
        return RegistryStatus::HasSubkeys;
    RemoveKey(*key);
    return RegistryStatus::Success;
}

RegistryStatus Registry::DeleteTree(const KeyPtr& key) {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    if (key->parent == nullptr || key->parent == m_root.get())
        return RegistryStatus::RootKey;
    RemoveKey(*key);
    return RegistryStatus::Success;
}

RegistryStatus Registry::GetValue(const KeyPtr& key, std::u16string_view name,
                                  RegistryValue& value) const {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    const Key::NamedValue* entry = key->FindValue(name);
    if (entry == nullptr)
        return RegistryStatus::NotFound;
    value = entry->value;
    return RegistryStatus::Success;
}

RegistryStatus Registry::SetValue(const KeyPtr& key, std::u16string_view name,
                                  RegistryValue value) {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    if (name.size() > kMaxValueNameLength || !IsStorableName(name))
        return RegistryStatus::InvalidName;
    if (Key::NamedValue* entry = key->FindValue(name))
        entry->value = std::move(value);
    else
        key->values.push_back({std::u16string(name), std::move(value)});
    return RegistryStatus::Success;
}

RegistryStatus Registry::DeleteValue(const KeyPtr& key, std::u16string_view name) {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    Key::NamedValue* entry = key->FindValue(name);
    if (entry == nullptr)
        return RegistryStatus::NotFound;
    key->values.erase(key->values.begin() + (entry - key->values.data()));
    return RegistryStatus::Success;
}

RegistryStatus Registry::EnumerateSubkey(const KeyPtr& key, ULONG index,
                                         std::u16string& name) const {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    if (index >= key->subkeys.size())
        return RegistryStatus::NoMoreItems;
    auto position = key->subkeys.begin();
    std::advance(position, index);
    name = position->second->name;
    return RegistryStatus::Success;
}

RegistryStatus Registry::EnumerateValue(const KeyPtr& key, ULONG index, std::u16string& name,
                                        RegistryValue& value) const {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    if (index >= key->values.size())
        return RegistryStatus::NoMoreItems;
    name = key->values[index].name;
    value = key->values[index].value;
    return RegistryStatus::Success;
}

std::vector<std::u16string> Registry::SubkeyNames(const KeyPtr& key) const {
    std::lock_guard lock(m_lock);
    std::vector<std::u16string> names;
    if (Check(key) == RegistryStatus::Success)
        for (const auto& [folded, child] : key->subkeys)
            names.push_back(child->name);
    return names;
}

RegistryStatus Registry::QueryInfo(const KeyPtr& key, RegistryKeyInfo& info) const {
    std::lock_guard lock(m_lock);
    if (RegistryStatus status = Check(key); status != RegistryStatus::Success)
        return status;
    info = RegistryKeyInfo();
    info.name = key->name;
    info.subkeys = static_cast<ULONG>(key->subkeys.size());
    for (const auto& [folded, child] : key->subkeys)
        info.maxSubkeyNameLength =
            std::max(info.maxSubkeyNameLength, static_cast<ULONG>(child->name.size()));
    info.values = static_cast<ULONG>(key->values.size());
    for (const Key::NamedValue& entry : key->values) {
        info.maxValueNameLength =
            std::max(info.maxValueNameLength, static_cast<ULONG>(entry.name.size()));
        info.maxValueDataLength =
            std::max(info.maxValueDataLength, static_cast<ULONG>(entry.value.data.size()));
    }
    return RegistryStatus::Success;
}

bool Registry::IsDeleted(const KeyPtr& key) const {
    std::lock_guard lock(m_lock);
    return !key || key->deleted;
}

std::u16string Registry::KernelPath(const KeyPtr& key) const {
    std::lock_guard lock(m_lock);
    std::u16string path;
    for (const Key* current = key.get(); current != nullptr; current = current->parent)
        path = u"\\" + current->name + path;
    return path;
}

std::u16string Registry::EditorPath(const KeyPtr& key) const {
    std::lock_guard lock(m_lock);
    return key ? EditorPathLocked(*key) : std::u16string();
}

std::u16string Registry::EditorPathLocked(const Key& key) const {
    std::u16string path;
    const Key* current = &key;
    for (; current != nullptr && current->parent != m_root.get(); current = current->parent)
        path = u"\\" + current->name + path;
    if (current == m_machine.get())
        return u"HKEY_LOCAL_MACHINE" + path;
    if (current == m_users.get())
        return u"HKEY_USERS" + path;
    return path; // the root itself, or a deleted key
}

// User handles ----------------------------------------------------------------------------------

ULONG_PTR Registry::HandleTable::Insert(KeyPtr key, ACCESS_MASK access) {
    std::lock_guard lock(m_lock);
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
    key = found->second.key;
    access = found->second.access;
    return true;
}

bool Registry::HandleTable::Close(ULONG_PTR handle) {
    std::lock_guard lock(m_lock);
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
    }
    return "unknown";
}

} // namespace vsp
