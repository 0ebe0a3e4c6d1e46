#pragma once
// The start-up and exit code of this system's virtual-device images. An image's global objects
// are built when the device is loaded (SYS_DYNAMIC_DEVICE_INIT), not when its library is
// mapped, and each registers its destruction as an exit handler; unloading
// (SYS_DYNAMIC_DEVICE_EXIT) runs the handlers, newest first. The table of exit handlers is
// allocated at load (16 entries at first, from the system heap); without it the device refuses
// to load.
//
// Control messages run one at a time (VXDLDR loads and unloads one device at a time); the
// image's DeviceIoControl handler may run in any program's thread.

#include "platform/vmm/vxdldr.h"

struct VxdImage {
    // Builds the image's global objects; false refuses the load.
    bool (*construct)();
    // Whether the device may go now (null: always); a refusal keeps it loaded.
    bool (*mayUnload)();
    // W32_DEVICEIOCONTROL: the request's Win32 error code.
    ULONG (*deviceIoControl)(DIOCParams* parameters);
};

// The descriptor block of one of this system's devices: `name` as the eight characters it is
// known by (padded with blanks), version 1.0, no services of its own, loaded at any time.
constexpr DDB MakeDeviceDescriptor(const char (&name)[9], VxdControlProcedure control) {
    DDB ddb{};
    ddb.SDK_Version = 0x040A;
    ddb.Req_Device_Number = kUndefinedDeviceId;
    ddb.Dev_Major_Version = 1;
    for (int i = 0; i < 8; ++i)
        ddb.Name[i] = name[i];
    ddb.Init_Order = kUndefinedInitOrder;
    ddb.Control_Proc = control;
    ddb.Size = kDdbSize;
    ddb.Reserved1 = kDdbReserved1;
    ddb.Reserved2 = kDdbReserved2;
    ddb.Reserved3 = kDdbReserved3;
    return ddb;
}

// The control procedure's work for an image.
ULONG RunVxdControl(const VxdImage& image, ULONG message, void* parameters);
// Registers a handler to run at unload; false when the table cannot take it.
bool VxdAtExit(void (*handler)());
