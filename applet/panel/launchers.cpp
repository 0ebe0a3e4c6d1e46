/*
 * Each applet counts as running while its launcher's local CSharedMemory holds its own block,
 * which stays open for the whole DoModal and is handed to the dialog. The block is released when
 * the launcher returns.
 */
#include "applet/panel/launchers.h"

#include "applet/ds/scoutel_dlg.h"
#include "applet/ds/scoutel_templates.h"
#include "applet/ports/panel_app_state.h"
#include "applet/ports/panel_strings.h"
#include "applet/ports/virtual_ports_dlg.h"
#include "applet/wizard/conwiz_dlg.h"

namespace {

// The window class of standard dialogs, matched against the window stored in a block.
constexpr char kDialogClass[] = "#32770";

// Both checks, then the applet's own block; TRUE when the applet may run.
BOOL MayRun(CSharedMemory* own, LPCSTR ownName, LPCSTR first, UINT firstMessage, LPCSTR second,
            UINT secondMessage) {
    CSharedMemory other;
    if (!CheckAppInstance(&other, first, FALSE, firstMessage))
        return FALSE;
    // One object serves both checks, so it is closed before the second block is opened.
    other.Close();
    if (!CheckAppInstance(&other, second, FALSE, secondMessage))
        return FALSE;
    // The applet's own block is made last, so nothing is created when another applet stops the
    // start.
    return CheckAppInstance(own, ownName, TRUE, 0);
}

} // namespace

BOOL CheckAppInstance(CSharedMemory* memory, LPCSTR name, BOOL create, UINT messageId) {
    // If creating the block succeeds, no other copy exists.
    if (create && memory->Create(name, sizeof(DWORD)))
        return TRUE;
    // If no running dialog is found, create mode still fails (the block exists) and check mode
    // goes on. A found window returns FALSE in both modes.
    const BOOL result = create ? FALSE : TRUE;
    CSharedMemory running;
    if (!running.Open(name) || running.GetDataSize() < sizeof(DWORD))
        return result;
    // Only a live dialog window found in the block is used.
    HWND window = running.GetOwnerWindow(kDialogClass);
    if (window == nullptr)
        return result;
    ::ShowWindow(window, SW_SHOW);
    ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
    if (!create)
        ::MessageBoxA(window, PanelString(messageId), "mirelci32", MB_ICONINFORMATION);
    return FALSE;
}

void LaunchPortManager() {
    CSharedMemory own;
    if (!MayRun(&own, kPortManagerBlock, kConnectionWizardBlock, IDS_WIZARD_AND_PORTS,
                kScoutelBlock, IDS_SCOUTEL_AND_PORTS))
        return;
    CVirtualPortsDlg dialog(nullptr, &own);
    dialog.DoModal();
}

void LaunchScoutel() {
    CSharedMemory own;
    if (!MayRun(&own, kScoutelBlock, kConnectionWizardBlock, IDS_WIZARD_AND_SCOUTEL,
                kPortManagerBlock, IDS_SCOUTEL_AND_PORTS))
        return;
    CScoutelDlg dialog(IDD_SCOUTEL, nullptr);
    dialog.SetSharedMemory(&own);
    dialog.DoModal();
}

void LaunchConnectionWizard() {
    // Sockets are checked before any block is created, so a refused wizard leaves no block behind.
    if (!AreSocketsAvailable()) {
        AfxMessageBox(IDS_NO_SOCKETS, MB_OK);
        return;
    }
    CSharedMemory own;
    if (!MayRun(&own, kConnectionWizardBlock, kScoutelBlock, IDS_WIZARD_AND_SCOUTEL,
                kPortManagerBlock, IDS_WIZARD_AND_PORTS))
        return;
    RunConnectionWizard(&own);
}
