#pragma once
// Plug and Play: device nodes, device interfaces and the device's registry keys, as drivers
// call them. The manager itself (creating root-enumerated nodes, sending the state requests
// from its own thread, loading drivers) is vsp::PnpManager in pnp_manager.h.

#include "platform/kernel/io.h"

// Device interfaces. The returned link name is pool-allocated ("\??\<instance>#{guid}").
NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* physicalDevice, const GUID* interfaceClass,
                                   UNICODE_STRING* referenceString, UNICODE_STRING* linkName);
NTSTATUS IoSetDeviceInterfaceState(UNICODE_STRING* linkName, BOOLEAN enable);

// Registry keys of a device node.
constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1; // the node's "Device Parameters"
constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2; // the node's driver (software) key
NTSTATUS IoOpenDeviceRegistryKey(DEVICE_OBJECT* physicalDevice, ULONG keyType, ACCESS_MASK access,
                                 HANDLE* key);

enum DEVICE_REGISTRY_PROPERTY {
    DevicePropertyDeviceDescription = 0,
    DevicePropertyHardwareID = 1,
    DevicePropertyCompatibleIDs = 2,
    DevicePropertyClassName = 5,
    DevicePropertyClassGuid = 6,
    DevicePropertyDriverKeyName = 7,
    DevicePropertyFriendlyName = 9,
    DevicePropertyPhysicalDeviceObjectName = 14,
    DevicePropertyEnumeratorName = 15,
};
NTSTATUS IoGetDeviceProperty(DEVICE_OBJECT* physicalDevice, DEVICE_REGISTRY_PROPERTY property,
                             ULONG bufferLength, PVOID buffer, ULONG* resultLength);
void IoInvalidateDeviceRelations(DEVICE_OBJECT* device, DEVICE_RELATION_TYPE type);
