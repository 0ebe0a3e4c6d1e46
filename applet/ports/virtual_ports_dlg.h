#pragma once
// CVirtualPortsDlg, the VAR Ezivoro (template 1002): the resizable list of the installed virtual
// serial ports, with Add, Remove and Edit. The device work is the port list's; Edit opens the
// port's property sheet. User-interface thread only.

#include "applet/common/dialog_anchors.h"
#include "applet/common/shared_memory.h"
#include "applet/ports/port_list.h"
#include "platform/ui/afxwin.h"

#include <memory>

class CVirtualPortsDlg : public CDialog {
    DECLARE_DYNAMIC(CVirtualPortsDlg)
public:
    // The launcher's block gets the dialog's window handle (so that a second start can bring
    // this one forward); none for a dialog shown otherwise.
    explicit CVirtualPortsDlg(CWnd* parent = nullptr, CSharedMemory* instanceBlock = nullptr);

    void OnAdd();
    void OnRemove();
    void OnEdit();
    void Refresh();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnPaint() override;
    BOOL OnHelpInfo(HELPINFO* help) override;

private:
    PortNode* SelectedNode();
    // Windows NT 4.0 and 98/Me tell the dialog of nothing; the others announce device changes.
    static BOOL RefreshesAtOnce();

    std::unique_ptr<CVspPortList> m_ports;
    CListCtrl m_list;
    CDialogAnchors m_anchors;
    CSharedMemory* m_instanceBlock;
};
