#include "platform/ui/device_notification.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Registration {
    HWND window;
    GUID interfaceClass;
};

// The registrations, shared with the PnP thread's hook; the hook holds its own reference so
// that a registry outlives the process-wide pointer that a new machine replaces.
struct Registrations {
    std::mutex lock; // guards entries
    std::vector<std::unique_ptr<Registration>> entries;
    vsp::PnpManager* pnp = nullptr; // the manager the hook is installed in
};

// Top-level windows told of a change at most; a machine has far fewer.
constexpr int kMaximumTopLevelWindows = 4096;

std::mutex g_lock; // guards g_registrations
std::shared_ptr<Registrations> g_registrations;

std::shared_ptr<Registrations> CurrentRegistrations() {
    vsp::PnpManager& pnp = vsp::Kernel::Get().Pnp();
    std::lock_guard guard(g_lock);
    if (g_registrations == nullptr || g_registrations->pnp != &pnp) {
        g_registrations = std::make_shared<Registrations>();
        g_registrations->pnp = &pnp;
    }
    // Installed again each time: a new machine's manager may sit where the last one did.
    pnp.SetChangeHook([registrations = g_registrations] {
        std::vector<HWND> told;
        {
            std::lock_guard entries(registrations->lock);
            for (const auto& entry : registrations->entries)
                if (IsWindow(entry->window))
                    told.push_back(entry->window);
        }
        // Every top-level window hears of a changed device tree as well, registered or not,
        // as on every Windows (Windows 95 has no registration at all); a window that is both
        // hears it once.
        int left = kMaximumTopLevelWindows;
        for (HWND top = GetTopWindow(GetDesktopWindow()); top != nullptr && left-- > 0;
             top = GetWindow(top, GW_HWNDNEXT))
            if (std::find(told.begin(), told.end(), top) == told.end())
                told.push_back(top);
        for (HWND window : told)
            PostMessageA(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    });
    return g_registrations;
}

} // namespace

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
    auto* window = static_cast<HWND>(recipient);
    const auto* header = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter);
    if (flags != DEVICE_NOTIFY_WINDOW_HANDLE || header == nullptr || !IsWindow(window) ||
        header->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (header->dbcc_size != sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    std::shared_ptr<Registrations> registrations = CurrentRegistrations();
    std::lock_guard guard(registrations->lock);
    registrations->entries.push_back(
        std::make_unique<Registration>(Registration{window, header->dbcc_classguid}));
    return registrations->entries.back().get();
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    std::shared_ptr<Registrations> registrations;
    {
        std::lock_guard guard(g_lock);
        registrations = g_registrations;
    }
    if (registrations != nullptr) {
        std::lock_guard guard(registrations->lock);
        auto found = std::find_if(registrations->entries.begin(), registrations->entries.end(),
                                  [handle](const auto& entry) { return entry.get() == handle; });
        if (found != registrations->entries.end()) {
            registrations->entries.erase(found);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

void BroadcastDeviceChanges() {
    CurrentRegistrations();
}

BOOL RegisterForComPortChanges(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_COMPORT;
    return RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE) != nullptr;
}
