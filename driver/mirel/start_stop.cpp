// Starting and stopping a port: its settings, its DOS names (the configuration door
// RoveDiroVOD<port name> and the COM name), its SERIALCOMM entry and COM-port interface, and
// its worker.
#include "driver/core/settings/port_status.h"
#include "driver/mirel/port_device.h"
#include "driver/mirel/port_driver.h"
#include "driver/mirel/port_name.h"
#include "platform/kernel/zw_registry.h"

BOOLEAN CPortDevice::StartDevice() {
    m_settings.LoadSave(ExchangeDirection::Load);
    {
        CSpinLockGuard port(m_portLock);
        m_serial.txEmpty = false;
    }

    // The name becomes part of object-namespace paths: only a plain device name is taken.
    if (!IsAcceptablePortName(m_settings.PortName())) {
        m_status = STATUS_INVALID_PARAMETER;
        WriteLastError(kLastErrorInvalidConfiguration);
        return FALSE;
    }

    CUnicodeString portName(m_settings.PortName().c_str());
    m_configDoorName = u"\\DosDevices\\RoveDiroVOD";
    m_configDoorName += portName;
    NTSTATUS status = IoCreateSymbolicLink(&m_configDoorName, GetDeviceName());
    m_status = status;
    if (!NT_SUCCESS(status)) {
        m_configDoorName.Empty();
        WriteLastError(kLastErrorComNameInUse);
        return FALSE;
    }

    if (m_settings.Subst() != 0) {
        // The worker attaches above the existing COM port when it runs.
        WakeWorker();
    } else {
        CUnicodeString comName(u"\\DosDevices\\");
        comName += portName;
        if (!CreateSymbolicLink(&comName)) {
            WriteLastError(kLastErrorComNameInUse);
            return FALSE;
        }
        RegisterSerialComm(TRUE);
        EnableAllInterfaces(TRUE);
    }

    // Started and, once the network is there, with a worker: one step under the worker lock,
    // so that the binding handler, which starts the workers of started ports, either finds
    // this port started or left the start to it.
    CPortDriver* driver = CPortDriver::Get();
    BOOLEAN workerFailed = FALSE;
    {
        CFastMutexUnsafeGuard worker(m_workerLock);
        m_deviceStarted = true;
        workerFailed = driver != nullptr && driver->NetworkReady() && !StartWorkerLocked();
    }
    if (workerFailed && m_settings.Subst() == 0) {
        RegisterSerialComm(FALSE);
        EnableAllInterfaces(FALSE);
    }
    return TRUE;
}

void CPortDevice::StopDevice() {
    SetNewDeviceState(STATE_STOPPED);
    {
        CFastMutexUnsafeGuard worker(m_workerLock);
        m_deviceStarted = false;
        StopWorkerLocked();
    }
    DeleteConfigDoorName();
    if (m_settings.Subst() == 0) {
        EnableAllInterfaces(FALSE);
        RegisterSerialComm(FALSE);
        DeleteSymbolicLink();
    }
}

void CPortDevice::DeleteConfigDoorName() {
    if (m_configDoorName.IsEmpty())
        return;
    IoDeleteSymbolicLink(&m_configDoorName);
    m_configDoorName.Empty();
}

BOOLEAN CPortDevice::RegisterSerialComm(BOOLEAN enable) {
    CUnicodeString portName(m_settings.PortName().c_str());
    NTSTATUS status = STATUS_SUCCESS;
    if (enable) {
        if (portName.IsEmpty()) {
            m_status = STATUS_INVALID_PARAMETER;
            return FALSE;
        }
        status = RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", portName, REG_SZ,
                                       portName.Buffer,
                                       static_cast<ULONG>(portName.Length + sizeof(WCHAR)));
    } else {
        status = RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", portName);
    }
    m_status = status;
    return NT_SUCCESS(status);
}
