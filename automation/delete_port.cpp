// DeletePort: a virtual port device removed, unless an application holds the port.

#include "automation/messages.h"
#include "automation/port_device.h"
#include "automation/port_manager.h"
#include "platform/base/text.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"

namespace portman {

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
                // The outside driver stops and deletes the port; the handle goes on the way.
                if (const char* failed =
                        vspdevices::DeleteFromManagerDevice(port, devices.managerDevice)) {
                    ReportStepFailure(kMessagePortNotDeleted, failed, GetLastError(),
                                      IPortManager::kIid);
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
