// Virtual ports from the main window: the port-manager client on the Windows NT kinds.

#include "configurator/helpers.h"
#include "configurator/main_form.h"
#include "configurator/pellax_vsp.h"
#include "configurator/vsp_form.h"
#include "platform/vcl/dialogs.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/registry.h"

#include <memory>

using namespace vsp::vcl;

namespace {

constexpr int kWindowsNT4 = 8;
constexpr int kWindows2000 = 9;
constexpr int kWindowsXP = 16;

// The port toolkit's setup leaves this entry; without it its port driver is not there.
bool ToolkitInstalled() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kToolkitUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // The size leaves out one byte, so the zeroed array stays terminated. A longer name makes the
    // query fail, which counts as not installed.
    char name[64] = {};
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    LONG result =
        RegQueryValueExA(key, "DisplayName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ && std::string(name) == kToolkitName;
}

} // namespace

// Defined here, where TPellaxVsp is a complete type, so that destroying m_pellaxVsp can delete it.
TfrmVspMain::~TfrmVspMain() = default;

bool TfrmVspMain::StartVirtualPorts() {
    int code = GetWindowsVersionCode();
    // Any code other than these three hides the virtual-port button and removes the column, and
    // the start goes on without a port client.
    if (code != kWindowsNT4 && code != kWindows2000 && code != kWindowsXP) {
        xbtnVsp->SetVisible(false);
        lvEquips->DeleteColumn(kVspColumn);
        return true;
    }
    m_pellaxVsp = std::make_unique<TPellaxVsp>();
    // On failure the client is dropped before the message, the application is told to end, and
    // false tells the caller that the start has ended.
    if (!ToolkitInstalled() || !m_pellaxVsp->Connect()) {
        m_pellaxVsp.reset();
        ShowMsg("A aplicação não conseguiu iniciar um driver corretamente.\rA reinstação pode "
                "resolver o problema.",
                0);
        Application->Terminate();
        return false;
    }
    return true;
}

void TfrmVspMain::StopVirtualPorts() {
    m_pellaxVsp.reset();
}

std::string TfrmVspMain::FindVspByIp(const std::string& ip) {
    return m_pellaxVsp ? m_pellaxVsp->FindVspByIp(ip) : std::string();
}

// Runs one action on the client. It returns false when there is no client, or after a
// std::exception, which also ends the application; otherwise it returns true.
bool TfrmVspMain::RunVspCommand(const std::function<void(TPellaxVsp&)>& run) {
    if (!m_pellaxVsp)
        return false;
    try {
        run(*m_pellaxVsp);
        return true;
    } catch (const std::exception& error) {
        // The person is told the program ends; what the library said goes to the debugger's
        // output for whoever looks into the problem.
        OutputDebugStringA(
            (std::string("pellport: the port-manager library: ") + error.what()).c_str());
        MessageDlg("Não foi possível executar o comando\rA aplicação será finalizada para corrigir "
                   "o problema !",
                   TMsgDlgType::mtWarning, mbOK);
        Application->Terminate();
        return false;
    }
}

void TfrmVspMain::xbtnVspClick(TObject*) {
    Command(xbtnVsp, true, [this] {
        if (frmVsp == nullptr)
            frmVsp = Create<TfrmVsp>(Application);
        frmVsp->ShowModal();
        // When the application is ending, the converter list is not refreshed.
        if (!Application->Terminated())
            xbtnProcurarClick(xbtnProcurar);
    });
}
