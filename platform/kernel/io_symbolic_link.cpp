// Symbolic links as drivers create them ("\DosDevices\COM9" -> "\Device\VavADA0").

#include "platform/kernel/io.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/rtl.h"

using namespace vsp;

// A null link or target name returns STATUS_INVALID_PARAMETER before the kernel is reached.
// Otherwise both names are converted with ToU16 and the namespace's status is returned unchanged.
NTSTATUS IoCreateSymbolicLink(UNICODE_STRING* linkName, UNICODE_STRING* targetName) {
    if (linkName == nullptr || targetName == nullptr)
        return STATUS_INVALID_PARAMETER;
    return Kernel::Get().Namespace().CreateSymbolicLink(ToU16(linkName), ToU16(targetName));
}

// Kernel::Get() fails a kernel assertion when no machine is running.
NTSTATUS IoDeleteSymbolicLink(UNICODE_STRING* linkName) {
    if (linkName == nullptr)
        return STATUS_INVALID_PARAMETER;
    return Kernel::Get().Namespace().DeleteSymbolicLink(ToU16(linkName));
}
