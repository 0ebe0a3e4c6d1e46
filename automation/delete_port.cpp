// DeletePort: a virtual port device removed, unless an application holds the port.

#include "automation/messages.h"
#include "automation/port_device.h"
#include "automation/port_manager.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"

namespace portman {

namespace {

// Windows NT 4.0: the outside driver stops and deletes the port it knows by the identity the
// open port gives. The port handle is closed on the way.
bool DeleteFromNt4Driver(HANDLE port, HANDLE managerDevice) {
    DWORD identity = 0;
    DWORD returned = 0;
    BOOL got = DeviceIoControl(port, IOCTL_VAVADAPORT_GET_HANDLE, nullptr, 0, &identity,
                               sizeof identity, &returned, nullptr);
    DWORD error = GetLastError();
    CloseHandle(port);
    const char* failed = nullptr;
    if (!got) {
        SetLastError(error);
        failed = "DeviceIoControl(IOCTL_VAVADAPORT_GET_HANDLE)";
    } else if (!DeviceIoControl(managerDevice, IOCTL_VAVADAMAN_STOP_PORT, &identity,
                                sizeof identity, nullptr, 0, &returned, nullptr)) {
        failed = "DeviceIoControl(IOCTL_VAVADAMAN_STOP_PORT)";
    } else if (!DeviceIoControl(managerDevice, IOCTL_VAVADAMAN_DELETE_PORT, &identity,
                                sizeof identity, nullptr, 0, &returned, nullptr)) {
        failed = "DeviceIoControl(IOCTL_VAVADAMAN_DELETE_PORT)";
    }
    if (failed == nullptr)
        return true;
    ReportStepFailure(kMessagePortNotDeleted, failed, GetLastError(), IPortManager::kIid);
    return false;
}

} // namespace

bool DeletePort(PortManager& manager, PortNode& node) {
    DeviceLayer& devices = manager.Devices();
    if (devices.ReadOnly())
        return false;
    PortSettings record;
    bool loaded = ExchangeDeviceRegistry(&record, Exchange::Load, devices.set, &node.device);
    std::string name = vsp::ToAnsi(record.portName);
    bool wasListed = false;
    // A port that stays keeps its entry among the serial ports.
    auto keepListing = [&] {
        if (wasListed)
            UpdateSerialCommMap(name, true);
    };
    if (loaded && !name.empty()) {
        HANDLE port = OpenVspPort(name, Door::No);
        if (port == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
            ReportPlainMessage(kMessagePortBusyNotDeleted, IPortManager::kIid);
            return false;
        }
        wasListed = SerialCommLists(name);
        UpdateSerialCommMap(name, false);
        if (port != INVALID_HANDLE_VALUE) {
            if (Platform() == PlatformCode::WindowsNT4) {
                if (!DeleteFromNt4Driver(port, devices.managerDevice)) {
                    keepListing();
                    return false;
                }
            } else {
                CloseHandle(port);
            }
        }
    }
    // The removal waits a bounded time for the driver (SetupAPI's DIF_REMOVE), so the manager's
    // lock is never held for long by an application that opened the port meanwhile.
    if (!SetupDiCallClassInstaller(DIF_REMOVE, devices.set, &node.device)) {
        ReportStepFailure(kMessagePortNotDeleted, "SetupDiCallClassInstaller(DIF_REMOVE)",
                          GetLastError(), IPortManager::kIid);
        keepListing();
        return false;
    }
    if (loaded && record.subst != 0 && Platform() != PlatformCode::Windows2000)
        SetPortSubstitution(name, false);
    EnumeratePorts(manager);
    return true;
}

} // namespace portman
