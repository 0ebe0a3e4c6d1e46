#pragma once
// The machine's registry: one typed, case-insensitive tree shared by kernel code (zw.h) and
// user code (platform/win32/registry.h), persisted as a .reg text file.
//
// The tree has one root, "\REGISTRY", with the hives "MACHINE" (HKEY_LOCAL_MACHINE) and
// "USER" (HKEY_USERS). The machine has one user, whose hive is HKEY_USERS\.DEFAULT: that is
// HKEY_CURRENT_USER. HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes. Names of keys
// and values compare without regard to letter case and keep the case they were created with.
// Values keep their type and bytes exactly as written (text values as UTF-16LE, as the
// platform stores them).
//
// Thread safety: one mutex (m_lock) guards the whole tree, every key's names, values and
// subkeys included; every member function takes it, so any thread may call any of them. Keys
// are handed out as shared pointers: a key removed from the tree stays valid as an object,
// and every operation on it reports KeyDeleted.
//
// The platform's limits hold: key names of at most 255 characters, value names of at most
// 16383, no control characters in names, keys at most 512 levels below the root, value data
// of at most 1 MB, at most 65536 values in one key, and the whole registry at most 64 MB as its
// hive would count it (each key and value its cell, its name and its data). A value costs little
// more memory than its name and data, lookups by name are indexed and nothing walks the tree by
// recursion, so a tree at the limits costs time and memory in proportion to its size.

#include "platform/registry/types.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vsp {

// A malformed registry file: the message names the file and the line.
class RegistryFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RegistryStatus {
    Success,
    NotFound,      // no such key or value
    KeyDeleted,    // the key was deleted from the tree
    HasSubkeys,    // a key with subkeys cannot be deleted
    RootKey,       // the root and the hives cannot be deleted
    InvalidName,   // empty key name, a backslash or a control character in a name, a name too long
    NoMoreItems,   // enumeration index past the end
    TooDeep,       // the key would lie more than 512 levels below the root
    ValueTooLarge, // value data over 1 MB
    RegistryFull,  // the key holds as many values as it may, or the registry is at its size
};

struct RegistryOperation;  // one step of a .reg text; private to the implementation
struct ParsedRegistryText; // the steps of a whole text; likewise

// One value: its type and its bytes as stored.
struct RegistryValue {
    ULONG type = REG_NONE;
    std::vector<UCHAR> data;

    // REG_SZ or REG_EXPAND_SZ: the text in UTF-16LE with its terminating NUL.
    static RegistryValue String(std::u16string_view text, ULONG type = REG_SZ);
    static RegistryValue Dword(ULONG value);
    // REG_MULTI_SZ: each item with its NUL, then one more NUL.
    static RegistryValue MultiString(const std::vector<std::u16string>& items);
    static RegistryValue Binary(std::span<const UCHAR> bytes, ULONG type = REG_BINARY);

    // Readers; empty when the type or the size does not fit.
    std::optional<ULONG> AsDword() const; // REG_DWORD of 4 bytes
    // REG_SZ, REG_EXPAND_SZ: up to the first NUL (a missing terminator is tolerated).
    std::optional<std::u16string> AsString() const;
    std::optional<std::vector<std::u16string>> AsMultiString() const; // REG_MULTI_SZ

    // The bytes as an ANSI caller reads them: text types in the ANSI code page (each UTF-16
    // unit one character, the terminator included as stored), other types as they are.
    std::vector<UCHAR> AnsiBytes() const;
    // A value from an ANSI caller's bytes: text types are widened character by character.
    static RegistryValue FromAnsi(ULONG type, const UCHAR* data, ULONG size);

    bool operator==(const RegistryValue&) const = default;
};

struct RegistryKeyInfo {
    std::u16string name; // the key's own name (last path component)
    ULONG subkeys = 0;
    ULONG maxSubkeyNameLength = 0; // characters
    ULONG values = 0;
    ULONG maxValueNameLength = 0; // characters
    ULONG maxValueDataLength = 0; // bytes
};

class Registry {
public:
    class Key; // opaque; defined by the registry's implementation
    using KeyPtr = std::shared_ptr<Key>;

    enum class Hive { LocalMachine, Users, CurrentUser, ClassesRoot };
    enum class Intermediates { Create, MustExist };
    enum class ExportScope { All, PersistentOnly };

    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Replaces the tree by the file's contents; a missing file gives the default tree. A
    // malformed file throws RegistryFileError and leaves both the tree and the file untouched.
    // The keys the system expects are created when the file lacks them.
    void Load(const std::filesystem::path& file);
    // Writes the whole tree but its volatile keys atomically (a temporary file, then a rename);
    // throws std::runtime_error when the file cannot be written.
    void Save(const std::filesystem::path& file) const;

    // The root "\REGISTRY" and the predefined keys (.DEFAULT and Software\Classes are
    // created again when they were deleted).
    KeyPtr Root() const;
    KeyPtr HiveKey(Hive hive);

    // Paths are relative to `base`, components separated by backslashes; an empty path is
    // `base` itself. Opening fails with NotFound when any component is missing.
    RegistryStatus OpenKey(const KeyPtr& base, std::u16string_view path, KeyPtr& key) const;
    // Opens or creates. With Intermediates::MustExist only the last component may be new (the
    // kernel's ZwCreateKey); `created` tells whether the last component was created. Options:
    // REG_OPTION_VOLATILE; keys created below a volatile key are volatile too.
    RegistryStatus CreateKey(const KeyPtr& base, std::u16string_view path, KeyPtr& key,
                             bool* created = nullptr, ULONG options = REG_OPTION_NON_VOLATILE,
                             Intermediates intermediates = Intermediates::Create);
    // Absolute paths: "\Registry\Machine\...", "\Registry\User\...", or a user-mode root name
    // ("HKEY_LOCAL_MACHINE", "HKLM", "HKEY_USERS", "HKU", "HKEY_CURRENT_USER", "HKCU",
    // "HKEY_CLASSES_ROOT", "HKCR") followed by "\..." . A path that names no root: NotFound.
    RegistryStatus OpenPath(std::u16string_view absolutePath, KeyPtr& key);
    RegistryStatus CreatePath(std::u16string_view absolutePath, KeyPtr& key,
                              bool* created = nullptr);

    // Deletes a key without subkeys (HasSubkeys otherwise).
    RegistryStatus DeleteKey(const KeyPtr& key);
    // Deletes a key with everything below it.
    RegistryStatus DeleteTree(const KeyPtr& key);

    // The empty name is the key's default value.
    RegistryStatus GetValue(const KeyPtr& key, std::u16string_view name,
                            RegistryValue& value) const;
    RegistryStatus SetValue(const KeyPtr& key, std::u16string_view name, RegistryValue value);
    RegistryStatus DeleteValue(const KeyPtr& key, std::u16string_view name);

    // Subkeys enumerate in case-insensitive name order, values in the order they were created.
    RegistryStatus EnumerateSubkey(const KeyPtr& key, ULONG index, std::u16string& name) const;
    RegistryStatus EnumerateValue(const KeyPtr& key, ULONG index, std::u16string& name,
                                  RegistryValue& value) const;
    std::vector<std::u16string> SubkeyNames(const KeyPtr& key) const;
    RegistryStatus QueryInfo(const KeyPtr& key, RegistryKeyInfo& info) const;
    bool IsDeleted(const KeyPtr& key) const;

    // "\REGISTRY\MACHINE\SYSTEM\..." as the kernel names the key.
    std::u16string KernelPath(const KeyPtr& key) const;
    // "HKEY_LOCAL_MACHINE\SYSTEM\..." as a registry editor names the key.
    std::u16string EditorPath(const KeyPtr& key) const;

    // .reg text (UTF-8) of the key and everything below it; null: the whole registry.
    std::string Export(const KeyPtr& key = nullptr, ExportScope scope = ExportScope::All) const;
    // Merges .reg text as a registry editor does: sections create keys, "name"=- and [-KEY]
    // delete. All or nothing: a malformed text, or one that would take the registry past its
    // limits, throws RegistryFileError naming `sourceName` (and the line, where there is one)
    // and changes nothing. The limits judge an import by what it adds, as if nothing it sets
    // were there before.
    void Import(std::string_view text, const std::string& sourceName);

    // The user-mode key handles (HKEY values) of the machine's processes. Thread-safe; its own
    // mutex guards the table (never held while the tree's lock is taken).
    class HandleTable {
    public:
        // Handles are never reused while the machine runs.
        ULONG_PTR Insert(KeyPtr key, ACCESS_MASK access);
        bool Lookup(ULONG_PTR handle, KeyPtr& key, ACCESS_MASK& access) const;
        bool Close(ULONG_PTR handle);
        size_t Count() const;

    private:
        struct Entry {
            KeyPtr key;
            ACCESS_MASK access = 0;
        };
        mutable std::mutex m_lock; // guards the map and the counter
        std::map<ULONG_PTR, Entry> m_entries;
        ULONG_PTR m_next = 0x1000;
    };
    HandleTable& UserHandles() { return m_userHandles; }

private:
    // `budget`: the size the text may add before it is refused.
    static ParsedRegistryText ParseText(std::string_view text, const std::string& sourceName,
                                        size_t budget);
    // Refuses (RegistryFileError) what would take a key past its count of values or the
    // registry past its size; changes nothing.
    void CheckLimitsLocked(const ParsedRegistryText& parsed, const std::string& sourceName);
    void ApplyLocked(ParsedRegistryText& parsed);
    void BuildDefaultKeysLocked();
    KeyPtr ResolveRootLocked(std::u16string_view& path, bool create);
    KeyPtr HiveKeyLocked(Hive hive, bool create);
    RegistryStatus OpenLocked(const KeyPtr& base, std::u16string_view path, KeyPtr& key) const;
    // Keys are made only while the registry stays within its size; the keys the system
    // expects, and the keys of an import whose size was checked as a whole, waive the check.
    enum class SizeCheck { Enforced, Waived };
    RegistryStatus CreateLocked(const KeyPtr& base, std::u16string_view path, KeyPtr& key,
                                bool* created, ULONG options, Intermediates intermediates,
                                SizeCheck sizeCheck = SizeCheck::Enforced);
    void ExportLocked(const KeyPtr& key, ExportScope scope, std::string& out) const;
    std::u16string EditorPathLocked(const Key& key) const;

    mutable std::mutex m_lock; // guards the whole tree (see the header comment)
    size_t m_size = 0;         // of every key and value in the tree, as the limits count it
    KeyPtr m_root;
    KeyPtr m_machine; // \REGISTRY\MACHINE
    KeyPtr m_users;   // \REGISTRY\USER
    HandleTable m_userHandles;
};

const char* RegistryStatusText(RegistryStatus status);

} // namespace vsp
