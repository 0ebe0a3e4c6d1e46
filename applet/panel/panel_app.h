#pragma once
// CPanelApp, the applet library's application object, and the applet table the control panel
// reads: one row per applet the component mask (NVLComponents) offers, in the order Scoutel,
// Connection Wizard, VAR Ezivoro. One object per load of the library; user-interface thread.

#include "platform/ui/afxwin.h"

#include <vector>

using AppletLauncher = void (*)();

struct AppletEntry {
    int icon;
    int nameId;
    int infoId;
    int data; // always 0
    AppletLauncher launcher;
};

class CPanelApp : public CWinApp {
    DECLARE_DYNAMIC(CPanelApp)
public:
    CPanelApp();

    // The platform code (an unsupported system refuses the start with message 7), icons,
    // window classes, the applet table, branding and the sockets layer.
    BOOL InitInstance() override;
    int ExitInstance() override;

    const std::vector<AppletEntry>& Applets() const { return m_applets; }

private:
    std::vector<AppletEntry> m_applets;
};

// The library's application object while it is loaded, or null.
CPanelApp* PanelApp();
