/*
 * Builds the wizard's steps, wires their fixed order, starts the dialog on the welcome step with
 * its title and picture, and handles two special cases: Back on the final screen and device
 * changes while the port step shows. RunConnectionWizard is the entry point. It registers the
 * wizard's resources before the dialog is built and hands over the launcher's shared block before
 * DoModal, because OnInitDialog writes the dialog's window into that block.
 */
#include "applet/wizard/conwiz_dlg.h"

#include "applet/common/product_settings.h"
#include "applet/wizard/conwiz_ids.h"
#include "applet/wizard/wizard_strings.h"
#include "platform/ui/device_notification.h"

// The two specify steps share one template and differ only in the end index they edit (0 or 1).
// Each "don't show" screen gets the address of its own flag in the wizard's ConWizardFlags, so
// those pointers are valid only while the wizard object lives.
CConWizardDlg::Steps::Steps(CConWizardDlg* wizard)
    : welcome(wizard), kind(wizard), port(wizard),
      specifyPortLink(IDD_CW_SPECIFY_PORT_LINK, wizard, 0), specify1(IDD_CW_SPECIFY, wizard, 0),
      specify2(IDD_CW_SPECIFY, wizard, 1), access(wizard), script(wizard), inaccessible(wizard),
      whoPort(IDD_CW_WHO_PORT, wizard), whoApplication(IDD_CW_WHO_APPLICATION, wizard),
      whoServers(IDD_CW_WHO_SERVERS, wizard),
      bothLocal(IDD_CW_BOTH_LOCAL, wizard, &wizard->GetFlags().gatewayEmptyBothLocal),
      noGateway1(IDD_CW_NO_GATEWAY, wizard, &wizard->GetFlags().gatewayEmpty[0], 0),
      noGateway2(IDD_CW_NO_GATEWAY, wizard, &wizard->GetFlags().gatewayEmpty[1], 1),
      noSerial1(IDD_CW_NO_SERIAL, wizard, &wizard->GetFlags().serialEmpty[0], 0),
      noSerial2(IDD_CW_NO_SERIAL, wizard, &wizard->GetFlags().serialEmpty[1], 1),
      gateway(IDD_CW_GATEWAY, wizard, 0), gateway1(IDD_CW_GATEWAY_END1, wizard, 0),
      gateway2(IDD_CW_GATEWAY_END2, wizard, 1), serial1(wizard, 0), serial2(wizard, 1),
      protocolPort(IDD_CW_PROTOCOL_PORT, wizard),
      protocolApplication(IDD_CW_PROTOCOL_APPLICATION, wizard),
      protocolServers(IDD_CW_PROTOCOL_SERVERS, wizard), onFly(wizard), controlLines(wizard),
      review(wizard), final(wizard) {
    // The fixed successors; the other steps choose theirs as they are left.
    welcome.SetNextStep(&kind);
    // A remote job always reaches the review: through the script step, or straight from the step
    // for a device server that cannot be reached.
    access.SetNextStep(&script);
    script.SetNextStep(&review);
    inaccessible.SetNextStep(&review);
    port.SetNextStep(&specifyPortLink);
    specifyPortLink.SetNextStep(&whoPort);
    specify2.SetNextStep(&whoServers);
    bothLocal.SetNextStep(&protocolServers);
    onFly.SetNextStep(&review);
    // After the control lines the wizard goes to the serial settings of end 1, not to a screen
    // chosen at run time.
    controlLines.SetNextStep(&serial1);
    review.SetNextStep(&final);
}

BOOL CConWizardDlg::OnInitDialog() {
    CWizardDlg::OnInitDialog();
    SetWindowText(MakeVersionTitle(IDS_WIZ_TITLE));
    if (m_picture != nullptr)
        SendDlgItemMessage(IDC_CW_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                           reinterpret_cast<LPARAM>(m_picture));
    // The window handle is narrowed to a DWORD to fit the block's first data word. Nothing is
    // written when there is no block or the block has no data.
    if (m_block != nullptr && m_block->GetData() != nullptr)
        m_block->GetData()[0] = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(m_hWnd));
    ShowStep(&m_steps->welcome, TRUE);
    return TRUE;
}

BOOL CConWizardDlg::OnBack() {
    // Clearing the history means Back from the welcome step cannot return to screens after the
    // finished link. The model keeps its answers, so the restarted wizard shows them.
    if (GetCurrentStep() == &m_steps->final) {
        ClearHistory();
        ShowStep(&m_steps->welcome, TRUE);
        return TRUE;
    }
    return CWizardDlg::OnBack();
}

LRESULT CConWizardDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Every WM_DEVICECHANGE is answered with TRUE and never reaches the base class. The port list
    // is rebuilt only for a change of the device tree while the port step is current.
    if (message == WM_DEVICECHANGE) {
        if (wParam == DBT_DEVNODES_CHANGED && GetCurrentStep() == &m_steps->port)
            m_steps->port.RefreshPorts();
        return TRUE;
    }
    return CWizardDlg::WindowProc(message, wParam, lParam);
}

void RunConnectionWizard(CSharedMemory* block) {
    EnsureWizardResources();
    CConWizardDlg wizard(nullptr);
    wizard.SetSharedMemory(block);
    wizard.DoModal();
}
