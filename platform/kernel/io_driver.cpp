// Driver objects: "\Driver\<name>", every major function failing until the driver's entry
// fills the table, unload, and deletion when the last device has gone.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/rtl.h"

#include <new>

namespace vsp::io {

namespace {

constexpr CSHORT kDriverObjectType = 4; // IO_TYPE_DRIVER

// The driver object, its extension and its record share one pool block; the driver object comes
// first, so a DRIVER_OBJECT pointer is also the block's address.
struct DriverBlock {
    DRIVER_OBJECT driver;
    DRIVER_EXTENSION extension;
    DriverRecord record;
};

// Used as the object type's delete routine and by CreateDriver's failure path. The record was
// built in place, so it is destroyed by hand before the raw block goes back to the pool.
void DeleteDriverObject(PVOID object) {
    auto* block = reinterpret_cast<DriverBlock*>(object);
    block->record.~DriverRecord();
    ExFreePoolWithTag(block, kDriverTag);
}

} // namespace

OBJECT_TYPE g_driverObjectType = {"Driver", nullptr, DeleteDriverObject};

// Holds only for driver objects CreateDriver built, since it casts straight to the block.
DriverRecord* RecordOf(DRIVER_OBJECT* driver) {
    return &reinterpret_cast<DriverBlock*>(driver)->record;
}

// The IRP is completed and the same status returned, so a caller that waits for completion sees
// the failure, and so does one that reads the return value.
NTSTATUS InvalidDeviceRequest(DEVICE_OBJECT* device, IRP* irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// No copy is made: the result points into `text`, which must outlive it. Length is in bytes,
// without a terminator, so 5 characters give 10.
UNICODE_STRING CountedString(const std::u16string& text) {
    UNICODE_STRING counted;
    counted.Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
    counted.MaximumLength = counted.Length;
    counted.Buffer = const_cast<WCHAR*>(text.data());
    return counted;
}

} // namespace vsp::io

namespace {
POBJECT_TYPE g_driverObjectTypePointer = &vsp::io::g_driverObjectType;
} // namespace

POBJECT_TYPE* IoDriverObjectType = &g_driverObjectTypePointer;

namespace vsp {

using namespace io;

NTSTATUS IoManager::CreateDriver(std::u16string_view name, std::u16string_view registryPath,
                                 DRIVER_INITIALIZE* entry, DRIVER_OBJECT** driver) {
    *driver = nullptr;
    Kernel& kernel = Kernel::Get();
    auto* block = static_cast<DriverBlock*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(DriverBlock), kDriverTag));
    if (block == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Zeroing first leaves every platform field not set below null or zero.
    RtlZeroMemory(block, sizeof(DriverBlock));
    DriverRecord* record = new (&block->record) DriverRecord();
    record->name = u"\\Driver\\" + std::u16string(name);
    record->serviceName = std::u16string(name);
    DRIVER_OBJECT* created = &block->driver;
    created->Type = kDriverObjectType;
    created->Size = sizeof(DRIVER_OBJECT);
    created->DriverExtension = &block->extension;
    block->extension.DriverObject = created;
    // Both strings point into the record's members, which live as long as the block.
    block->extension.ServiceKeyName = CountedString(record->serviceName);
    created->DriverName = CountedString(record->name);
    created->DriverInit = entry;
    for (PDRIVER_DISPATCH& dispatch : created->MajorFunction)
        dispatch = InvalidDeviceRequest;

    // If the name is taken, the object manager does not know the object yet, so the block is freed
    // directly rather than dereferenced.
    NTSTATUS status = kernel.Namespace().InsertObject(record->name, created);
    if (!NT_SUCCESS(status)) {
        DeleteDriverObject(block);
        return status;
    }
    // From here deletion goes through the last ObDereferenceObject.
    kernel.Objects().Insert(created, &g_driverObjectType);
    if (entry != nullptr) {
        // The registry path is handed over as a copy the entry may keep a pointer into only
        // while it runs, as on the platform.
        std::u16string path(registryPath);
        UNICODE_STRING countedPath = CountedString(path);
        status = entry(created, &countedPath);
        if (!NT_SUCCESS(status)) {
            // The driver is not loaded: whatever devices it made are its leak, but the object
            // and its name go.
            kernel.Namespace().RemoveObject(record->name);
            ObDereferenceObject(created);
            return status;
        }
    }
    *driver = created;
    return STATUS_SUCCESS;
}

// Returns true once the driver has no device left, and false if `bound` passes first. It is woken
// through m_opensEnded.
bool IoManager::WaitForDevicesFreed(DRIVER_OBJECT* driver, std::chrono::milliseconds bound) {
    std::unique_lock guard(m_databaseLock);
    return m_opensEnded.wait_for(guard, bound, [&] { return RecordOf(driver)->devicesAlive == 0; });
}

void IoManager::UnloadDriver(DRIVER_OBJECT* driver) {
    if (driver == nullptr)
        return;
    // The driver's unload runs while its name is still in the namespace. The last dereference then
    // frees the object.
    if (driver->DriverUnload != nullptr)
        driver->DriverUnload(driver);
    Kernel& kernel = Kernel::Get();
    kernel.Namespace().RemoveObject(RecordOf(driver)->name);
    ObDereferenceObject(driver);
}

} // namespace vsp
