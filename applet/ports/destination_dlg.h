#pragma once
// CDSDestinationDlg (template 1062): the child dialog that edits one destination address of a
// virtual port: the device server's IP address, or its MAC address with MAC-to-IP mapping, and
// the data port. It lives on page 1 of the port's property sheet and in the destination entry
// dialog; its owner runs its exchange as a separate step. User-interface thread only.

#include "applet/common/dotted_edit.h"
#include "applet/ports/port_config.h"
#include "platform/ui/afxwin.h"

// What a device-server chooser gives back for a destination.
struct DeviceServerChoice {
    DWORD ip = 0; // first octet most significant
    BYTE mac[6] = {};
    int dataPort = 1001;
    BOOL mapByMac = FALSE; // on the local segment with an address it did not get by hand
};
// The device-server manager's chooser, when the library has one; FALSE when nothing was chosen.
using DeviceServerSelector = BOOL (*)(CWnd* parent, DeviceServerChoice* choice);
void SetDeviceServerSelector(DeviceServerSelector selector);

class CDSDestinationDlg : public CDialog {
    DECLARE_DYNAMIC(CDSDestinationDlg)
public:
    explicit CDSDestinationDlg(CWnd* parent = nullptr);

    // The owner sets both before it creates the dialog over a frame of its own.
    DestinationAddress* m_address = nullptr;
    BOOL m_readOnly = FALSE;

    BOOL CreateOverFrame(CWnd* owner, UINT frameId);
    void EnableControls(BOOL enable);
    void DoDataExchange(CDataExchange* exchange) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnSetFocus(CWnd* previous) override;

private:
    void ApplyMappingRule();
    void CopyLabel(int sourceId);
    void SelectDeviceServer();

    CDottedEdit m_mac{6};
};
