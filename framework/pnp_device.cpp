/*
 * Gives devices their default Plug and Play behaviour: each handler records the device's new state
 * and ends in DefaultHandler, which forwards or completes the request. Query handlers save the
 * state they replace, and a cancel restores it only while the pending state is still current.
 * Remove and surprise removal call StopDevice before recording their final state, so an overridden
 * StopDevice runs first.
 */
#include "framework/pnp_device.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

const CPnPDevice::DEVICE_INFO CPnPDevice::s_DeviceInfo = {FILE_DEVICE_UNKNOWN, 0, FALSE};

constinit CRuntimeClass CPnPDevice::s_rtcCPnPDevice =
    RuxenRuntimeClassOf<CPnPDevice>("CPnPDevice", &CDevice::s_rtcCDevice);

CPnPDevice::CPnPDevice(void* block) : CDevice(block) {}

CPnPDevice::~CPnPDevice() = default;

void CPnPDevice::SetNewDeviceState(DEVICE_STATE newState) {
    // Both states change under one lock, so a restore never pairs a new current state with an
    // outdated saved one.
    CSpinLockGuard lock(m_stateLock);
    m_previousState = m_currentState.load();
    m_currentState.store(newState);
}

void CPnPDevice::RestorePrevDeviceState() {
    CSpinLockGuard lock(m_stateLock);
    m_currentState.store(m_previousState);
}

BOOLEAN CPnPDevice::StartDevice() {
    SetNewDeviceState(STATE_STARTED);
    return TRUE;
}

void CPnPDevice::StopDevice() {
    SetNewDeviceState(STATE_STOPPED);
}

NTSTATUS CPnPDevice::OnPnPStartDevice(IRP* irp) {
    // A failing StartDevice leaves its reason in m_status; the request is completed with it and is
    // not passed down.
    if (!StartDevice())
        return CompleteRequest(irp, m_status);
    return DefaultHandler(irp, STATUS_SUCCESS);
}

NTSTATUS CPnPDevice::OnPnPQueryRemoveDevice(IRP* irp) {
    SetNewDeviceState(STATE_REMOVE_PENDING);
    return DefaultHandler(irp, STATUS_SUCCESS);
}

NTSTATUS CPnPDevice::OnPnPRemoveDevice(IRP* irp) {
    // With the default StopDevice, STATE_STOPPED is set first and then saved as the previous state
    // when STATE_REMOVED replaces it.
    StopDevice();
    SetNewDeviceState(STATE_REMOVED);
    return DefaultHandler(irp, STATUS_SUCCESS);
}

NTSTATUS CPnPDevice::OnPnPCancelRemoveDevice(IRP* irp) {
    // Only a pending query is undone; a cancel that comes in any other state changes nothing.
    if (GetDeviceState() == STATE_REMOVE_PENDING)
        RestorePrevDeviceState();
    return DefaultHandler(irp, STATUS_SUCCESS);
}

NTSTATUS CPnPDevice::OnPnPStopDevice(IRP* irp) {
    StopDevice();
    return DefaultHandler(irp, STATUS_SUCCESS);
}

NTSTATUS CPnPDevice::OnPnPQueryStopDevice(IRP* irp) {
    SetNewDeviceState(STATE_STOP_PENDING);
    return DefaultHandler(irp, STATUS_SUCCESS);
}

NTSTATUS CPnPDevice::OnPnPCancelStopDevice(IRP* irp) {
    if (GetDeviceState() == STATE_STOP_PENDING)
        RestorePrevDeviceState();
    return DefaultHandler(irp, STATUS_SUCCESS);
}

NTSTATUS CPnPDevice::OnPnPQueryDeviceRelations(IRP* irp) {
    // The status already in the request is kept, so an unattached device that gives no answer
    // leaves it unchanged.
    return DefaultHandler(irp, irp->IoStatus.Status);
}

NTSTATUS CPnPDevice::OnPnPQueryCapabilities(IRP* irp) {
    return DefaultHandler(irp, irp->IoStatus.Status);
}

NTSTATUS CPnPDevice::OnPnPQueryDeviceText(IRP* irp) {
    return DefaultHandler(irp, irp->IoStatus.Status);
}

NTSTATUS CPnPDevice::OnPnPQueryID(IRP* irp) {
    return DefaultHandler(irp, irp->IoStatus.Status);
}

NTSTATUS CPnPDevice::OnPnPDeviceUsageNotification(IRP* irp) {
    // An unattached device refuses usage notifications; an attached one forwards them.
    return DefaultHandler(irp, STATUS_UNSUCCESSFUL);
}

NTSTATUS CPnPDevice::OnPnPSurpriseRemoval(IRP* irp) {
    StopDevice();
    SetNewDeviceState(STATE_SURPRISE_REMOVED);
    return DefaultHandler(irp, STATUS_SUCCESS);
}

NTSTATUS CPnPDevice::OnPnPOther(IRP* irp) {
    return DefaultHandler(irp, irp->IoStatus.Status);
}

NTSTATUS CPnPDevice::OnMjPower(IRP* irp) {
    // The power manager may start the next power request at once, before this one is passed on or
    // completed.
    PoStartNextPowerIrp(irp);
    if (IsAttached()) {
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(GetLowerDeviceObject(), irp);
    }
    // Without a lower device, the request succeeds with no data.
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

RUXEN_END_NAMESPACE
