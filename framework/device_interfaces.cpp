// CPnPFunctionDevice: registration and state of device interfaces.
#include "framework/function_device.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

BOOLEAN CPnPFunctionDevice::RegisterInterface(const GUID* interfaceClass) {
    // Registration needs the physical device object, so a device that is not attached is refused
    // without touching m_status.
    if (!IsAttached())
        return FALSE;
    auto* record = new DEVICE_INTERFACE;
    if (record == nullptr) {
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        return FALSE;
    }
    UNICODE_STRING linkName = {0, 0, nullptr};
    // The system allocates the link name. It is copied into the record and the system's buffer is
    // freed at once, so the record owns its own copy.
    m_status =
        IoRegisterDeviceInterface(m_physicalDeviceObject, interfaceClass, nullptr, &linkName);
    if (!NT_SUCCESS(m_status)) {
        delete record;
        return FALSE;
    }
    // Owner lets RuxenListLink::OwnerOf get from the list entry back to the record.
    record->ListEntry.Owner = record;
    record->InterfaceClass = *interfaceClass;
    record->SymbolicLinkName = linkName;
    RtlFreeUnicodeString(&linkName);
    // An empty copy means the copy could not get memory.
    if (record->SymbolicLinkName.IsEmpty()) {
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        delete record;
        return FALSE;
    }
    // Registering the same class twice adds a second record; FindInterface, and so every lookup by
    // class, sees only the first.
    InsertTailList(&m_interfaces, &record->ListEntry.Entry);
    return TRUE;
}

CPnPFunctionDevice::DEVICE_INTERFACE*
CPnPFunctionDevice::FindInterface(const GUID* interfaceClass) {
    // A linear search comparing the GUID bytes; it returns the first match, or null.
    for (LIST_ENTRY* entry = m_interfaces.Flink; entry != &m_interfaces; entry = entry->Flink) {
        DEVICE_INTERFACE* record = RuxenListLink<DEVICE_INTERFACE>::OwnerOf(entry);
        if (RtlEqualMemory(&record->InterfaceClass, interfaceClass, sizeof(GUID)))
            return record;
    }
    return nullptr;
}

BOOLEAN CPnPFunctionDevice::DeregisterInterface(const GUID* interfaceClass) {
    DEVICE_INTERFACE* record = FindInterface(interfaceClass);
    if (record == nullptr)
        return FALSE;
    // Only the record is removed and freed; the interface's state with the system is left as it
    // is.
    RemoveEntryList(&record->ListEntry.Entry);
    delete record;
    return TRUE;
}

void CPnPFunctionDevice::DeregisterAllInterfaces() {
    while (!IsListEmpty(&m_interfaces))
        delete RuxenListLink<DEVICE_INTERFACE>::OwnerOf(RemoveTailList(&m_interfaces));
}

BOOLEAN CPnPFunctionDevice::EnableInterface(const GUID* interfaceClass, BOOLEAN enable) {
    DEVICE_INTERFACE* record = FindInterface(interfaceClass);
    if (record == nullptr)
        return FALSE;
    m_status = IoSetDeviceInterfaceState(&record->SymbolicLinkName, enable);
    return NT_SUCCESS(m_status);
}

BOOLEAN CPnPFunctionDevice::EnableAllInterfaces(BOOLEAN enable) {
    BOOLEAN allSet = TRUE;
    // A failure does not stop the loop: m_status keeps the last failing status and the result is
    // FALSE. An empty list returns TRUE.
    for (LIST_ENTRY* entry = m_interfaces.Flink; entry != &m_interfaces; entry = entry->Flink) {
        DEVICE_INTERFACE* record = RuxenListLink<DEVICE_INTERFACE>::OwnerOf(entry);
        NTSTATUS status = IoSetDeviceInterfaceState(&record->SymbolicLinkName, enable);
        if (!NT_SUCCESS(status)) {
            m_status = status;
            allSet = FALSE;
        }
    }
    return allSet;
}

RUXEN_END_NAMESPACE
