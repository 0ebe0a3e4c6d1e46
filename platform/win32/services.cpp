/*
 * Keeps a service control manager for kernel drivers in the registry. Every handle is a heap
 * ServiceControlHandle recorded in g_handles under g_lock, and each call checks that the handle is
 * recorded and of the right kind before using it. OpenSCManagerA yields the manager handle, which
 * CreateServiceA and OpenServiceA need before they hand out service handles. A service handle
 * carries only the service's name, and each use rebuilds the key path from it or passes the name
 * to the Plug and Play manager. CloseServiceHandle is the only place a handle is removed and
 * freed.
 */
#include "platform/win32/services.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// A handle is either the manager or one service, and the service is named by the key it lives
// under.
struct ServiceControlHandle {
    bool manager = false;
    std::string service; // empty for the manager
};

namespace {

constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr size_t kMaximumServiceName = 256;

std::mutex g_lock;                         // guards g_handles
std::set<ServiceControlHandle*> g_handles; // the open handles

// The set membership is tested before handle->manager is read, so an unknown pointer is never
// dereferenced. A manager handle passed where a service is expected, or the reverse, also gives
// ERROR_INVALID_HANDLE.
ServiceControlHandle* Check(SC_HANDLE handle, bool manager) {
    std::lock_guard guard(g_lock);
    if (handle == nullptr || g_handles.count(handle) == 0 || handle->manager != manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return handle;
}

// The caller owns the object once it is released here, and only CloseServiceHandle deletes it.
SC_HANDLE NewHandle(bool manager, std::string service) {
    auto handle =
        std::make_unique<ServiceControlHandle>(ServiceControlHandle{manager, std::move(service)});
    std::lock_guard guard(g_lock);
    g_handles.insert(handle.get());
    return handle.release();
}

// A name must be 1 to 256 characters without a slash or backslash, so it stays a single key under
// Services. Because strnlen is bounded at 257, a longer name reads as 257 and fails.
bool IsServiceName(LPCSTR name) {
    if (name == nullptr)
        return false;
    size_t length = strnlen(name, kMaximumServiceName + 1);
    return length > 0 && length <= kMaximumServiceName && std::strchr(name, '\\') == nullptr &&
           std::strchr(name, '/') == nullptr;
}

// For example, "foo" gives "SYSTEM\CurrentControlSet\Services\foo" under HKEY_LOCAL_MACHINE.
std::string KeyOf(const std::string& service) {
    return kServicesKey + service;
}

void SetNumber(HKEY key, LPCSTR name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The stored size counts the terminator, as REG_SZ and REG_EXPAND_SZ data expect.
void SetText(HKEY key, LPCSTR name, LPCSTR text, DWORD type) {
    RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(std::strlen(text) + 1));
}

} // namespace

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess) {
    // Only the local machine (a null or empty name) and the null or "ServicesActive" database are
    // accepted.
    if ((machineName != nullptr && *machineName != '\0') ||
        (databaseName != nullptr && std::strcmp(databaseName, "ServicesActive") != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewHandle(true, {});
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName,
                         DWORD desiredAccess, DWORD serviceType, DWORD startType,
                         DWORD errorControl, LPCSTR binaryPathName, LPCSTR loadOrderGroup,
                         LPDWORD tagId, LPCSTR dependencies, LPCSTR serviceStartName,
                         LPCSTR password) {
    if (Check(manager, true) == nullptr)
        return nullptr;
    // Accepts only a kernel driver with a start type of 0 to 3 and a non-empty image path shorter
    // than 1024 characters.
    if (!IsServiceName(serviceName) || serviceType != SERVICE_KERNEL_DRIVER_TYPE ||
        startType > SERVICE_DEMAND_START_TYPE || binaryPathName == nullptr ||
        *binaryPathName == '\0' || strnlen(binaryPathName, 1024) >= 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = KeyOf(serviceName);
    HKEY key = nullptr;
    // The existence test comes first so that an existing service gives ERROR_SERVICE_EXISTS
    // instead of its key being reopened and its values overwritten.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        SetLastError(ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    LONG made = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr);
    if (made != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(made));
        return nullptr;
    }
    SetText(key, "ImagePath", binaryPathName, REG_EXPAND_SZ);
    SetNumber(key, "Type", serviceType);
    SetNumber(key, "Start", startType);
    SetNumber(key, "ErrorControl", errorControl);
    if (displayName != nullptr)
        SetText(key, "DisplayName", displayName, REG_SZ);
    RegCloseKey(key);
    return NewHandle(false, serviceName);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
    if (Check(manager, true) == nullptr)
        return nullptr;
    if (!IsServiceName(serviceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    HKEY key = nullptr;
    // This only proves the key exists now. If the service is deleted later, that shows up in the
    // calls that use the handle.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyOf(serviceName).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    RegCloseKey(key);
    return NewHandle(false, serviceName);
}

BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments) {
    ServiceControlHandle* handle = Check(service, false);
    if (handle == nullptr)
        return FALSE;
    // Maps the Plug and Play manager's statuses to Win32 errors, and any status not listed becomes
    // ERROR_GEN_FAILURE.
    NTSTATUS status = vsp::Kernel::Get().Pnp().StartLegacyDriver(handle->service);
    switch (status) {
    case STATUS_SUCCESS:
        return TRUE;
    case STATUS_IMAGE_ALREADY_LOADED:
        SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
        return FALSE;
    case STATUS_OBJECT_NAME_NOT_FOUND:
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    default:
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    ServiceControlHandle* handle = Check(service, false);
    if (handle == nullptr)
        return FALSE;
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *status = SERVICE_STATUS{};
    status->dwServiceType = SERVICE_KERNEL_DRIVER_TYPE;
    status->dwCurrentState = vsp::Kernel::Get().Pnp().IsDriverLoaded(handle->service)
                                 ? SERVICE_RUNNING
                                 : SERVICE_STOPPED;
    return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
    ServiceControlHandle* handle = Check(service, false);
    if (handle == nullptr)
        return FALSE;
    // A service key with subkeys is refused with ERROR_ACCESS_DENIED. Even after a successful
    // delete, the handle stays recorded until it is closed.
    LONG deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, KeyOf(handle->service).c_str());
    if (deleted != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(deleted));
        return FALSE;
    }
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    std::lock_guard guard(g_lock);
    // If erase removes nothing, the handle is a double close or was never issued, and it is not
    // deleted.
    if (handle == nullptr || g_handles.erase(handle) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete handle;
    return TRUE;
}
