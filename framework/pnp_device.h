#pragma once
// CPnPDevice: a device with Plug and Play state, default handlers for the Plug and Play minor
// functions and the power request, and the two hooks StartDevice and StopDevice that a client
// overrides to bring its device up and down. The handlers end in DefaultHandler: an attached
// device passes the request down unchanged, an unattached one completes it with the status the
// handler names, leaving its Information alone.

#include "framework/device.h"
#include "framework/spin_lock.h"

#include <atomic>
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CPnPDevice : public CDevice {
    RUXEN_DECLARE_DYNCREATE(CPnPDevice)

public:
    static const DEVICE_INFO s_DeviceInfo;

    enum DEVICE_STATE {
        STATE_STARTED = 0,
        STATE_STOP_PENDING = 1,
        STATE_STOPPED = 2,
        STATE_REMOVE_PENDING = 3,
        STATE_REMOVED = 4,
        STATE_SURPRISE_REMOVED = 5,
    };

    explicit CPnPDevice(void* block);
    ~CPnPDevice() override;

    // Hooks, in this order after CDevice's.
    virtual NTSTATUS OnPnPStartDevice(IRP* irp);
    virtual NTSTATUS OnPnPQueryRemoveDevice(IRP* irp);
    virtual NTSTATUS OnPnPRemoveDevice(IRP* irp);
    virtual NTSTATUS OnPnPCancelRemoveDevice(IRP* irp);
    virtual NTSTATUS OnPnPStopDevice(IRP* irp);
    virtual NTSTATUS OnPnPQueryStopDevice(IRP* irp);
    virtual NTSTATUS OnPnPCancelStopDevice(IRP* irp);
    virtual NTSTATUS OnPnPQueryDeviceRelations(IRP* irp);
    virtual NTSTATUS OnPnPQueryCapabilities(IRP* irp);
    virtual NTSTATUS OnPnPQueryDeviceText(IRP* irp);
    virtual NTSTATUS OnPnPQueryID(IRP* irp);
    virtual NTSTATUS OnPnPDeviceUsageNotification(IRP* irp);
    virtual NTSTATUS OnPnPSurpriseRemoval(IRP* irp);
    virtual NTSTATUS OnPnPOther(IRP* irp);
    virtual NTSTATUS OnMjPower(IRP* irp);
    // Bring the device up (TRUE when it is) and down; the defaults only set the state.
    virtual BOOLEAN StartDevice();
    virtual void StopDevice();

    DEVICE_STATE GetDeviceState() const { return m_currentState.load(); }

protected:
    // Saves the current state as the previous one and sets the new one.
    void SetNewDeviceState(DEVICE_STATE newState);
    // Goes back to the state saved last (a cancelled query).
    void RestorePrevDeviceState();

private:
    // Taken only to write the two states (by the Plug and Play requests, which the manager sends
    // one at a time); the state is read without it.
    CSpinLock m_stateLock;
    std::atomic<DEVICE_STATE> m_currentState{STATE_STOPPED};
    DEVICE_STATE m_previousState = STATE_STOPPED; // under m_stateLock
};

RUXEN_END_NAMESPACE
