// Device stacks: attaching above the current top, detaching, and finding the top.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel.h"

#include <atomic>

namespace vsp::io {

namespace {
DEVICE_OBJECT* TopOf(DEVICE_OBJECT* device) {
    while (device->AttachedDevice != nullptr)
        device = device->AttachedDevice;
    return device;
}
} // namespace

DEVICE_OBJECT* AttachedDevice(DEVICE_OBJECT* device) {
    // Every request on a file asks for the top of its stack. Mostly nothing is attached above
    // the device (a transport's, a port's): then the device is the top, as the lock would
    // find it a moment earlier or later, and the requests of all ports do not meet on the
    // machine's database lock.
    if (AttachedAbove(device) == nullptr)
        return device;
    std::lock_guard guard(Kernel::Get().Io().DatabaseLock());
    return TopOf(device);
}

DEVICE_OBJECT* AttachedAbove(DEVICE_OBJECT* device) {
    return std::atomic_ref<DEVICE_OBJECT*>(device->AttachedDevice).load(std::memory_order_acquire);
}

void SetAttachedAbove(DEVICE_OBJECT* device, DEVICE_OBJECT* above) {
    std::atomic_ref<DEVICE_OBJECT*>(device->AttachedDevice).store(above, std::memory_order_release);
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
    SetAttachedAbove(top, source);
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
    SetAttachedAbove(lowerDevice, nullptr);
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
