// Device stacks: attaching above the current top, detaching, and finding the top.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel.h"

namespace vsp::io {

namespace {
DEVICE_OBJECT* TopOf(DEVICE_OBJECT* device) {
    while (device->AttachedDevice != nullptr)
        device = device->AttachedDevice;
    return device;
}
} // namespace

DEVICE_OBJECT* AttachedDevice(DEVICE_OBJECT* device) {
    std::lock_guard guard(Kernel::Get().Io().DatabaseLock());
    return TopOf(device);
}

} // namespace vsp::io

using namespace vsp;
using namespace vsp::io;

DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target) {
    if (source == nullptr || target == nullptr)
        return nullptr;
    std::lock_guard guard(Kernel::Get().Io().DatabaseLock());
    DEVICE_OBJECT* top = TopOf(target);
    DEVOBJ_EXTENSION* topExtension = ExtensionOf(top);
    // A stack that is going away takes no new devices.
    if (topExtension->deletePending || topExtension->removePending)
        return nullptr;
    top->AttachedDevice = source;
    ExtensionOf(source)->attachedTo = top;
    source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    if (top->AlignmentRequirement > source->AlignmentRequirement)
        source->AlignmentRequirement = top->AlignmentRequirement;
    return top;
}

void IoDetachDevice(DEVICE_OBJECT* lowerDevice) {
    if (lowerDevice == nullptr)
        return;
    std::lock_guard guard(Kernel::Get().Io().DatabaseLock());
    DEVICE_OBJECT* upper = lowerDevice->AttachedDevice;
    if (upper == nullptr)
        return;
    ExtensionOf(upper)->attachedTo = nullptr;
    lowerDevice->AttachedDevice = nullptr;
}

DEVICE_OBJECT* IoGetAttachedDeviceReference(DEVICE_OBJECT* device) {
    if (device == nullptr)
        return nullptr;
    std::lock_guard guard(Kernel::Get().Io().DatabaseLock());
    DEVICE_OBJECT* top = TopOf(device);
    ObReferenceObject(top);
    return top;
}

DEVICE_OBJECT* IoGetRelatedDeviceObject(FILE_OBJECT* file) {
    if (file == nullptr || file->DeviceObject == nullptr)
        return nullptr;
    return AttachedDevice(file->DeviceObject);
}
