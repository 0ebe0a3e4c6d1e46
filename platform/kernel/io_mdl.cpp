// Memory descriptor lists. Host memory is always resident, so locking only records the
// state, and an MDL's system address is the range it describes.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/irql.h"

using namespace vsp::io;

namespace {
constexpr ULONG_PTR kPageSize = PAGE_SIZE;
constexpr CSHORT kMappedToSystemVa = 0x0001; // MDL_MAPPED_TO_SYSTEM_VA
} // namespace

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota,
                   IRP* irp) {
    auto* mdl = static_cast<MDL*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), kMdlTag));
    // When the pool has no memory, nothing is attached to the IRP.
    if (mdl == nullptr)
        return nullptr;
    MmInitializeMdl(mdl, virtualAddress, length);
    if (irp != nullptr) {
        // A primary MDL, or a secondary one when the IRP has none yet, becomes the IRP's
        // MdlAddress, replacing any already there; any other secondary MDL is chained after the
        // last one.
        if (!secondaryBuffer || irp->MdlAddress == nullptr) {
            irp->MdlAddress = mdl;
        } else {
            MDL* last = irp->MdlAddress;
            while (last->Next != nullptr)
                last = last->Next;
            last->Next = mdl;
        }
    }
    return mdl;
}

void MmInitializeMdl(PMDL mdl, PVOID virtualAddress, SIZE_T length) {
    auto address = reinterpret_cast<ULONG_PTR>(virtualAddress);
    mdl->Next = nullptr;
    mdl->Size = sizeof(MDL);
    mdl->MdlFlags = 0;
    mdl->MappedSystemVa = nullptr;
    // With a 4096-byte page, address 0x12345 gives StartVa 0x12000 and ByteOffset 0x345.
    mdl->StartVa = reinterpret_cast<PVOID>(address & ~(kPageSize - 1));
    mdl->ByteOffset = static_cast<ULONG>(address & (kPageSize - 1));
    mdl->ByteCount = static_cast<ULONG>(length);
}

void IoFreeMdl(PMDL mdl) {
    VSP_KERNEL_ASSERT(mdl != nullptr, "IoFreeMdl of NULL");
    // The tag matches IoAllocateMdl's allocation.
    ExFreePoolWithTag(mdl, kMdlTag);
}

void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation) {
    // Locking only sets the locked and mapped flags; the system address is the described range
    // itself.
    mdl->MdlFlags |= MDL_PAGES_LOCKED | kMappedToSystemVa;
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
}

void MmUnlockPages(PMDL mdl) {
    VSP_KERNEL_ASSERT((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0, "MmUnlockPages of unlocked pages");
    // MappedSystemVa stays set after unlocking, so MmGetSystemAddressForMdlSafe still returns it.
    mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | kMappedToSystemVa);
}

void MmBuildMdlForNonPagedPool(PMDL mdl) {
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority) {
    if (mdl->MappedSystemVa != nullptr)
        return mdl->MappedSystemVa;
    // An MDL that was neither locked nor built for nonpaged pool has no mapped address, so the
    // range it describes is returned.
    return MmGetMdlVirtualAddress(mdl);
}
