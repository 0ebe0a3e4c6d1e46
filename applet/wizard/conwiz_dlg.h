#pragma once
// CConWizardDlg: the connection wizard applet. It owns the wizard's model, reads it from
// "default.wiz" and the "don't show" flags from the registry when it is built, and writes both
// back when it is destroyed (after Finish and Cancel alike). Leaving the review programs the
// link: the device servers (over the network, over a serial cable or into a configuration
// script), then the virtual port.
//
// User-interface thread; the device-server exchanges run their jobs on their own workers under
// their modal dialog.

#include "applet/common/shared_memory.h"
#include "applet/common/wizard.h"
#include "applet/wizard/conwiz_config.h"
#include "applet/wizard/conwiz_steps.h"

constexpr UINT IDD_CONWIZARD = 1024;

// HKLM\Software\OMBREL\ConWizard: the "don't show this screen" flags.
struct ConWizardFlags {
    int gatewayEmpty[2] = {0, 0};
    int gatewayEmptyBothLocal = 0;
    int serialEmpty[2] = {0, 0};
};

class CConWizardDlg : public CWizardDlg {
    DECLARE_DYNAMIC(CConWizardDlg)
public:
    explicit CConWizardDlg(CWnd* parent);
    ~CConWizardDlg() override;

    // Programs the link as the model says; FALSE keeps the wizard on the review, after a
    // message naming what was programmed already.
    BOOL ApplyLink();
    BOOL ProgramDeviceServer(int index);
    BOOL ApplyVsp();

    // Makes an existing port the link's port: its settings are loaded and kept, and it is opened
    // through its configuration door so that no application takes it meanwhile (message 414
    // when one holds it). FALSE keeps the previous choice.
    BOOL SelectExistingPort(const PortNode& node);

    CConWizConfig& GetModel() { return m_model; }
    CVspPortList& GetPortList() { return m_portList; }
    ConWizardFlags& GetFlags() { return m_flags; }
    // The launcher's block: its first data word receives the dialog's window.
    void SetSharedMemory(CSharedMemory* block) { m_block = block; }

    // Back on the final screen restarts the wizard with the answers it has.
    BOOL OnBack() override;

    // The steps, for the steps that choose their successors.
    struct Steps {
        explicit Steps(CConWizardDlg* wizard);
        CCwWelcomeDlg welcome;
        CCwKindDlg kind;
        CCwPortDlg port;
        CCwSpecifyDlg specifyPortLink; // end 1 of a port link
        CCwSpecifyDlg specify1;
        CCwSpecifyDlg specify2;
        CCwAccessDlg access;
        CCwScriptDlg script;
        CCwInaccessibleDlg inaccessible;
        CCwWhoDlg whoPort;
        CCwWhoDlg whoApplication;
        CCwWhoDlg whoServers;
        CConWizEmptyDlg bothLocal;
        CConWizEmptyDlg noGateway1;
        CConWizEmptyDlg noGateway2;
        CConWizEmptyDlg noSerial1;
        CConWizEmptyDlg noSerial2;
        CCwGatewayDlg gateway;
        CCwGatewayDlg gateway1;
        CCwGatewayDlg gateway2;
        CCwSerialDlg serial1;
        CCwSerialDlg serial2;
        CCwProtocolDlg protocolPort;
        CCwProtocolDlg protocolApplication;
        CCwProtocolDlg protocolServers;
        CCwOnFlyDlg onFly;
        CCwControlLinesDlg controlLines;
        CCwReviewDlg review;
        CCwFinalDlg final;

        CConWizEmptyDlg& NoGateway(int end) { return end == 0 ? noGateway1 : noGateway2; }
        CConWizEmptyDlg& NoSerial(int end) { return end == 0 ? noSerial1 : noSerial2; }
        CCwSerialDlg& Serial(int end) { return end == 0 ? serial1 : serial2; }
        CCwGatewayDlg& ServerGateway(int end) { return end == 0 ? gateway1 : gateway2; }
    };
    Steps& GetSteps() { return *m_steps; }

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ExchangeFlags(BOOL store);
    // "Device Server #1 (127.0.0.5)" and the like, for the message of a link left half-done.
    CString DescribeProgrammed(int index);

    CConWizConfig m_model;
    CVspPortList m_portList;
    ConWizardFlags m_flags;
    std::unique_ptr<Steps> m_steps;
    CSharedMemory* m_block = nullptr;
    HBITMAP m_picture = nullptr; // the branding's wizard image, owned
};

// Runs the wizard modally without a parent (the connection wizard applet).
void RunConnectionWizard(CSharedMemory* block);
