// The user-mode registry API (Reg*) over the machine's registry.

#include "platform/win32/registry.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/zw_registry.h"

#include <cstring>

namespace vsp {

namespace {

// Names as the tree takes them, from either kind of caller text.
std::u16string NameOf(LPCSTR text) {
    // A null pointer becomes the empty name instead of an error, so a null subkey or value name
    // reaches the registry as an empty string. ANSI text is widened through FromAnsi.
    return text ? FromAnsi(text) : std::u16string();
}
std::u16string NameOf(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

// Selects how value data crosses the call boundary: Wide passes the stored bytes unchanged, while
// Ansi goes through RegistryValue's ANSI conversions in both directions.
enum class Text { Ansi, Wide };

// The value's bytes as the caller sees them: ANSI callers get text types in the code page.
std::vector<UCHAR> CallerBytes(const RegistryValue& value, Text text) {
    return text == Text::Wide ? value.data : value.AnsiBytes();
}

// The bytes to store for a caller's data.
std::vector<UCHAR> StoredBytes(DWORD type, const BYTE* data, DWORD size, Text text) {
    // Wide data is copied byte for byte. ANSI data goes through RegistryValue::FromAnsi with its
    // type, so the stored vector need not have the caller's size.
    if (text == Text::Wide)
        return std::vector<UCHAR>(data, data + size);
    return RegistryValue::FromAnsi(type, data, size).data;
}

// The Win32 error codes (LONG, as the Reg* calls return them) of the registry's results.
LONG ToWin32Error(RegistryStatus status) {
    // As the platform translates its kernel codes: a key that cannot be deleted is an access
    // refusal.
    switch (status) {
    // Each status the registry returns maps to one Win32 code. Callers compare the result with
    // ERROR_SUCCESS only, so every failure must map to some nonzero code.
    case RegistryStatus::Success:
        return ERROR_SUCCESS;
    case RegistryStatus::NotFound:
        return ERROR_FILE_NOT_FOUND;
    case RegistryStatus::KeyDeleted:
        return ERROR_KEY_DELETED;
    case RegistryStatus::HasSubkeys:
    case RegistryStatus::RootKey:
        return ERROR_ACCESS_DENIED;
    case RegistryStatus::InvalidName:
        return ERROR_INVALID_NAME;
    case RegistryStatus::NoMoreItems:
        return ERROR_NO_MORE_ITEMS;
    case RegistryStatus::TooDeep:
    case RegistryStatus::ValueTooLarge:
        return ERROR_INVALID_PARAMETER;
    case RegistryStatus::RegistryFull:
        return ERROR_NO_SYSTEM_RESOURCES;
    }
    // Reached by any status the switch does not list, which then shows up as a generic failure.
    return ERROR_GEN_FAILURE;
}

// Looked up on every call through the kernel singleton, so these functions keep no registry
// pointer of their own.
Registry& TheRegistry() {
    return Kernel::Get().GetRegistry();
}

// Maps the four predefined handles to their hives. Any other handle returns false and leaves hive
// unwritten, so callers read hive only after true.
bool IsPredefined(HKEY handle, Registry::Hive& hive) {
    if (handle == HKEY_LOCAL_MACHINE)
        hive = Registry::Hive::LocalMachine;
    else if (handle == HKEY_USERS)
        hive = Registry::Hive::Users;
    else if (handle == HKEY_CURRENT_USER)
        hive = Registry::Hive::CurrentUser;
    else if (handle == HKEY_CLASSES_ROOT)
        hive = Registry::Hive::ClassesRoot;
    else
        return false;
    return true;
}

// The key behind a handle, with the rights `needed`.
LONG Resolve(HKEY handle, REGSAM needed, Registry::KeyPtr& key) {
    // With needed == 0 the mask test always passes, so only the handle's validity is checked. For
    // example, granted KEY_SET_VALUE with needed KEY_QUERY_VALUE gives ERROR_ACCESS_DENIED.
    REGSAM granted = 0;
    if (!UserKeyFromHandle(handle, key, &granted))
        return ERROR_INVALID_HANDLE;
    if ((granted & needed) != needed)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// A null size succeeds only when data is null too. Non-null size with null data is a size query:
// *size receives the length. If the buffer is short, nothing is copied, *size gets the length and
// the result is ERROR_MORE_DATA. For example, a 10-byte value with *size 4 gives *size 10 and
// ERROR_MORE_DATA.
LONG CopyData(const std::vector<UCHAR>& bytes, LPBYTE data, LPDWORD size) {
    if (size == nullptr)
        return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    auto needed = static_cast<DWORD>(bytes.size());
    if (data != nullptr && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && needed != 0)
        std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// *count is in characters. On entry it must cover the terminator; on success it excludes it. For
// example, the name "Run" with *count 3 gives *count 4 and ERROR_MORE_DATA; with *count 4 it
// copies four characters and sets *count to 3. The capacity test uses the UTF-16 length.
template <typename Char> LONG CopyName(const std::u16string& name, Char* buffer, LPDWORD count) {
    if (buffer == nullptr || count == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (*count < name.size() + 1) {
        *count = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    // Chosen at compile time from the buffer's character size. A one-byte buffer receives ToAnsi's
    // text plus its NUL.
    if constexpr (sizeof(Char) == 1) {
        std::string ansi = ToAnsi(name);
        std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    } else {
        std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    }
    *count = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// *result is cleared first, so a failure leaves a null handle. The parent needs no particular
// right; the requested access is only recorded in the new handle.
template <typename Char>
LONG OpenKeyCore(HKEY parent, const Char* subKey, REGSAM access, PHKEY result) {
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Registry::KeyPtr base;
    if (LONG error = Resolve(parent, 0, base); error != ERROR_SUCCESS)
        return error;
    Registry::KeyPtr key;
    if (RegistryStatus status = TheRegistry().OpenKey(base, NameOf(subKey), key);
        status != RegistryStatus::Success)
        return ToWin32Error(status);
    *result = NewUserKeyHandle(key, access);
    return ERROR_SUCCESS;
}

// A null subKey is refused here, unlike in OpenKeyCore. RegCreateKeyA passes "" in its place.
template <typename Char>
LONG CreateKeyCore(HKEY parent, const Char* subKey, DWORD options, REGSAM access, PHKEY result,
                   LPDWORD disposition) {
    if (result == nullptr || subKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    REGSAM granted = 0;
    Registry::KeyPtr base;
    if (!UserKeyFromHandle(parent, base, &granted))
        return ERROR_INVALID_HANDLE;
    Registry& registry = TheRegistry();
    std::u16string path = NameOf(subKey);
    Registry::KeyPtr key;
    RegistryStatus status = registry.OpenKey(base, path, key);
    bool created = false;
    // Creation is tried only when the open reports NotFound, and only with KEY_CREATE_SUB_KEY on
    // the parent. An existing key opens without that right. Other open failures are returned as
    // mapped.
    if (status == RegistryStatus::NotFound) {
        if ((granted & KEY_CREATE_SUB_KEY) == 0)
            return ERROR_ACCESS_DENIED;
        status = registry.CreateKey(base, path, key, &created, options);
    }
    if (status != RegistryStatus::Success)
        return ToWin32Error(status);
    *result = NewUserKeyHandle(key, access);
    // The disposition is written only on success, from the created flag that CreateKey sets. When
    // OpenKey already succeeded, created stays false.
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Needs KEY_QUERY_VALUE. *type is written before the data copy, so a caller that gets
// ERROR_MORE_DATA still learns the type.
template <typename Char>
LONG QueryValueCore(HKEY handle, const Char* name, LPDWORD type, LPBYTE data, LPDWORD size,
                    Text text) {
    Registry::KeyPtr key;
    if (LONG error = Resolve(handle, KEY_QUERY_VALUE, key); error != ERROR_SUCCESS)
        return error;
    RegistryValue value;
    if (RegistryStatus status = TheRegistry().GetValue(key, NameOf(name), value);
        status != RegistryStatus::Success)
        return ToWin32Error(status);
    if (type != nullptr)
        *type = value.type;
    return CopyData(CallerBytes(value, text), data, size);
}

template <typename Char>
LONG SetValueCore(HKEY handle, const Char* name, DWORD type, const BYTE* data, DWORD size,
                  Text text) {
    Registry::KeyPtr key;
    if (LONG error = Resolve(handle, KEY_SET_VALUE, key); error != ERROR_SUCCESS)
        return error;
    // Null data with size 0 is allowed and stores a value of the given type with no bytes.
    // value.data then stays empty.
    if (data == nullptr && size != 0)
        return ERROR_INVALID_PARAMETER;
    RegistryValue value;
    value.type = type;
    if (data != nullptr)
        value.data = StoredBytes(type, data, size, text);
    return ToWin32Error(TheRegistry().SetValue(key, NameOf(name), std::move(value)));
}

// Removing a value needs KEY_SET_VALUE, the same right as writing one.
template <typename Char> LONG DeleteValueCore(HKEY handle, const Char* name) {
    Registry::KeyPtr key;
    if (LONG error = Resolve(handle, KEY_SET_VALUE, key); error != ERROR_SUCCESS)
        return error;
    return ToWin32Error(TheRegistry().DeleteValue(key, NameOf(name)));
}

// The target is opened relative to the handle's key, then deleted through the registry.
template <typename Char> LONG DeleteKeyCore(HKEY handle, const Char* subKey) {
    if (subKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    Registry::KeyPtr base;
    REGSAM granted = 0;
    if (!UserKeyFromHandle(handle, base, &granted))
        return ERROR_INVALID_HANDLE;
    std::u16string path = NameOf(subKey);
    // An empty name deletes the key of the handle itself, which needs the right to do so.
    if (path.empty() && (granted & DELETE) == 0)
        return ERROR_ACCESS_DENIED;
    Registry& registry = TheRegistry();
    Registry::KeyPtr key;
    if (RegistryStatus status = registry.OpenKey(base, path, key);
        status != RegistryStatus::Success)
        return ToWin32Error(status);
    // A HasSubkeys or RootKey status from DeleteKey comes back as ERROR_ACCESS_DENIED, via
    // ToWin32Error.
    return ToWin32Error(registry.DeleteKey(key));
}

// Callers step index from 0 upward. An index past the last subkey yields NoMoreItems, which is
// returned as ERROR_NO_MORE_ITEMS. A name buffer and count are required, because CopyName refuses
// null.
template <typename Char>
LONG EnumKeyCore(HKEY handle, DWORD index, Char* name, LPDWORD count, Char* className,
                 LPDWORD classCount, FILETIME* lastWrite) {
    Registry::KeyPtr key;
    if (LONG error = Resolve(handle, KEY_ENUMERATE_SUB_KEYS, key); error != ERROR_SUCCESS)
        return error;
    std::u16string subkey;
    if (RegistryStatus status = TheRegistry().EnumerateSubkey(key, index, subkey);
        status != RegistryStatus::Success)
        return ToWin32Error(status);
    if (LONG error = CopyName(subkey, name, count); error != ERROR_SUCCESS)
        return error;
    // The class buffer is touched only when given with room for at least the terminator.
    if (className != nullptr && classCount != nullptr && *classCount > 0) {
        className[0] = 0; // keys have no class
        *classCount = 0;
    }
    // No write time is kept, so a given FILETIME is zeroed.
    if (lastWrite != nullptr)
        *lastWrite = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

// The name is copied before the data. If the name does not fit, type and data are left untouched.
// If only the data does not fit, the name and type are already written when ERROR_MORE_DATA
// returns.
template <typename Char>
LONG EnumValueCore(HKEY handle, DWORD index, Char* name, LPDWORD count, LPDWORD type, LPBYTE data,
                   LPDWORD size, Text text) {
    Registry::KeyPtr key;
    if (LONG error = Resolve(handle, KEY_QUERY_VALUE, key); error != ERROR_SUCCESS)
        return error;
    std::u16string valueName;
    RegistryValue value;
    if (RegistryStatus status = TheRegistry().EnumerateValue(key, index, valueName, value);
        status != RegistryStatus::Success)
        return ToWin32Error(status);
    if (LONG error = CopyName(valueName, name, count); error != ERROR_SUCCESS)
        return error;
    if (type != nullptr)
        *type = value.type;
    return CopyData(CallerBytes(value, text), data, size);
}

// Needs KEY_QUERY_VALUE. Class lengths and the security descriptor size are always reported as 0.
template <typename Char>
LONG QueryInfoCore(HKEY handle, Char* className, LPDWORD classCount, LPDWORD subkeys,
                   LPDWORD maxSubkeyLength, LPDWORD maxClassLength, LPDWORD values,
                   LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                   LPDWORD securityDescriptorSize, FILETIME* lastWrite) {
    Registry::KeyPtr key;
    if (LONG error = Resolve(handle, KEY_QUERY_VALUE, key); error != ERROR_SUCCESS)
        return error;
    RegistryKeyInfo info;
    if (RegistryStatus status = TheRegistry().QueryInfo(key, info);
        status != RegistryStatus::Success)
        return ToWin32Error(status);
    if (className != nullptr && classCount != nullptr && *classCount > 0)
        className[0] = 0;
    // Set to 0 even when no class buffer is given, so the caller always sees an empty class.
    if (classCount != nullptr)
        *classCount = 0;
    // Skips null pointers, so each count is optional for the caller.
    auto set = [](LPDWORD out, DWORD number) {
        if (out != nullptr)
            *out = number;
    };
    set(subkeys, info.subkeys);
    set(maxSubkeyLength, info.maxSubkeyNameLength);
    set(maxClassLength, 0);
    set(values, info.values);
    set(maxValueNameLength, info.maxValueNameLength);
    set(maxValueLength, info.maxValueDataLength);
    set(securityDescriptorSize, 0);
    if (lastWrite != nullptr)
        *lastWrite = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

} // namespace

// The access is first mapped through MapKeyAccess. The table entry's number becomes the HKEY, and
// the mapped rights are what Lookup later yields as granted.
HKEY NewUserKeyHandle(const Registry::KeyPtr& key, REGSAM access) {
    ULONG_PTR handle = TheRegistry().UserHandles().Insert(key, MapKeyAccess(access));
    return reinterpret_cast<HKEY>(handle);
}

// Predefined handles resolve to their hive root with KEY_ALL_ACCESS and never reach the handle
// table. Other handles must be found in the table. On false, key and *access are not meant to be
// used.
bool UserKeyFromHandle(HKEY handle, Registry::KeyPtr& key, REGSAM* access) {
    Registry& registry = TheRegistry();
    Registry::Hive hive;
    REGSAM granted = 0;
    if (IsPredefined(handle, hive)) {
        key = registry.HiveKey(hive);
        granted = KEY_ALL_ACCESS;
    } else if (!registry.UserHandles().Lookup(reinterpret_cast<ULONG_PTR>(handle), key, granted)) {
        return false;
    }
    if (access != nullptr)
        *access = granted;
    return true;
}

} // namespace vsp

using vsp::Text;

// The options argument is ignored.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return vsp::OpenKeyCore(hKey, lpSubKey, samDesired, phkResult);
}
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return vsp::OpenKeyCore(hKey, lpSubKey, samDesired, phkResult);
}
// Asks for KEY_ALL_ACCESS on the new handle.
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return vsp::OpenKeyCore(hKey, lpSubKey, KEY_ALL_ACCESS, phkResult);
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    return vsp::CreateKeyCore(hKey, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition);
}
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    return vsp::CreateKeyCore(hKey, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition);
}
// A null name becomes "", which gets past CreateKeyCore's null check. No disposition is reported.
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return vsp::CreateKeyCore(hKey, lpSubKey ? lpSubKey : "", REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, phkResult, nullptr);
}

// The reserved argument is ignored. ANSI callers get text types converted by CallerBytes.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return vsp::QueryValueCore(hKey, lpValueName, lpType, lpData, lpcbData, Text::Ansi);
}
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return vsp::QueryValueCore(hKey, lpValueName, lpType, lpData, lpcbData, Text::Wide);
}
// The reserved argument is ignored. ANSI data is converted by StoredBytes before it is stored.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    return vsp::SetValueCore(hKey, lpValueName, dwType, lpData, cbData, Text::Ansi);
}
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    return vsp::SetValueCore(hKey, lpValueName, dwType, lpData, cbData, Text::Wide);
}
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return vsp::DeleteValueCore(hKey, lpValueName);
}
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return vsp::DeleteValueCore(hKey, lpValueName);
}
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    return vsp::DeleteKeyCore(hKey, lpSubKey);
}
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    return vsp::DeleteKeyCore(hKey, lpSubKey);
}

// The reserved argument is ignored. The class outputs are cleared by EnumKeyCore.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    return vsp::EnumKeyCore(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass,
                            lpftLastWriteTime);
}
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    return vsp::EnumKeyCore(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass,
                            lpftLastWriteTime);
}
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return vsp::EnumValueCore(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData,
                              Text::Ansi);
}
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return vsp::EnumValueCore(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData,
                              Text::Wide);
}

// The reserved argument is ignored. The same core serves both character widths through CopyName's
// template.
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
    return vsp::QueryInfoCore(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen,
                              lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                              lpcbSecurityDescriptor, lpftLastWriteTime);
}
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
    return vsp::QueryInfoCore(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen,
                              lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                              lpcbSecurityDescriptor, lpftLastWriteTime);
}

// Closing a predefined handle always succeeds and never touches the handle table. Any other handle
// gives ERROR_INVALID_HANDLE when Close reports failure.
LONG RegCloseKey(HKEY hKey) {
    vsp::Registry::Hive hive;
    if (vsp::IsPredefined(hKey, hive))
        return ERROR_SUCCESS;
    return vsp::TheRegistry().UserHandles().Close(reinterpret_cast<ULONG_PTR>(hKey))
               ? ERROR_SUCCESS
               : ERROR_INVALID_HANDLE;
}

// The handle only has to be valid, since no right is needed. The flush then covers the whole
// registry, not just this key.
LONG RegFlushKey(HKEY hKey) {
    vsp::Registry::KeyPtr key;
    if (LONG error = vsp::Resolve(hKey, 0, key); error != ERROR_SUCCESS)
        return error;
    // A std::exception thrown by the flush becomes ERROR_CANTWRITE instead of leaving the API
    // call.
    try {
        vsp::Kernel::Get().FlushRegistry();
    } catch (const std::exception&) {
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}
