/*
 * Keeps the exit-handler table and does the control procedure's work for this system's device
 * images. At SYS_DYNAMIC_DEVICE_INIT, RunVxdControl allocates the table before calling construct,
 * so handlers registered while building have a place. A failed construct or an accepted
 * SYS_DYNAMIC_DEVICE_EXIT runs them and frees the table.
 */
#include "driver9x/runtime/vxd_runtime.h"

#include "platform/vmm/vmm_services.h"

#include <cstring>

namespace {

constexpr ULONG kFirstExitTableSize = 16;

// Load and unload only (one control message at a time).
void (**g_exitHandlers)() = nullptr;
ULONG g_exitCapacity = 0;
ULONG g_exitCount = 0;

void RunExitHandlers() {
    // Handlers are popped from the end, so the newest registered runs first; the count ends at
    // zero.
    while (g_exitCount != 0)
        g_exitHandlers[--g_exitCount]();
    _HeapFree(g_exitHandlers, 0);
    g_exitHandlers = nullptr;
    g_exitCapacity = 0;
}

} // namespace

bool VxdAtExit(void (*handler)()) {
    // Outside load the table is null, so registration fails.
    if (g_exitHandlers == nullptr || handler == nullptr)
        return false;
    // A full table doubles: at 16 entries a 32-entry table is allocated and the 16 are copied.
    if (g_exitCount == g_exitCapacity) {
        auto** grown =
            static_cast<void (**)()>(_HeapAllocate(2 * g_exitCapacity * sizeof(handler), 0));
        // On failure the old table and its handlers stay as they were.
        if (grown == nullptr)
            return false;
        std::memcpy(grown, g_exitHandlers, g_exitCount * sizeof(handler));
        _HeapFree(g_exitHandlers, 0);
        g_exitHandlers = grown;
        g_exitCapacity *= 2;
    }
    g_exitHandlers[g_exitCount++] = handler;
    return true;
}

ULONG RunVxdControl(const VxdImage& image, ULONG message, void* parameters) {
    switch (message) {
    case SYS_DYNAMIC_DEVICE_INIT:
        g_exitHandlers = static_cast<void (**)()>(
            _HeapAllocate(kFirstExitTableSize * sizeof(void (*)()), HEAPZEROINIT));
        if (g_exitHandlers == nullptr)
            return VXD_FAILURE;
        g_exitCapacity = kFirstExitTableSize;
        g_exitCount = 0;
        if (!image.construct()) {
            RunExitHandlers();
            return VXD_FAILURE;
        }
        return VXD_SUCCESS;
    case SYS_DYNAMIC_DEVICE_EXIT:
        if (image.mayUnload != nullptr && !image.mayUnload())
            return VXD_FAILURE;
        RunExitHandlers();
        return VXD_SUCCESS;
    case W32_DEVICEIOCONTROL:
        if (parameters == nullptr)
            return 87; // ERROR_INVALID_PARAMETER
        return image.deviceIoControl(static_cast<DIOCParams*>(parameters));
    default:
        return VXD_SUCCESS;
    }
}
