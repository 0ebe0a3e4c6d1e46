/*
 * Lets Win32 calls open and drive 9x virtual devices through the running VMM's loader. TryOpen
 * asks the loader for the device by the name after the "\\.\" prefix. It then wraps the DDB it
 * gets in an object-manager object of type "VxD" and returns a handle to that object. DeviceOf
 * maps a handle back to its DDB for IsVxdHandle and DeviceControl. When the last handle closes,
 * CloseVxdFile tells the loader, and DeleteVxdFile frees the wrapper when its record goes.
 * OpenVxDHandle turns a Win32 event into a VMM event handle.
 */
#include "platform/win32/vxd_file.h"

#include "platform/base/text.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/ntddk.h"
#include "platform/kernel/object_manager.h"
#include "platform/vmm/vmm.h"
#include "platform/vmm/vwin32.h"
#include "platform/vmm/vxd_loader.h"
#include "platform/win32/error.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync.h"

namespace vsp::vxd {

namespace {

struct VxdFile {
    // The loader's device block for the open device. The wrapper does not own it.
    DDB* ddb = nullptr;
};

void CloseVxdFile(PVOID object, ULONG remainingHandles) {
    // The object manager calls this on every handle close. Only the last close tells the loader,
    // so duplicated handles share one open of the device.
    if (remainingHandles != 0)
        return;
    // With no VMM running, the close reaches no device.
    if (vmm::Vmm* vmm = vmm::Vmm::Current())
        vmm->Loader().CloseForWin32(static_cast<VxdFile*>(object)->ddb);
}

void DeleteVxdFile(PVOID object) {
    delete static_cast<VxdFile*>(object);
}

OBJECT_TYPE g_vxdType = {"VxD", CloseVxdFile, DeleteVxdFile};

DDB* DeviceOf(HANDLE handle) {
    PVOID object = nullptr;
    ObjectManager& objects = Kernel::Get().Objects();
    // Fails for a handle of any other type, so a file or event handle is never taken for a device.
    if (!NT_SUCCESS(objects.ReferenceByHandle(handle, &g_vxdType, &object)))
        return nullptr;
    DDB* ddb = static_cast<VxdFile*>(object)->ddb;
    // The reference lasts only while the DDB pointer is read; the handle keeps the object alive
    // after it is dropped.
    objects.Dereference(object);
    return ddb;
}

} // namespace

bool TryOpen(std::u16string_view devicePath, HANDLE* handle) {
    vmm::Vmm* vmm = vmm::Vmm::Current();
    // The first 4 characters are the "\\.\" prefix, so a path of that length or less names no
    // device.
    if (vmm == nullptr || devicePath.size() <= 4)
        return false;
    ULONG error = 0;
    DDB* ddb = vmm->Loader().OpenForWin32(ToAnsi(devicePath.substr(4)), &error);
    // A device that is neither loaded nor loadable returns false, so the caller can go on and
    // treat the path another way. Any other refusal counts as handled.
    if (ddb == nullptr && error == ERROR_FILE_NOT_FOUND)
        return false;
    *handle = INVALID_HANDLE_VALUE;
    if (ddb == nullptr) {
        SetLastError(error);
        return true;
    }
    ObjectManager& objects = Kernel::Get().Objects();
    auto* file = new VxdFile{ddb};
    // Insert, then a handle, then Dereference: after the creation reference is dropped, the handle
    // holds the object, as in CreateThread.
    objects.Insert(file, &g_vxdType);
    NTSTATUS created = objects.CreateHandle(file, GENERIC_READ | GENERIC_WRITE, handle);
    objects.Dereference(file);
    if (!NT_SUCCESS(created)) {
        *handle = INVALID_HANDLE_VALUE;
        // Handle creation failed; the caller sees the same result as when the table is full.
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return true;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool IsVxdHandle(HANDLE handle) {
    // Checks the VMM first, so on an NT kind no handle counts as a device.
    return vmm::Vmm::Current() != nullptr && DeviceOf(handle) != nullptr;
}

BOOL DeviceControl(HANDLE device, DWORD code, LPVOID input, DWORD inputLength, LPVOID output,
                   DWORD outputLength, LPDWORD returned, LPOVERLAPPED overlapped) {
    DDB* ddb = DeviceOf(device);
    vmm::Vmm* vmm = vmm::Vmm::Current();
    if (ddb == nullptr || vmm == nullptr)
        return FailWithError(ERROR_INVALID_HANDLE);
    DWORD count = 0;
    DIOCParams parameters{};
    parameters.dwIoControlCode = code;
    parameters.lpvInBuffer = input;
    // A null buffer is passed with length 0, whatever length the caller gave, so the device never
    // sees a length for a buffer that is not there.
    parameters.cbInBuffer = input != nullptr ? inputLength : 0;
    parameters.lpvOutBuffer = output;
    parameters.cbOutBuffer = output != nullptr ? outputLength : 0;
    parameters.lpcbBytesReturned = &count;
    parameters.lpoOverlapped = overlapped;
    // The loader's result is a Win32 error code, with 0 for success. It becomes the call's last
    // error below.
    ULONG result = vmm->Loader().ControlForWin32(ddb, parameters);
    if (returned != nullptr)
        *returned = count;
    if (overlapped != nullptr) {
        overlapped->InternalHigh = count;
        // The status is stored last, with release order, so a poller that reads Internal with
        // acquire order also sees the count in InternalHigh.
        __atomic_store_n(&overlapped->Internal,
                         static_cast<ULONG_PTR>(result == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL),
                         __ATOMIC_RELEASE);
        // The event is set only after both fields are written, so a waiter woken by it reads the
        // final values.
        if (overlapped->hEvent != nullptr)
            SetEvent(overlapped->hEvent);
    }
    if (result != 0)
        return FailWithError(result);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace vsp::vxd

DWORD OpenVxDHandle(HANDLE hSource) {
    vsp::vmm::Vmm* vmm = vsp::vmm::Vmm::Current();
    if (vmm == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // ReferenceEvent returns the KEVENT with a reference. The reference is held while the VMM
    // opens its handle and dropped right after.
    KEVENT* event = vsp::ReferenceEvent(hSource);
    if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    VMMHANDLE handle = vmm->Win32().OpenEventHandle(event);
    ObDereferenceObject(event);
    return static_cast<DWORD>(handle);
}
