#pragma once
// The service control manager, for kernel drivers only: a service is its key under
// HKLM\SYSTEM\CurrentControlSet\Services (ImagePath, Type, Start, ErrorControl, DisplayName);
// starting it loads the driver image the key names and enters it through the Plug and Play
// manager's legacy-driver start, and the driver stays loaded until the machine shuts down.
// Deleting a service removes its key (a loaded driver stays loaded). Handles are checked: a
// handle that is not one of this layer's, or was closed, gives ERROR_INVALID_HANDLE.

#include "platform/win32/types.h"

struct ServiceControlHandle;
using SC_HANDLE = ServiceControlHandle*;

constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
constexpr DWORD SERVICE_KERNEL_DRIVER_TYPE = 0x00000001;
constexpr DWORD SERVICE_BOOT_START = 0x00000000;
constexpr DWORD SERVICE_SYSTEM_START = 0x00000001;
constexpr DWORD SERVICE_AUTO_START = 0x00000002;
constexpr DWORD SERVICE_DEMAND_START_TYPE = 0x00000003;
constexpr DWORD SERVICE_ERROR_NORMAL_CONTROL = 0x00000001;
constexpr DWORD SERVICE_STOPPED = 0x00000001;
constexpr DWORD SERVICE_RUNNING = 0x00000004;

constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

// Only the local machine's active database.
SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
// A kernel driver's service; anything else is refused with ERROR_INVALID_PARAMETER.
SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName,
                         DWORD desiredAccess, DWORD serviceType, DWORD startType,
                         DWORD errorControl, LPCSTR binaryPathName, LPCSTR loadOrderGroup,
                         LPDWORD tagId, LPCSTR dependencies, LPCSTR serviceStartName,
                         LPCSTR password);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess);
// ERROR_SERVICE_ALREADY_RUNNING when the driver is loaded; ERROR_FILE_NOT_FOUND when its image
// cannot be found.
BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments);
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);
