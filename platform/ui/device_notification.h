#pragma once
// Device-change notifications: every top-level window, and every window registered for a
// device-interface class (the COM-port interface, for example), gets WM_DEVICECHANGE with
// DBT_DEVNODES_CHANGED whenever the Plug and Play manager has run a request that may have
// changed the device tree (a device installed, started, stopped or removed), or setup has made
// a device present or changed how it describes itself. The message is
// posted once to each such window that still exists; what changed is for the window to find
// out, as with DBT_DEVNODES_CHANGED there. Registrations belong to the running machine.

#include "platform/ui/user_types.h"

using HDEVNOTIFY = PVOID;

constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 0x00000005;
constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x00000000;

struct DEV_BROADCAST_DEVICEINTERFACE_A {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    char dbcc_name[1];
};
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32);

// Only window recipients and device-interface filters are modelled: anything else fails with
// ERROR_INVALID_PARAMETER (ERROR_INVALID_DATA for a filter of another size).
HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

// GUID_DEVINTERFACE_COMPORT.
inline constexpr GUID GUID_DEVINTERFACE_COMPORT = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// Starts telling the windows of the running machine (its boot calls it).
void BroadcastDeviceChanges();

// Registers a window for COM-port interface changes as the port dialogs do; FALSE with the
// last error when the registration fails.
BOOL RegisterForComPortChanges(HWND window);
