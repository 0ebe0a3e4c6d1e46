#pragma once
// The control panel as it drives a control-panel extension: it loads the module, calls its
// CPlApplet with CPL_INIT, CPL_GETCOUNT and CPL_INQUIRE for each applet, CPL_DBLCLK when the
// person opens one, and CPL_STOP for each applet and CPL_EXIT before it frees the module. The
// names and descriptions come from the module's string table.

#include "platform/ui/user_types.h"

#include <string>
#include <vector>

constexpr UINT CPL_INIT = 1;
constexpr UINT CPL_GETCOUNT = 2;
constexpr UINT CPL_INQUIRE = 3;
constexpr UINT CPL_SELECT = 4;
constexpr UINT CPL_DBLCLK = 5;
constexpr UINT CPL_STOP = 6;
constexpr UINT CPL_EXIT = 7;
constexpr UINT CPL_NEWINQUIRE = 8;

struct CPLINFO {
    int idIcon;
    int idName;
    int idInfo;
    LONG_PTR lData;
};

using APPLET_PROC = LONG (*)(HWND owner, UINT message, LPARAM parameter1, LPARAM parameter2);

namespace vsp::ui {

class ControlPanel {
public:
    struct Applet {
        CPLINFO info{};
        std::string name;
        std::string description;
    };

    ControlPanel() = default;
    ~ControlPanel();
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;

    // Loads the module and runs CPL_INIT, CPL_GETCOUNT and the inquiries; false with why.
    bool Load(const std::string& moduleFile, std::string* why);
    const std::vector<Applet>& Applets() const { return m_applets; }
    // CPL_DBLCLK for an applet; its answer (0 when the applet ran, -1 for an unknown index).
    LONG Open(int index, HWND owner = nullptr);
    // The module's answer to any message (for tests of its table).
    LONG Call(UINT message, LPARAM parameter1, LPARAM parameter2);
    // CPL_STOP for each applet, CPL_EXIT, and the module is freed.
    void Close();

private:
    HMODULE m_module = nullptr;
    APPLET_PROC m_procedure = nullptr;
    std::vector<Applet> m_applets;
};

} // namespace vsp::ui
