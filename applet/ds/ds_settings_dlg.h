#pragma once
// CDSSettingsDlg, "DS Settings" (template 1066): a device server's described settings in the
// settings tabs (a page per group and "All"), with the configuration scripts ("*.ds": section
// "main" of an INI file) saved and loaded, and the login password changed. The values live in
// the settings object; the dialog only shows and edits them. User-interface thread.

#include "applet/common/dialog_anchors.h"
#include "applet/common/settings_grid.h"
#include "applet/ds/ds_config.h"
#include "platform/ui/afxwin.h"

class CDSSettingsDlg : public CDialog {
    DECLARE_DYNAMIC(CDSSettingsDlg)
public:
    CDSSettingsDlg(CDSConfig* settings, CWnd* parent);

    CConfigTabCtrl& Tabs() { return m_tabs; }

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnPaint() override;
    void OnGetMinMaxInfo(MINMAXINFO* info) override;
    BOOL OnHelpInfo(HELPINFO* help) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void SaveScript();
    void LoadScript();
    void ChangePassword();
    // A script file chosen by the person; FALSE when they cancelled.
    BOOL ChooseScript(BOOL save, CString* path);

    CDialogAnchors m_anchors;
    CString m_scriptPath;
    CConfigTabCtrl m_tabs;
    CDSConfig* m_settings;
};
