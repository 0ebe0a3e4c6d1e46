#pragma once
// CPnPFunctionDevice: the function device of a device node. It attaches above the node's physical
// device object, guards itself with a remove lock (every open handle and every power or Plug and
// Play request in progress holds it), registers and enables device interfaces, and deletes itself
// when the node is removed: the remove request waits until every handle is closed.

#include "framework/pnp_device.h"
#include "framework/remove_lock.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CPnPFunctionDevice : public CPnPDevice {
    RUXEN_DECLARE_DYNCREATE(CPnPFunctionDevice)

public:
    static const DEVICE_INFO s_DeviceInfo;

    // One registered interface, in registration order.
    struct DEVICE_INTERFACE : RuxenPoolAllocated {
        RuxenListLink<DEVICE_INTERFACE> ListEntry;
        GUID InterfaceClass;
        CUnicodeString SymbolicLinkName; // as IoRegisterDeviceInterface named it
    };

    // block: a DEVICE_CREATE_BLOCK whose parameter is the physical device object to attach above.
    explicit CPnPFunctionDevice(void* block);
    ~CPnPFunctionDevice() override;

    NTSTATUS OnMjCreate(IRP* irp) override;
    NTSTATUS OnMjClose(IRP* irp) override;
    NTSTATUS OnPnPStartDevice(IRP* irp) override;
    NTSTATUS OnPnPRemoveDevice(IRP* irp) override;
    NTSTATUS OnPnPStopDevice(IRP* irp) override;
    // Enable or disable every interface, and set the state.
    BOOLEAN StartDevice() override;
    void StopDevice() override;

    // Device interfaces (device_interfaces.cpp). Registering one GUID twice gives two records.
    BOOLEAN RegisterInterface(const GUID* interfaceClass);
    BOOLEAN DeregisterInterface(const GUID* interfaceClass);
    void DeregisterAllInterfaces();
    BOOLEAN EnableInterface(const GUID* interfaceClass, BOOLEAN enable);
    // Every interface in list order; a failure does not stop the loop. TRUE for an empty list.
    BOOLEAN EnableAllInterfaces(BOOLEAN enable);

    // For client code that works on the device outside a dispatched request.
    NTSTATUS AcquireRemoveLock() { return m_removeLock.Acquire(); }
    void ReleaseRemoveLock() { m_removeLock.Release(); }

    DEVICE_OBJECT* GetPhysicalDeviceObject() const { return m_physicalDeviceObject; }

protected:
    DEVICE_INTERFACE* FindInterface(const GUID* interfaceClass);

private:
    // Registered interfaces; changed by the Plug and Play requests and the client's setup code,
    // which the manager's thread runs one at a time.
    LIST_ENTRY m_interfaces;
    DEVICE_OBJECT* m_physicalDeviceObject;
    CRemoveLock m_removeLock;
};

// Holds one acquisition of a function device's remove lock for a scope. When the acquisition
// fails (the device is being removed) nothing is held and Status tells why. HandOver gives the
// acquisition to code that releases it itself, such as the remove hook, after which the device
// may be gone.
class CRemoveLockGuard {
public:
    explicit CRemoveLockGuard(CPnPFunctionDevice& device)
        : m_device(&device), m_status(device.AcquireRemoveLock()) {
        if (!NT_SUCCESS(m_status))
            m_device = nullptr;
    }
    ~CRemoveLockGuard() {
        if (m_device != nullptr)
            m_device->ReleaseRemoveLock();
    }
    CRemoveLockGuard(const CRemoveLockGuard&) = delete;
    CRemoveLockGuard& operator=(const CRemoveLockGuard&) = delete;

    NTSTATUS Status() const { return m_status; }
    void HandOver() { m_device = nullptr; }

private:
    CPnPFunctionDevice* m_device;
    NTSTATUS m_status;
};

// The physical device object of the stack that `device` belongs to, with a reference the caller
// releases (ObDereferenceObject); NULL when the stack cannot tell. PASSIVE_LEVEL.
DEVICE_OBJECT* GetPDOByFDO(DEVICE_OBJECT* device);

RUXEN_END_NAMESPACE
