/*
 * Translates the registry's own results into the kernel's NTSTATUS codes and the user API's Win32
 * error codes, with one switch for each target. A key that has subkeys and a root key get the same
 * refusal in both.
 */
#include "platform/registry/status_map.h"

#include "platform/win32/types.h"

namespace vsp {

NTSTATUS ToNtStatus(RegistryStatus status) {
    switch (status) {
    case RegistryStatus::Success:
        return STATUS_SUCCESS;
    case RegistryStatus::NotFound:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case RegistryStatus::KeyDeleted:
        return STATUS_KEY_DELETED;
    // A key that still has subkeys and a root key are both refused deletion with one code.
    case RegistryStatus::HasSubkeys:
    case RegistryStatus::RootKey:
        return STATUS_CANNOT_DELETE;
    case RegistryStatus::InvalidName:
        return STATUS_OBJECT_NAME_INVALID;
    case RegistryStatus::NoMoreItems:
        return STATUS_NO_MORE_ENTRIES;
    }
    // Reached only for a value that matches no enumerator, such as an integer cast to the type.
    return STATUS_UNSUCCESSFUL;
}

LONG ToWin32Error(RegistryStatus status) {
    // As the platform translates its kernel codes: a key that cannot be deleted is an access
    // refusal.
    switch (status) {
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
    }
    return ERROR_GEN_FAILURE;
}

} // namespace vsp
