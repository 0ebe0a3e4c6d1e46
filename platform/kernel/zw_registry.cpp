// Kernel registry calls: key handles through the object manager, and the information
// structures the Zw calls fill.

#include "platform/kernel/zw_registry.h"

#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/registry_status.h"
#include "platform/kernel/rtl.h"

#include <cstddef>
#include <cstring>

namespace {

// The object behind a key handle: a reference to the key of the tree.
struct KeyObject {
    // KeyFromHandle copies this field out to callers, and the object holds it for as long as the
    // object lives.
    vsp::Registry::KeyPtr key;
};

// Registered as the delete routine of g_keyType; it frees the KeyObject that OpenKeyHandle
// allocated with new.
void DeleteKeyObject(PVOID object) {
    delete static_cast<KeyObject*>(object);
}

// The type every key object is inserted under, and the type KeyFromHandle names when it looks up a
// handle.
OBJECT_TYPE g_keyType = {"Key", nullptr, DeleteKeyObject};
// CmKeyObjectType points here, which gives the exported variable its POBJECT_TYPE* shape.
POBJECT_TYPE g_keyTypePointer = &g_keyType;

vsp::Registry& TheRegistry() {
    return vsp::Kernel::Get().GetRegistry();
}

void AssertPassive() {
    // Every Zw call in this file reaches this check, either through ReferenceKey or through
    // OpenOrCreate.
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL,
                      "registry calls must be made at PASSIVE_LEVEL");
}

// The start of every call on an open key: at PASSIVE_LEVEL, the key of the handle, opened with
// at least the `needed` access.
NTSTATUS ReferenceKey(HANDLE handle, ACCESS_MASK needed, vsp::Registry::KeyPtr& key) {
    AssertPassive();
    ACCESS_MASK granted = 0;
    NTSTATUS status = vsp::KeyFromHandle(handle, key, &granted);
    if (!NT_SUCCESS(status))
        return status;
    // Every bit of `needed` must be in the handle's granted mask. With needed 0, as ZwFlushKey and
    // the name query pass, any valid key handle passes. With KEY_QUERY_VALUE, a handle opened with
    // only KEY_SET_VALUE is denied.
    if ((granted & needed) != needed)
        return STATUS_ACCESS_DENIED;
    return STATUS_SUCCESS;
}

// The key and the path below it that object attributes name.
NTSTATUS ResolveAttributes(OBJECT_ATTRIBUTES* attributes, vsp::Registry::KeyPtr& base,
                           std::u16string& relative) {
    if (attributes == nullptr)
        return STATUS_INVALID_PARAMETER;
    relative = vsp::ToU16(attributes->ObjectName);
    if (attributes->RootDirectory != nullptr) {
        // A name relative to RootDirectory must not start with a separator.
        if (relative.starts_with(u'\\'))
            return STATUS_OBJECT_PATH_SYNTAX_BAD;
        // The base comes from the root handle without checking its granted access. The relative
        // name is ObjectName unchanged.
        return vsp::KeyFromHandle(attributes->RootDirectory, base);
    }
    if (!relative.starts_with(u'\\'))
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    // Searches from index 1 to skip the leading separator. For "\Registry\Machine\Software",
    // separator is 9, first is "\Registry" (matched in any case), and relative becomes
    // "Machine\Software".
    size_t separator = relative.find(u'\\', 1);
    std::u16string_view first = std::u16string_view(relative).substr(0, separator);
    if (!vsp::EqualsIgnoringCase(first, u"\\REGISTRY"))
        return STATUS_OBJECT_PATH_NOT_FOUND;
    // For a name of just "\REGISTRY", separator is npos, first is the whole name and relative is
    // empty, so the root key itself is opened. "\Registryx" fails the match as not found.
    relative =
        separator == std::u16string::npos ? std::u16string() : relative.substr(separator + 1);
    base = TheRegistry().Root();
    return STATUS_SUCCESS;
}

// Lays out an information structure: the fixed part (the first `fixedSize` bytes of `header`),
// then the variable part.
class InformationBuilder {
public:
    template <typename Header>
    InformationBuilder(const Header& header, size_t fixedSize) : m_fixedSize(fixedSize) {
        m_bytes.resize(fixedSize);
        std::memcpy(m_bytes.data(), &header, fixedSize);
    }
    // Raw UTF-16 code units with no terminator: "Run" adds 6 bytes.
    void AppendText(std::u16string_view text) {
        const auto* bytes = reinterpret_cast<const UCHAR*>(text.data());
        m_bytes.insert(m_bytes.end(), bytes, bytes + text.size() * sizeof(char16_t));
    }
    void AppendBytes(const std::vector<UCHAR>& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    // Pads with zero bytes until the size is a multiple of `alignment`.
    void AlignTo(size_t alignment) {
        while (m_bytes.size() % alignment != 0)
            m_bytes.push_back(0);
    }
    size_t Size() const { return m_bytes.size(); }

    NTSTATUS CopyOut(PVOID buffer, ULONG length, ULONG* resultLength) const {
        // The full size is reported before any check, so a caller that is refused still learns how
        // large a buffer to pass.
        if (resultLength != nullptr)
            *resultLength = static_cast<ULONG>(m_bytes.size());
        // Checked before the null test: a length below the fixed part gives BUFFER_TOO_SMALL even
        // with no buffer, and nothing is written.
        if (length < m_fixedSize)
            return STATUS_BUFFER_TOO_SMALL;
        if (buffer == nullptr)
            return STATUS_INVALID_PARAMETER;
        // Partial case: for a basic key record named "Run", fixed 16 plus 6 bytes is 22. With
        // Length 20, the 16 header bytes are written, the result is BUFFER_OVERFLOW and
        // *resultLength is 22.
        if (length < m_bytes.size()) {
            std::memcpy(buffer, m_bytes.data(), m_fixedSize);
            return STATUS_BUFFER_OVERFLOW;
        }
        std::memcpy(buffer, m_bytes.data(), m_bytes.size());
        return STATUS_SUCCESS;
    }

private:
    // Both the smallest buffer accepted and the number of bytes written on overflow.
    size_t m_fixedSize;
    std::vector<UCHAR> m_bytes;
};

// Byte length of a name, the unit that the NameLength fields carry.
ULONG TextBytes(std::u16string_view text) {
    return static_cast<ULONG>(text.size() * sizeof(char16_t));
}

NTSTATUS FillKeyInformation(const vsp::Registry::KeyPtr& key, KEY_INFORMATION_CLASS kind,
                            PVOID buffer, ULONG length, ULONG* resultLength) {
    vsp::Registry& registry = TheRegistry();
    vsp::RegistryKeyInfo info;
    // The name class is answered without QueryInfo, from the key's full kernel path.
    if (kind == KeyNameInformation) {
        std::u16string path = registry.KernelPath(key);
        // The path is taken first, but a deleted key still gets STATUS_KEY_DELETED rather than a
        // name.
        if (registry.IsDeleted(key))
            return STATUS_KEY_DELETED;
        KEY_NAME_INFORMATION header{TextBytes(path), {}};
        InformationBuilder builder(header, offsetof(KEY_NAME_INFORMATION, Name));
        builder.AppendText(path);
        return builder.CopyOut(buffer, length, resultLength);
    }
    // Every other class needs the key's counts and name. A failure here is returned even for a
    // class the switch would refuse, so an unknown class may report a registry error instead of
    // INVALID_INFO_CLASS.
    if (vsp::RegistryStatus status = registry.QueryInfo(key, info);
        status != vsp::RegistryStatus::Success)
        return vsp::ToNtStatus(status);
    switch (kind) {
    case KeyBasicInformation: {
        // Value-initialised, so LastWriteTime and TitleIndex are zero.
        KEY_BASIC_INFORMATION header{};
        header.NameLength = TextBytes(info.name);
        InformationBuilder builder(header, offsetof(KEY_BASIC_INFORMATION, Name));
        builder.AppendText(info.name);
        return builder.CopyOut(buffer, length, resultLength);
    }
    case KeyNodeInformation: {
        KEY_NODE_INFORMATION header{};
        header.NameLength = TextBytes(info.name);
        header.ClassOffset = 0xFFFFFFFF; // keys have no class
        InformationBuilder builder(header, offsetof(KEY_NODE_INFORMATION, Name));
        builder.AppendText(info.name);
        return builder.CopyOut(buffer, length, resultLength);
    }
    case KeyFullInformation: {
        KEY_FULL_INFORMATION header{};
        header.ClassOffset = 0xFFFFFFFF;
        header.SubKeys = info.subkeys;
        // The counts come in characters and the fields want bytes: a longest subkey name of 12
        // characters gives 24.
        header.MaxNameLen = info.maxSubkeyNameLength * sizeof(char16_t);
        header.Values = info.values;
        header.MaxValueNameLen = info.maxValueNameLength * sizeof(char16_t);
        header.MaxValueDataLen = info.maxValueDataLength;
        // No class data follows, so the record is only the fixed part, up to Class.
        InformationBuilder builder(header, offsetof(KEY_FULL_INFORMATION, Class));
        return builder.CopyOut(buffer, length, resultLength);
    }
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}

NTSTATUS FillValueInformation(std::u16string_view name, const vsp::RegistryValue& value,
                              KEY_VALUE_INFORMATION_CLASS kind, PVOID buffer, ULONG length,
                              ULONG* resultLength) {
    // The data length is taken once and used by both the partial and the full layout.
    auto dataLength = static_cast<ULONG>(value.data.size());
    switch (kind) {
    case KeyValueBasicInformation: {
        KEY_VALUE_BASIC_INFORMATION header{0, value.type, TextBytes(name), {}};
        InformationBuilder builder(header, offsetof(KEY_VALUE_BASIC_INFORMATION, Name));
        builder.AppendText(name);
        return builder.CopyOut(buffer, length, resultLength);
    }
    case KeyValuePartialInformation: {
        // The data bytes follow the header unchanged, with no alignment.
        KEY_VALUE_PARTIAL_INFORMATION header{0, value.type, dataLength, {}};
        InformationBuilder builder(header, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data));
        builder.AppendBytes(value.data);
        return builder.CopyOut(buffer, length, resultLength);
    }
    case KeyValueFullInformation: {
        size_t fixedSize = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        // The data start on a 4-byte boundary after the name.
        size_t dataOffset = (fixedSize + TextBytes(name) + 3) & ~size_t{3};
        // DataOffset counts from the start of the record. For name "Run", 20 + 6 + 3 is 29,
        // rounded down to 28.
        KEY_VALUE_FULL_INFORMATION header{
            0, value.type, static_cast<ULONG>(dataOffset), dataLength, TextBytes(name), {}};
        InformationBuilder builder(header, fixedSize);
        builder.AppendText(name);
        // The builder holds exactly the fixed part plus the name here, so this padding lands the
        // data at the DataOffset computed above: "Run" gets two zero bytes and the data starts at
        // 28.
        builder.AlignTo(4);
        builder.AppendBytes(value.data);
        return builder.CopyOut(buffer, length, resultLength);
    }
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}

// A value that a query or an enumeration found, in the caller's form; its status when none was.
NTSTATUS AnswerValue(vsp::RegistryStatus found, std::u16string_view name,
                     const vsp::RegistryValue& value, KEY_VALUE_INFORMATION_CLASS kind,
                     PVOID buffer, ULONG length, ULONG* resultLength) {
    // A failed lookup writes nothing and leaves *resultLength untouched.
    if (found != vsp::RegistryStatus::Success)
        return vsp::ToNtStatus(found);
    return FillValueInformation(name, value, kind, buffer, length, resultLength);
}

} // namespace

// Exported object type for key handles; it points at the pointer to g_keyType.
POBJECT_TYPE* CmKeyObjectType = &g_keyTypePointer;

namespace vsp {

ACCESS_MASK MapKeyAccess(ACCESS_MASK access) {
    // Specific rights pass through unchanged, and the generic bits and MAXIMUM_ALLOWED are removed
    // before their key equivalents are added.
    ACCESS_MASK mapped =
        access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (access & (GENERIC_READ | GENERIC_EXECUTE))
        mapped |= KEY_READ;
    if (access & GENERIC_WRITE)
        mapped |= KEY_WRITE;
    // MAXIMUM_ALLOWED grants full key access. For example, GENERIC_READ | KEY_SET_VALUE maps to
    // KEY_READ | KEY_SET_VALUE.
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED))
        mapped |= KEY_ALL_ACCESS;
    return mapped;
}

NTSTATUS OpenKeyHandle(const Registry::KeyPtr& key, ACCESS_MASK access, HANDLE* handle) {
    // Nothing is allocated or inserted when the out pointer or the key is missing.
    if (handle == nullptr || !key)
        return STATUS_INVALID_PARAMETER;
    ObjectManager& objects = Kernel::Get().Objects();
    auto* object = new KeyObject{key};
    objects.Insert(object, &g_keyType);
    // The handle records the mapped rights, which ReferenceKey later checks against each call's
    // needs.
    NTSTATUS status = objects.CreateHandle(object, MapKeyAccess(access), handle);
    objects.Dereference(object); // the handle holds its own reference
    return status;
}

NTSTATUS KeyFromHandle(HANDLE handle, Registry::KeyPtr& key, ACCESS_MASK* access) {
    ObjectManager& objects = Kernel::Get().Objects();
    PVOID object = nullptr;
    ACCESS_MASK granted = 0;
    NTSTATUS status = objects.ReferenceByHandle(handle, &g_keyType, &object, &granted);
    if (!NT_SUCCESS(status))
        return status;
    // The key is copied out while this call still holds the reference from ReferenceByHandle.
    key = static_cast<KeyObject*>(object)->key;
    objects.Dereference(object);
    // The access out-parameter is optional, and ResolveAttributes leaves it out.
    if (access != nullptr)
        *access = granted;
    return STATUS_SUCCESS;
}

} // namespace vsp

namespace {

// Opens (create: creates the last component of) the key the attributes name, and hands out
// a handle to it.
NTSTATUS OpenOrCreate(HANDLE* keyHandle, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                      bool create, ULONG options, ULONG* disposition) {
    AssertPassive();
    // The out handle is cleared after this check, so a failed open leaves it null.
    if (keyHandle == nullptr)
        return STATUS_INVALID_PARAMETER;
    *keyHandle = nullptr;
    vsp::Registry::KeyPtr base;
    std::u16string relative;
    NTSTATUS status = ResolveAttributes(attributes, base, relative);
    if (!NT_SUCCESS(status))
        return status;
    vsp::Registry::KeyPtr key;
    bool created = false;
    // Only the last component is created. Intermediates::MustExist makes a missing parent an
    // error. Opening leaves `created` false.
    vsp::RegistryStatus result =
        create ? TheRegistry().CreateKey(base, relative, key, &created, options,
                                         vsp::Registry::Intermediates::MustExist)
               : TheRegistry().OpenKey(base, relative, key);
    if (result != vsp::RegistryStatus::Success)
        return vsp::ToNtStatus(result);
    status = vsp::OpenKeyHandle(key, access, keyHandle);
    // The disposition is written only once the handle exists.
    if (NT_SUCCESS(status) && disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return status;
}

} // namespace

NTSTATUS ZwOpenKey(HANDLE* KeyHandle, ACCESS_MASK DesiredAccess,
                   OBJECT_ATTRIBUTES* ObjectAttributes) {
    // No options and no disposition when only opening.
    return OpenOrCreate(KeyHandle, DesiredAccess, ObjectAttributes, false, 0, nullptr);
}

NTSTATUS ZwCreateKey(HANDLE* KeyHandle, ACCESS_MASK DesiredAccess,
                     OBJECT_ATTRIBUTES* ObjectAttributes, ULONG TitleIndex, UNICODE_STRING* Class,
                     ULONG CreateOptions, ULONG* Disposition) {
    // CreateOptions and the caller's disposition pointer go through; `created` decides which
    // disposition constant is written.
    return OpenOrCreate(KeyHandle, DesiredAccess, ObjectAttributes, true, CreateOptions,
                        Disposition);
}

NTSTATUS ZwDeleteKey(HANDLE KeyHandle) {
    vsp::Registry::KeyPtr key;
    // Deleting needs the DELETE right on the handle itself.
    if (NTSTATUS status = ReferenceKey(KeyHandle, DELETE, key); !NT_SUCCESS(status))
        return status;
    return vsp::ToNtStatus(TheRegistry().DeleteKey(key));
}

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                         PVOID KeyValueInformation, ULONG Length, ULONG* ResultLength) {
    vsp::Registry::KeyPtr key;
    if (NTSTATUS status = ReferenceKey(KeyHandle, KEY_QUERY_VALUE, key); !NT_SUCCESS(status))
        return status;
    // The name stays a local string, so the view that AnswerValue builds from it lasts for the
    // whole call.
    std::u16string name = vsp::ToU16(ValueName);
    vsp::RegistryValue value;
    vsp::RegistryStatus found = TheRegistry().GetValue(key, name, value);
    return AnswerValue(found, name, value, KeyValueInformationClass, KeyValueInformation, Length,
                       ResultLength);
}

NTSTATUS ZwSetValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName, ULONG TitleIndex, ULONG Type,
                       PVOID Data, ULONG DataSize) {
    vsp::Registry::KeyPtr key;
    if (NTSTATUS status = ReferenceKey(KeyHandle, KEY_SET_VALUE, key); !NT_SUCCESS(status))
        return status;
    // Null data is allowed only with size zero, which stores an empty value of the given type.
    if (Data == nullptr && DataSize != 0)
        return STATUS_INVALID_PARAMETER;
    const auto* bytes = static_cast<const UCHAR*>(Data);
    vsp::RegistryValue value =
        vsp::RegistryValue::Binary(std::span<const UCHAR>(bytes, bytes ? DataSize : 0), Type);
    return vsp::ToNtStatus(TheRegistry().SetValue(key, vsp::ToU16(ValueName), std::move(value)));
}

NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName) {
    vsp::Registry::KeyPtr key;
    // Removing a value needs the same right as setting one.
    if (NTSTATUS status = ReferenceKey(KeyHandle, KEY_SET_VALUE, key); !NT_SUCCESS(status))
        return status;
    return vsp::ToNtStatus(TheRegistry().DeleteValue(key, vsp::ToU16(ValueName)));
}

NTSTATUS ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                        PVOID KeyInformation, ULONG Length, ULONG* ResultLength) {
    vsp::Registry::KeyPtr key;
    if (NTSTATUS status = ReferenceKey(KeyHandle, KEY_ENUMERATE_SUB_KEYS, key); !NT_SUCCESS(status))
        return status;
    // Enumeration refuses the name class, even though ZwQueryKey answers it.
    if (KeyInformationClass == KeyNameInformation)
        return STATUS_INVALID_INFO_CLASS;
    std::u16string name;
    vsp::Registry& registry = TheRegistry();
    vsp::Registry::KeyPtr subkey;
    // The index selects a subkey name; an index past the end comes back as the registry's status,
    // mapped.
    if (vsp::RegistryStatus result = registry.EnumerateSubkey(key, Index, name);
        result != vsp::RegistryStatus::Success)
        return vsp::ToNtStatus(result);
    // The subkey is reopened by name from the parent key, with no handle, so no access check
    // applies to the subkey itself.
    if (vsp::RegistryStatus result = registry.OpenKey(key, name, subkey);
        result != vsp::RegistryStatus::Success)
        return vsp::ToNtStatus(result);
    return FillKeyInformation(subkey, KeyInformationClass, KeyInformation, Length, ResultLength);
}

NTSTATUS ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index,
                             KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                             PVOID KeyValueInformation, ULONG Length, ULONG* ResultLength) {
    vsp::Registry::KeyPtr key;
    if (NTSTATUS status = ReferenceKey(KeyHandle, KEY_QUERY_VALUE, key); !NT_SUCCESS(status))
        return status;
    std::u16string name;
    vsp::RegistryValue value;
    // Found first: the order in which a call's arguments are made is the compiler's, and the
    // name's view must be taken after the enumeration filled it.
    vsp::RegistryStatus found = TheRegistry().EnumerateValue(key, Index, name, value);
    return AnswerValue(found, name, value, KeyValueInformationClass, KeyValueInformation, Length,
                       ResultLength);
}

NTSTATUS ZwQueryKey(HANDLE KeyHandle, KEY_INFORMATION_CLASS KeyInformationClass,
                    PVOID KeyInformation, ULONG Length, ULONG* ResultLength) {
    // A key's name is open to every handle.
    ACCESS_MASK needed = KeyInformationClass == KeyNameInformation ? 0 : KEY_QUERY_VALUE;
    vsp::Registry::KeyPtr key;
    // For the name class, needed is 0, so any valid key handle passes.
    if (NTSTATUS status = ReferenceKey(KeyHandle, needed, key); !NT_SUCCESS(status))
        return status;
    return FillKeyInformation(key, KeyInformationClass, KeyInformation, Length, ResultLength);
}

NTSTATUS ZwFlushKey(HANDLE KeyHandle) {
    vsp::Registry::KeyPtr key;
    // The handle is only checked for validity; the flush covers the whole registry, not just this
    // key.
    if (NTSTATUS status = ReferenceKey(KeyHandle, 0, key); !NT_SUCCESS(status))
        return status;
    try {
        // Any standard exception from the write becomes STATUS_UNSUCCESSFUL rather than escaping
        // to the caller.
        vsp::Kernel::Get().FlushRegistry();
    } catch (const std::exception&) {
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}
