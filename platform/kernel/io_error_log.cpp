// The error log: drivers allocate an entry for a device or driver object, fill it and write
// it; the machine keeps what was written in its event log.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/rtl.h"

#include <algorithm>

using namespace vsp;
using namespace vsp::io;

namespace {

constexpr ULONG kErrorLogTag = MakePoolTag('I', 'o', 'E', 'r');

// Kept in front of every packet handed out: which object logs and how big the entry is.
struct alignas(16) ErrorLogHeader {
    PVOID ioObject;
    ULONG entrySize;
};

ErrorLogHeader* HeaderOf(PVOID entry) {
    return reinterpret_cast<ErrorLogHeader*>(static_cast<char*>(entry) - sizeof(ErrorLogHeader));
}

std::u16string SourceOf(PVOID ioObject) {
    ObjectManager& objects = Kernel::Get().Objects();
    DRIVER_OBJECT* driver = nullptr;
    if (objects.TypeOf(ioObject) == &g_deviceObjectType)
        driver = static_cast<DEVICE_OBJECT*>(ioObject)->DriverObject;
    else if (objects.TypeOf(ioObject) == &g_driverObjectType)
        driver = static_cast<DRIVER_OBJECT*>(ioObject);
    return driver != nullptr ? RecordOf(driver)->serviceName : std::u16string();
}

} // namespace

PVOID IoAllocateErrorLogEntry(PVOID ioObject, UCHAR entrySize) {
    if (ioObject == nullptr || entrySize > ERROR_LOG_MAXIMUM_SIZE)
        return nullptr;
    ObjectManager& objects = Kernel::Get().Objects();
    if (!objects.IsKnown(ioObject) || (objects.TypeOf(ioObject) != &g_deviceObjectType &&
                                       objects.TypeOf(ioObject) != &g_driverObjectType))
        return nullptr;
    ULONG size = std::max<ULONG>(entrySize, sizeof(IO_ERROR_LOG_PACKET));
    auto* header = static_cast<ErrorLogHeader*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(ErrorLogHeader) + size, kErrorLogTag));
    if (header == nullptr)
        return nullptr;
    RtlZeroMemory(header, sizeof(ErrorLogHeader) + size);
    // The logging object stays until the entry is written.
    ObReferenceObject(ioObject);
    header->ioObject = ioObject;
    header->entrySize = entrySize;
    return header + 1;
}

void IoWriteErrorLogEntry(PVOID entry) {
    if (entry == nullptr)
        return;
    ErrorLogHeader* header = HeaderOf(entry);
    const auto* packet = static_cast<const IO_ERROR_LOG_PACKET*>(entry);
    const auto* bytes = static_cast<const UCHAR*>(entry);
    ULONG size = header->entrySize;

    EventLogEntry logged;
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    logged.systemTime = now.QuadPart;
    logged.source = SourceOf(header->ioObject);
    logged.majorFunctionCode = packet->MajorFunctionCode;
    logged.errorCode = packet->ErrorCode;
    logged.uniqueErrorValue = packet->UniqueErrorValue;
    logged.finalStatus = packet->FinalStatus;
    logged.sequenceNumber = packet->SequenceNumber;
    logged.ioControlCode = packet->IoControlCode;
    // Dump data and strings are read only as far as the entry reaches.
    ULONG dumpStart = offsetof(IO_ERROR_LOG_PACKET, DumpData);
    ULONG dumpEnd = std::min<ULONG>(dumpStart + packet->DumpDataSize, std::max(size, dumpStart));
    logged.dumpData.assign(bytes + dumpStart, bytes + dumpEnd);
    ULONG offset = packet->StringOffset;
    for (USHORT i = 0; i < packet->NumberOfStrings && offset + sizeof(WCHAR) <= size; ++i) {
        std::u16string text;
        while (offset + sizeof(WCHAR) <= size) {
            WCHAR c;
            RtlCopyMemory(&c, bytes + offset, sizeof c);
            offset += sizeof(WCHAR);
            if (c == 0)
                break;
            text += c;
        }
        logged.strings.push_back(std::move(text));
    }
    PVOID ioObject = header->ioObject;
    ExFreePoolWithTag(header, kErrorLogTag);
    ObDereferenceObject(ioObject);
    Kernel::Get().Io().AppendEventLog(std::move(logged));
}
