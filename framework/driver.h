#pragma once
// CDriver: the driver object of a framework driver. It makes device objects from runtime
// classes, keeps them in the system's device list, and routes every major function to the
// framework's dispatcher. A client driver derives its class from it; the client image's start
// code (driver_start.h) creates that object at load and destroys it at unload.
//
// Devices are created and deleted on the Plug and Play manager's thread (load, add-device,
// remove, unload); the device list is the driver object's and is not changed elsewhere.

#include "framework/device.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

// The construction block of every driver class, built by RuxenDriverEntry.
struct DRIVER_START_BLOCK {
    DRIVER_OBJECT* DriverObject;
    UNICODE_STRING* RegistryPath; // as the system passed it; may be NULL
    DRIVER_UNLOAD* DriverUnload;  // the client image's RuxenDriverUnload
    DRIVER_ADD_DEVICE* AddDevice; // RuxenAddDevice, or NULL for a driver without Plug and Play
};

class CDriver : public CObject {
    RUXEN_DECLARE_DYNAMIC(CDriver)

public:
    // block: a DRIVER_START_BLOCK. Routes all major functions to DispatchIrp and installs the
    // unload and add-device routines. A registry path it cannot copy fails it (m_status).
    explicit CDriver(void* block);
    // Deletes every device that is left.
    ~CDriver() override;

    // A new device node's physical device object. The default refuses the node
    // (STATUS_NO_MORE_ENTRIES); a Plug and Play driver creates its function device here.
    virtual NTSTATUS OnAddDevice(DEVICE_OBJECT* physicalDevice);

    // Creates a device object whose extension holds an object of `runtimeClass`; NULL on failure
    // with the reason in m_status. The device's flags stay as IoCreateDevice set them.
    CDevice* CreateDevice(const CRuntimeClass* runtimeClass, UNICODE_STRING* name,
                          UNICODE_STRING* link, PVOID parameter = nullptr);
    CDevice* CreateDevice(const CRuntimeClass* runtimeClass, const WCHAR* name, const WCHAR* link,
                          PVOID parameter = nullptr);
    CDevice* CreateDevice(const CRuntimeClass* runtimeClass, std::nullptr_t, std::nullptr_t,
                          PVOID parameter = nullptr) {
        return CreateDevice(runtimeClass, static_cast<UNICODE_STRING*>(nullptr), nullptr,
                            parameter);
    }
    // Destroys the object in place and deletes its device object.
    static void DeleteDevice(CDevice* device);
    void DeleteAllDevices();

    // Walks the devices in the order of the driver object's list: start with
    // GetFirstDevicePosition, call GetNextDevice until the position is NULL.
    void* GetFirstDevicePosition() const;
    CDevice* GetNextDevice(void*& position) const;
    CDevice* GetFirstDevice() const;

    DRIVER_OBJECT* GetDriverObject() const { return m_driverObject; }
    UNICODE_STRING* GetRegistryPath() { return &m_registryPath; }

    // Event-log entries with this driver object as the logging object (event_log.h).
    void LogEvent(NTSTATUS errorCode, PVOID dumpData, USHORT dumpSize, int stringCount, ...);
    void LogEvent(NTSTATUS errorCode, int stringCount, ...);
    void LogEvent(LOG_SEVERITY severity, PVOID dumpData, USHORT dumpSize, const WCHAR* format,
                  ...);
    void LogEvent(LOG_SEVERITY severity, const WCHAR* format, ...);

    // The dispatch routine of every major function (dispatch.cpp).
    static NTSTATUS DispatchIrp(DEVICE_OBJECT* deviceObject, IRP* irp);

private:
    DRIVER_OBJECT* m_driverObject;
    CUnicodeString m_registryPath; // owned copy of the service key path
};

RUXEN_END_NAMESPACE
