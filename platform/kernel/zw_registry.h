#pragma once
// Kernel-mode registry calls (Zw*Key, Rtl*Registry*) over the machine's registry.
// Key paths are kernel paths: \Registry\Machine\... and \Registry\User\...
//
// Key handles are object-manager handles to key objects (type CmKeyObjectType), closed with
// ZwClose. A handle carries the access it was opened with: a handle without KEY_SET_VALUE
// refuses writes (STATUS_ACCESS_DENIED). Short buffers report the size needed in
// *ResultLength: STATUS_BUFFER_TOO_SMALL when even the fixed part does not fit (nothing is
// written), STATUS_BUFFER_OVERFLOW when the fixed part was written but the rest does not fit.

#include "platform/kernel/thread.h"
#include "platform/registry/registry.h"
#include "platform/registry/types.h"

enum KEY_INFORMATION_CLASS {
    KeyBasicInformation = 0,
    KeyNodeInformation = 1,
    KeyFullInformation = 2,
    KeyNameInformation = 3,
};

enum KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_BASIC_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG NameLength; // bytes
    WCHAR Name[1];
};
using PKEY_BASIC_INFORMATION = KEY_BASIC_INFORMATION*;

struct KEY_NODE_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG ClassOffset;
    ULONG ClassLength;
    ULONG NameLength; // bytes
    WCHAR Name[1];
};
using PKEY_NODE_INFORMATION = KEY_NODE_INFORMATION*;

struct KEY_FULL_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG ClassOffset;
    ULONG ClassLength;
    ULONG SubKeys;
    ULONG MaxNameLen; // bytes
    ULONG MaxClassLen;
    ULONG Values;
    ULONG MaxValueNameLen; // bytes
    ULONG MaxValueDataLen;
    WCHAR Class[1];
};
using PKEY_FULL_INFORMATION = KEY_FULL_INFORMATION*;

struct KEY_NAME_INFORMATION {
    ULONG NameLength; // bytes of the full kernel path
    WCHAR Name[1];
};

struct KEY_VALUE_BASIC_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG NameLength; // bytes
    WCHAR Name[1];
};
using PKEY_VALUE_BASIC_INFORMATION = KEY_VALUE_BASIC_INFORMATION*;

struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset; // from the start of the structure
    ULONG DataLength;
    ULONG NameLength; // bytes
    WCHAR Name[1];
};
using PKEY_VALUE_FULL_INFORMATION = KEY_VALUE_FULL_INFORMATION*;

struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;

extern POBJECT_TYPE* CmKeyObjectType;

// Opens the key named by the attributes (ObjectName relative to RootDirectory, or absolute
// "\Registry\..." when RootDirectory is NULL).
NTSTATUS ZwOpenKey(HANDLE* KeyHandle, ACCESS_MASK DesiredAccess,
                   OBJECT_ATTRIBUTES* ObjectAttributes);
// Creates the last component of the name; the keys above it must exist.
NTSTATUS ZwCreateKey(HANDLE* KeyHandle, ACCESS_MASK DesiredAccess,
                     OBJECT_ATTRIBUTES* ObjectAttributes, ULONG TitleIndex, UNICODE_STRING* Class,
                     ULONG CreateOptions, ULONG* Disposition);
// Needs DELETE access; a key with subkeys gives STATUS_CANNOT_DELETE.
NTSTATUS ZwDeleteKey(HANDLE KeyHandle);
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                         PVOID KeyValueInformation, ULONG Length, ULONG* ResultLength);
NTSTATUS ZwSetValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName, ULONG TitleIndex, ULONG Type,
                       PVOID Data, ULONG DataSize);
NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName);
NTSTATUS ZwEnumerateKey(HANDLE KeyHandle, ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass,
                        PVOID KeyInformation, ULONG Length, ULONG* ResultLength);
NTSTATUS ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index,
                             KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                             PVOID KeyValueInformation, ULONG Length, ULONG* ResultLength);
NTSTATUS ZwQueryKey(HANDLE KeyHandle, KEY_INFORMATION_CLASS KeyInformationClass,
                    PVOID KeyInformation, ULONG Length, ULONG* ResultLength);
// Writes the registry file now.
NTSTATUS ZwFlushKey(HANDLE KeyHandle);

// Run-time library registry routines. RelativeTo is one of the bases below, optionally with
// RTL_REGISTRY_OPTIONAL; with RTL_REGISTRY_HANDLE, Path is a key handle instead.
constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0; // Path is "\Registry\..."
constexpr ULONG RTL_REGISTRY_SERVICES = 1; // \Registry\Machine\System\CurrentControlSet\Services
constexpr ULONG RTL_REGISTRY_CONTROL = 2;  // \Registry\Machine\System\CurrentControlSet\Control
constexpr ULONG RTL_REGISTRY_WINDOWS_NT =
    3; // \Registry\Machine\Software\Microsoft\Windows NT\CurrentVersion
constexpr ULONG RTL_REGISTRY_DEVICEMAP = 4; // \Registry\Machine\Hardware\DeviceMap
constexpr ULONG RTL_REGISTRY_USER = 5;      // the current user's hive
constexpr ULONG RTL_REGISTRY_HANDLE = 0x40000000;
constexpr ULONG RTL_REGISTRY_OPTIONAL = 0x80000000;

// Opens Path (creating the keys missing along it) and sets the value.
NTSTATUS RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType,
                               PVOID ValueData, ULONG ValueLength);
NTSTATUS RtlDeleteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName);
// STATUS_SUCCESS when the key exists.
NTSTATUS RtlCheckRegistryKey(ULONG RelativeTo, PWSTR Path);
// Creates every missing key along Path.
NTSTATUS RtlCreateRegistryKey(ULONG RelativeTo, PWSTR Path);

namespace vsp {

// For platform code that hands out keys of the tree (device keys, interface keys): a new
// kernel handle to `key` with the given access.
NTSTATUS OpenKeyHandle(const Registry::KeyPtr& key, ACCESS_MASK access, HANDLE* handle);
// The key a kernel handle refers to, with the handle's access; an error for handles that are
// not keys.
NTSTATUS KeyFromHandle(HANDLE handle, Registry::KeyPtr& key, ACCESS_MASK* access = nullptr);
// Generic rights (GENERIC_READ...) and MAXIMUM_ALLOWED turned into key rights.
ACCESS_MASK MapKeyAccess(ACCESS_MASK access);

} // namespace vsp
