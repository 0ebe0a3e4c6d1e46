#pragma once
// CScoutelSettingsDlg, "Scoutel Settings" (template 1111): the tuning settings of refresh and
// exchange, edited in place. OK takes the values at once; they are saved with the rest of the
// tuning settings when the library unloads. User-interface thread, while no exchange runs.

#include "platform/ui/afxwin.h"

class CScoutelSettingsDlg : public CDialog {
    DECLARE_DYNAMIC(CScoutelSettingsDlg)
public:
    explicit CScoutelSettingsDlg(CWnd* parent);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
};
