/*
 * Holds the start-up flag for the sockets layer and maps each applet dialog icon to a resource
 * number, offset from a base that depends on the platform.
 */
#include "applet/ports/panel_app_state.h"

#include "applet/ports/port_devices.h"

namespace {

BOOL g_socketsAvailable = FALSE; // written once at start, user-interface thread

} // namespace

BOOL AreSocketsAvailable() {
    return g_socketsAvailable;
}

void SetSocketsAvailable(BOOL available) {
    g_socketsAvailable = available;
}

UINT DialogIconId(AppletIcon icon) {
    const UINT base = GetPlatformCode() == PlatformCode::Windows2000 ? 1000 : 1010;
    switch (icon) {
    case AppletIcon::PortManager:
        return base + 1;
    case AppletIcon::ConnectionWizard:
        return base + 3;
    case AppletIcon::Scoutel:
        return base + 2;
    case AppletIcon::Refresh:
        return base + 4;
    }
    // An enum value outside the four cases falls back to the port-manager icon.
    return base + 1;
}
