/*
 * Sets up the control-panel applet library when it loads and tears it down at exit. InitInstance
 * registers resources and refuses an unsupported platform. It then builds the applet table from
 * the component mask and installs the sockets state and the device-server chooser that the
 * destination dialogs read. ExitInstance saves the tuning, removes the chooser and empties the
 * table.
 */
#include "applet/panel/panel_app.h"

#include "applet/common/color_edit.h"
#include "applet/common/common_resources.h"
#include "applet/common/error_messages.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_tuning.h"
#include "applet/panel/device_server_chooser.h"
#include "applet/panel/launchers.h"
#include "applet/ports/panel_app_state.h"
#include "applet/ports/panel_strings.h"
#include "applet/ports/port_devices.h"
#include "applet/ports/port_templates.h"
#include "platform/ui/async_socket.h"
#include "platform/win32/last_error.h"

IMPLEMENT_DYNAMIC(CPanelApp, CWinApp)

CPanelApp::CPanelApp() : CWinApp("mirelci32") {}

// Null when the running application object is not a CPanelApp.
CPanelApp* PanelApp() {
    return dynamic_cast<CPanelApp*>(AfxGetApp());
}

BOOL CPanelApp::InitInstance() {
    HINSTANCE resources = AfxGetResourceHandle();
    RegisterCommonResources(resources);
    RegisterPortResources(resources);
    // Checked before any window class or applet row exists, so a refused start leaves nothing half
    // set up.
    if (!DetectPlatform()) {
        ReportLastError(IDS_UNSUPPORTED_WINDOWS);
        return FALSE;
    }
    const bool newIcons = GetPlatformCode() == PlatformCode::Windows2000;
    RegisterColorEditClass(m_hInstance != nullptr ? m_hInstance : resources);
    LoadComponentsMask();
    const int mask = GetComponentsMask();
    const AppletEntry rows[] = {
        {newIcons ? 1002 : 1012, IDS_APPLET_SCOUTEL, IDS_APPLET_SCOUTEL_INFO, 0, &LaunchScoutel},
        {newIcons ? 1003 : 1013, IDS_APPLET_WIZARD, IDS_APPLET_WIZARD_INFO, 0,
         &LaunchConnectionWizard},
        {newIcons ? 1001 : 1011, IDS_APPLET_PORTS, IDS_APPLET_PORTS_INFO, 0, &LaunchPortManager},
    };
    // Parallel to rows: a row is kept only when its bit is set in the mask, so a mask holding just
    // kComponentConnectionWizard gives a one-row table.
    const int bits[] = {kComponentScoutel, kComponentConnectionWizard, kComponentPortManager};
    m_applets.clear();
    for (size_t i = 0; i < std::size(rows); ++i)
        if ((mask & bits[i]) != 0)
            m_applets.push_back(rows[i]);
    LoadBranding();
    SetSocketsAvailable(AfxSocketInit());
    SetDeviceServerSelector(ChooseDeviceServer);
    // The device-server manager's tuning: the defaults, then what the person set before.
    ScoutelSettings().Values() = ScoutelTuning{};
    ScoutelSettings().Load();
    return CWinApp::InitInstance();
}

int CPanelApp::ExitInstance() {
    // What the person tuned (Ctrl+S) and the messages they asked not to see again.
    ScoutelSettings().Save();
    // With no chooser, the destination dialogs created later disable their select button.
    SetDeviceServerSelector(nullptr);
    m_applets.clear();
    return CWinApp::ExitInstance();
}
