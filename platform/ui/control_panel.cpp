/*
 * Drives a control-panel extension through its CPlApplet entry point. Load frees any earlier
 * module, loads the new one, initialises it, asks for the applet count and inquires about each
 * applet, keeping names and descriptions. Open and Call forward messages to the same procedure.
 * Close stops each applet, sends one exit and frees the module. m_module, m_procedure and
 * m_applets are reset together by Close, which the destructor and most failing paths of Load call.
 */
#include "platform/ui/control_panel.h"

#include "platform/ui/resources.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"

namespace vsp::ui {

namespace {

// Applets asked about, at most: a module that claims more is refused.
constexpr LONG kMaximumApplets = 64;

// Looks the id up in the module's string table first, then falls back to the application's own.
// Gives empty text when neither has it. Text is held to the 512-byte buffer.
std::string StringOf(HMODULE module, int id) {
    char text[512] = {};
    int length =
        LoadStringA(reinterpret_cast<HINSTANCE>(module), static_cast<UINT>(id), text, sizeof text);
    if (length <= 0)
        length = LoadStringA(ApplicationInstance(), static_cast<UINT>(id), text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

} // namespace

ControlPanel::~ControlPanel() {
    Close();
}

bool ControlPanel::Load(const std::string& moduleFile, std::string* why) {
    // An earlier module is stopped and freed first, so a second Load replaces it rather than
    // leaking it.
    Close();
    m_module = LoadLibraryA(moduleFile.c_str());
    if (m_module == nullptr) {
        *why = moduleFile + " could not be loaded (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    m_procedure = reinterpret_cast<APPLET_PROC>(GetProcAddress(m_module, "CPlApplet"));
    if (m_procedure == nullptr) {
        *why = moduleFile + " has no CPlApplet";
        Close();
        return false;
    }
    // A zero answer refuses initialisation. CPL_EXIT is still sent, and m_procedure is cleared
    // before Close so Close sends no second CPL_EXIT.
    if (m_procedure(nullptr, CPL_INIT, 0, 0) == 0) {
        *why = moduleFile + " refused CPL_INIT";
        m_procedure(nullptr, CPL_EXIT, 0, 0);
        m_procedure = nullptr;
        Close();
        return false;
    }
    LONG count = m_procedure(nullptr, CPL_GETCOUNT, 0, 0);
    // Bounds the inquiry loop. For example, an answer of 65 fails with "claims 65 applets".
    if (count < 0 || count > kMaximumApplets) {
        *why = moduleFile + " claims " + std::to_string(count) + " applets";
        Close();
        return false;
    }
    for (LONG index = 0; index < count; ++index) {
        Applet applet;
        // The answer to CPL_INQUIRE is ignored, so an applet the module does not fill keeps its
        // zeroed CPLINFO.
        m_procedure(nullptr, CPL_INQUIRE, index, reinterpret_cast<LPARAM>(&applet.info));
        applet.name = StringOf(m_module, applet.info.idName);
        applet.description = StringOf(m_module, applet.info.idInfo);
        m_applets.push_back(applet);
    }
    return true;
}

LONG ControlPanel::Open(int index, HWND owner) {
    if (m_procedure == nullptr)
        return -1;
    // The applet's lData goes back with CPL_DBLCLK. An index out of range still reaches the
    // module, with 0 as data; with two applets, Open(5) sends CPL_DBLCLK, 5, 0.
    LPARAM data = index >= 0 && static_cast<size_t>(index) < m_applets.size()
                      ? m_applets[static_cast<size_t>(index)].info.lData
                      : 0;
    return m_procedure(owner, CPL_DBLCLK, index, data);
}

LONG ControlPanel::Call(UINT message, LPARAM parameter1, LPARAM parameter2) {
    return m_procedure != nullptr ? m_procedure(nullptr, message, parameter1, parameter2) : -1;
}

void ControlPanel::Close() {
    if (m_procedure != nullptr) {
        for (size_t index = 0; index < m_applets.size(); ++index)
            m_procedure(nullptr, CPL_STOP, static_cast<LPARAM>(index), m_applets[index].info.lData);
        m_procedure(nullptr, CPL_EXIT, 0, 0);
    }
    m_procedure = nullptr;
    m_applets.clear();
    // The module is freed only after its procedure has been told to exit, since m_procedure points
    // into it.
    if (m_module != nullptr)
        FreeLibrary(m_module);
    m_module = nullptr;
}

} // namespace vsp::ui
