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

// The control procedure's work for an image.
ULONG RunVxdControl(const VxdImage& image, ULONG message, void* parameters);
// Registers a handler to run at unload; false when the table cannot take it.
bool VxdAtExit(void (*handler)());
