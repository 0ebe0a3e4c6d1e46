// CPnPFunctionDevice: attachment, handles and the Plug and Play requests of a function device.
#include "framework/function_device.h"

#include "framework/driver.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

const CPnPFunctionDevice::DEVICE_INFO CPnPFunctionDevice::s_DeviceInfo = {FILE_DEVICE_UNKNOWN, 0,
                                                                          FALSE};

constinit CRuntimeClass CPnPFunctionDevice::s_rtcCPnPFunctionDevice =
    RuxenRuntimeClassOf<CPnPFunctionDevice>("CPnPFunctionDevice", &CPnPDevice::s_rtcCPnPDevice);

CPnPFunctionDevice::CPnPFunctionDevice(void* block) : CPnPDevice(block) {
    InitializeListHead(&m_interfaces);
    m_physicalDeviceObject =
        static_cast<DEVICE_OBJECT*>(static_cast<DEVICE_CREATE_BLOCK*>(block)->Parameter);
    if (m_physicalDeviceObject != nullptr)
        AttachAbove(m_physicalDeviceObject);
}

CPnPFunctionDevice::~CPnPFunctionDevice() {
    DeregisterAllInterfaces();
}

NTSTATUS CPnPFunctionDevice::OnMjCreate(IRP* irp) {
    // The acquisition stays with the handle until its close.
    m_status = m_removeLock.Acquire();
    if (!NT_SUCCESS(m_status))
        return CompleteRequest(irp, m_status, 0);
    IncrementHandleCount();
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS CPnPFunctionDevice::OnMjClose(IRP* irp) {
    DecrementHandleCount();
    m_removeLock.Release();
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS CPnPFunctionDevice::OnPnPStartDevice(IRP* irp) {
    // The lower drivers start first; a client's StartDevice reports failure in m_status.
    m_status = PassIrpDown(irp, PASS_IRP_DOWN_WAIT);
    if (NT_SUCCESS(m_status))
        StartDevice();
    return CompleteRequest(irp, m_status);
}

NTSTATUS CPnPFunctionDevice::OnPnPStopDevice(IRP* irp) {
    StopDevice();
    return PassIrpDown(irp, PASS_IRP_DOWN_SKIP);
}

NTSTATUS CPnPFunctionDevice::OnPnPRemoveDevice(IRP* irp) {
    StopDevice();
    // Returns once every handle is closed and every other request holding the lock is done;
    // it also gives back the acquisition the dispatcher made for this request.
    m_removeLock.ReleaseAndWait();
    NTSTATUS result = PassIrpDown(irp, PASS_IRP_DOWN_SKIP);
    Detach();
    CDriver::DeleteDevice(this);
    return result;
}

BOOLEAN CPnPFunctionDevice::StartDevice() {
    BOOLEAN enabled = EnableAllInterfaces(TRUE);
    if (enabled)
        SetNewDeviceState(STATE_STARTED);
    return enabled;
}

void CPnPFunctionDevice::StopDevice() {
    EnableAllInterfaces(FALSE);
    SetNewDeviceState(STATE_STOPPED);
}

RUXEN_END_NAMESPACE
