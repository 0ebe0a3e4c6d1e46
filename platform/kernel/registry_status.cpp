/*
 * Maps each registry result to a kernel status; results that mean the same kind of failure share a
 * code, as a key with subkeys and the root key both give STATUS_CANNOT_DELETE.
 */
#include "platform/kernel/registry_status.h"

namespace vsp {

NTSTATUS ToNtStatus(RegistryStatus status) {
    switch (status) {
    case RegistryStatus::Success:
        return STATUS_SUCCESS;
    case RegistryStatus::NotFound:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case RegistryStatus::KeyDeleted:
        return STATUS_KEY_DELETED;
    case RegistryStatus::HasSubkeys:
    case RegistryStatus::RootKey:
        return STATUS_CANNOT_DELETE;
    case RegistryStatus::InvalidName:
        return STATUS_OBJECT_NAME_INVALID;
    case RegistryStatus::NoMoreItems:
        return STATUS_NO_MORE_ENTRIES;
    case RegistryStatus::TooDeep:
    case RegistryStatus::ValueTooLarge:
        return STATUS_INVALID_PARAMETER;
    case RegistryStatus::RegistryFull:
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A value outside the listed enumerators gives STATUS_UNSUCCESSFUL.
    return STATUS_UNSUCCESSFUL;
}

} // namespace vsp
