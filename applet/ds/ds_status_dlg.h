#pragma once
// CDSStatusDlg, "DS Status" (template 1088): a device server's routing status in a property
// grid: its buffers, its network connection and its serial port, as the reply to "U" and the
// status reply tell them. Refresh runs the routing-status job again on the same exchange.
// User-interface thread.

#include "applet/common/dialog_anchors.h"
#include "applet/common/property_grid.h"
#include "applet/ds/ds_jobs.h"

class CDSStatusDlg : public CDialog {
    DECLARE_DYNAMIC(CDSStatusDlg)
public:
    CDSStatusDlg(CDSNetworkExchange* exchange, CWnd* parent);

    // Runs the routing-status job on the exchange; TRUE when it ran to its end.
    BOOL RunJob();
    const CRoutingStatusJob& Job() const { return m_job; }
    CPropertyCtrl& Grid() { return m_grid; }

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnGetMinMaxInfo(MINMAXINFO* info) override;
    BOOL OnHelpInfo(HELPINFO* help) override;

private:
    void Fill();
    // Sets a row's value text, in its own colour when one is given.
    void SetValue(int row, const CString& text, COLORREF colour = CLR_INVALID);

    CDialogAnchors m_anchors;
    CRoutingStatusJob m_job;
    CDSNetworkExchange* m_exchange;
    CPropertyCtrl m_grid;
    std::vector<int> m_rows; // the value rows, in the order they were made
};
