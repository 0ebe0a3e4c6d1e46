/*
 * Wraps the system's DRIVER_OBJECT and makes device objects whose extensions hold framework
 * objects built in place from a runtime class. Enumeration and DeleteAllDevices walk the system's
 * own device list. Failures are reported through m_status.
 */
#include "framework/driver.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

constinit CRuntimeClass CDriver::s_rtcCDriver = {"CDriver", sizeof(CDriver), &CObject::s_rtcCObject,
                                                 nullptr,   nullptr,         nullptr};

CDriver::CDriver(void* block) : CObject(block) {
    m_status = STATUS_SUCCESS;
    auto* startBlock = static_cast<DRIVER_START_BLOCK*>(block);
    m_driverObject = startBlock->DriverObject;
    // An absent or empty path is left uncopied; a copy that comes out empty means the allocation
    // failed.
    if (startBlock->RegistryPath != nullptr && startBlock->RegistryPath->Length != 0) {
        m_registryPath = *startBlock->RegistryPath;
        if (m_registryPath.IsEmpty())
            m_status = STATUS_INSUFFICIENT_RESOURCES;
    }
    // Every major function, handled or not, goes to DispatchIrp, which falls back on the object's
    // OnMjOther.
    for (PDRIVER_DISPATCH& entry : m_driverObject->MajorFunction)
        entry = &CDriver::DispatchIrp;
    m_driverObject->DriverUnload = startBlock->DriverUnload;
    m_driverObject->DriverExtension->AddDevice = startBlock->AddDevice;
}

CDriver::~CDriver() {
    DeleteAllDevices();
}

NTSTATUS CDriver::OnAddDevice(DEVICE_OBJECT*) {
    return STATUS_NO_MORE_ENTRIES;
}

CDevice* CDriver::CreateDevice(const CRuntimeClass* runtimeClass, const WCHAR* name,
                               const WCHAR* link, PVOID parameter) {
    CUnicodeString deviceName;
    CUnicodeString linkName;
    // A string that cannot be attached fails the call before any device exists; a null name
    // reaches IoCreateDevice as null, which makes an unnamed device.
    if ((name != nullptr && !deviceName.Attach(name)) ||
        (link != nullptr && !linkName.Attach(link))) {
        m_status = STATUS_OBJECT_NAME_INVALID;
        return nullptr;
    }
    return CreateDevice(runtimeClass, name != nullptr ? &deviceName : nullptr,
                        link != nullptr ? &linkName : nullptr, parameter);
}

CDevice* CDriver::CreateDevice(const CRuntimeClass* runtimeClass, UNICODE_STRING* name,
                               UNICODE_STRING* link, PVOID parameter) {
    // A record without a placement constructor would leave a device whose extension holds no
    // object, which every later request and the unload would trip over.
    if (runtimeClass == nullptr || runtimeClass->callConstructor == nullptr) {
        m_status = STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    const RUXEN_DEVICE_INFO* info = runtimeClass->deviceInfo;
    const RUXEN_DEVICE_INFO defaults = {FILE_DEVICE_UNKNOWN, 0, FALSE};
    if (info == nullptr)
        info = &defaults;
    DEVICE_OBJECT* deviceObject = nullptr;
    m_status = IoCreateDevice(m_driverObject, runtimeClass->objectSize, name, info->DeviceType,
                              info->DeviceCharacteristics, info->Exclusive, &deviceObject);
    if (!NT_SUCCESS(m_status))
        return nullptr;
    // The extension is sized to the whole object and zeroed, so the constructor starts from zeroed
    // members.
    RtlZeroMemory(deviceObject->DeviceExtension, runtimeClass->objectSize);
    DEVICE_CREATE_BLOCK block = {deviceObject, name, link, parameter};
    // The object is built inside the extension, where FromDeviceObject finds it; its constructor
    // reports failure through the status read next.
    runtimeClass->CallConstructor(deviceObject->DeviceExtension, &block);
    CDevice* device = CDevice::FromDeviceObject(deviceObject);
    m_status = device->GetStatus();
    if (!NT_SUCCESS(m_status)) {
        // A failed constructor still ran, so the object is destroyed before its device object is
        // deleted.
        DeleteDevice(device);
        return nullptr;
    }
    return device;
}

void CDriver::DeleteDevice(CDevice* device) {
    // Read before the destructor runs, since the object lives inside the extension that
    // IoDeleteDevice frees.
    DEVICE_OBJECT* deviceObject = device->GetDeviceObject();
    device->~CDevice();
    IoDeleteDevice(deviceObject);
}

void CDriver::DeleteAllDevices() {
    // IoDeleteDevice unlinks the device from the driver object's list, so the head advances until
    // it is null.
    while (m_driverObject->DeviceObject != nullptr)
        DeleteDevice(CDevice::FromDeviceObject(m_driverObject->DeviceObject));
}

void* CDriver::GetFirstDevicePosition() const {
    return m_driverObject->DeviceObject;
}

CDevice* CDriver::GetNextDevice(void*& position) const {
    auto* deviceObject = static_cast<DEVICE_OBJECT*>(position);
    // The position moves to the next device before returning and is null after the last one.
    position = deviceObject->NextDevice;
    return CDevice::FromDeviceObject(deviceObject);
}

CDevice* CDriver::GetFirstDevice() const {
    DEVICE_OBJECT* first = m_driverObject->DeviceObject;
    return first != nullptr ? CDevice::FromDeviceObject(first) : nullptr;
}

RUXEN_END_NAMESPACE
