#pragma once
// Virtual devices and their loader, VXDLDR.
//
// A virtual device is a shared library whose device descriptor block (DDB) is its ordinal 1:
// it exports the DDB's address under the fixed name VxdDescriptorBlock (VSP_VXD_EXPORT_DDB
// declares it), beside the DDB's own name (MIREL_DDB). A device file "MIREL9X.VXD" is looked
// for as "libmirel9x.so", then "mirel9x.so", in the machine's module path (the folders driver
// images come from). The loader sends the device SYS_DYNAMIC_DEVICE_INIT when it has loaded it
// and SYS_DYNAMIC_DEVICE_EXIT before it unloads it; a device that answers either with a
// failure stays as it was (not loaded, or loaded).
//
// Control procedures return 0 for success and anything else for failure (the platform's
// carry flag); for W32_DEVICEIOCONTROL they return the Win32 error code of the request.

#include "platform/kernel/types.h"

// Control messages.
constexpr ULONG SYS_DYNAMIC_DEVICE_INIT = 0x1B;
constexpr ULONG SYS_DYNAMIC_DEVICE_EXIT = 0x1C;
constexpr ULONG W32_DEVICEIOCONTROL = 0x23;

constexpr ULONG VXD_SUCCESS = 0;
constexpr ULONG VXD_FAILURE = 1;

// DeviceIoControl codes every device sees from VWIN32: the open and the close of a handle.
constexpr ULONG DIOC_OPEN = 0;
constexpr ULONG DIOC_CLOSEHANDLE = 0xFFFFFFFF;

// The parameters of W32_DEVICEIOCONTROL. VWIN32 fills every field for a Win32 caller (its
// handle and process tag are never 0); a ring-0 caller that calls a control procedure itself
// passes zero in those two.
struct DIOCParams {
    ULONG_PTR Internal1;
    ULONG_PTR VMHandle;
    ULONG_PTR Internal2;
    ULONG dwIoControlCode;
    void* lpvInBuffer;
    ULONG cbInBuffer;
    void* lpvOutBuffer;
    ULONG cbOutBuffer;
    ULONG* lpcbBytesReturned;
    void* lpoOverlapped;
    ULONG_PTR hDevice;
    ULONG_PTR tagProcess;
};

// Whether the request came from a Win32 program (through VWIN32) rather than from ring 0.
inline bool IsWin32Caller(const DIOCParams& parameters) {
    return parameters.hDevice != 0 || parameters.tagProcess != 0;
}

using VxdControlProcedure = ULONG (*)(ULONG message, void* parameters);

constexpr ULONG kDdbSize = 0x50;
constexpr ULONG kUndefinedDeviceId = 0;
constexpr ULONG kUndefinedInitOrder = 0x80000000;

struct DDB {
    DDB* Next;
    USHORT SDK_Version;
    USHORT Req_Device_Number;
    UCHAR Dev_Major_Version;
    UCHAR Dev_Minor_Version;
    USHORT Flags;
    char Name[8]; // padded with blanks, no NUL
    ULONG Init_Order;
    VxdControlProcedure Control_Proc;
    void* V86_API_Proc;
    void* PM_API_Proc;
    void* V86_API_CSIP;
    void* PM_API_CSIP;
    void* Reference_Data;
    void* Service_Table_Ptr;
    ULONG Service_Table_Size;
    void* Win32_Service_Table;
    DDB* Prev;
    ULONG Size;
    ULONG Reserved1; // the signatures "Rsv1", "Rsv2", "Rsv3"
    ULONG Reserved2;
    ULONG Reserved3;
};

constexpr ULONG kDdbReserved1 = 0x31767352; // "Rsv1"
constexpr ULONG kDdbReserved2 = 0x32767352;
constexpr ULONG kDdbReserved3 = 0x33767352;

#define VSP_VXD_EXPORT extern "C" __attribute__((visibility("default")))
// Exports `ddb` (a DDB named NAME_DDB) as the image's ordinal 1.
#define VSP_VXD_EXPORT_DDB(ddb) VSP_VXD_EXPORT DDB* const VxdDescriptorBlock = &(ddb)
inline constexpr const char* kVxdDescriptorSymbol = "VxdDescriptorBlock";

// One loaded device, in VXDLDR's list.
struct VxdDeviceInfo {
    VxdDeviceInfo* Next;
    const char* ModuleName; // the DDB's name without its padding, "MIREL"
    const char* FileName;   // as it was loaded, "MIREL9X.VXD"
    DDB* Ddb;
};

// VXDLDR's results.
constexpr ULONG VXDLDR_ERR_OUT_OF_MEMORY = 1;
constexpr ULONG VXDLDR_ERR_FILE_OPEN_ERROR = 3;
constexpr ULONG VXDLDR_ERR_DUPLICATE_DEVICE = 5;
constexpr ULONG VXDLDR_ERR_BAD_DEVICE_FILE = 6;
constexpr ULONG VXDLDR_ERR_DEVICE_REFUSED = 7;
constexpr ULONG VXDLDR_ERR_NO_SUCH_DEVICE = 8;
constexpr ULONG VXDLDR_ERR_DEVICE_UNLOADABLE = 9;

// Loads a device file; 0 with its DDB, or an error. Loads and unloads happen one at a time.
ULONG VXDLDR_LoadDevice(const char* fileName, DDB** ddb);
// Unloads the device of that module name; VXDLDR_ERR_DEVICE_UNLOADABLE when it refuses or a
// Win32 program still holds a handle to it.
ULONG VXDLDR_UnloadDevice(const char* moduleName);
// The loaded devices, oldest first. The list changes only while a device loads or unloads:
// walk it from a control procedure (the loader runs one device's at a time) or while nothing
// loads.
VxdDeviceInfo* VXDLDR_GetDeviceList();
