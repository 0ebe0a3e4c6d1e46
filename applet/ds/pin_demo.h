#pragma once
// The pin control demo: a device server is picked from the device-server lists (CPinDemoDlg,
// "Pin Control Demo", template 1054), then three of its output lines are driven and four input
// lines read by hand (CIODemoDlg, "I/O Demo", template 1056) through the pin job. Closing the
// demo reboots the device server once. User-interface thread; the pin job runs on the
// exchange's worker.

#include "applet/common/config_object.h"
#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/scoutel_dlg.h"

// The outputs PS0, PS1, PS3 (0 LO, 1 HI) are written, then the inputs PG0 to PG3 read; the
// names go out as they are (the exchange has the raw-names flag).
class CPinJob : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override;

    int m_outputs[3] = {0, 0, 0}; // PS0, PS1, PS3
    int m_states[4] = {-1, -1, -1, -1};
};

class CIODemoDlg : public CDialog {
    DECLARE_DYNAMIC(CIODemoDlg)
public:
    CIODemoDlg(CPinJob* job, CDSNetworkExchange* exchange, CWnd* parent);
    ~CIODemoDlg() override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT controlType) override;

private:
    // Reads the radio buttons into the job, runs it and shows the new states.
    void Update();

    CPinJob* m_job;
    CDSNetworkExchange* m_exchange;
    HBRUSH m_highBrush;
    HBRUSH m_lowBrush;
};

class CPinDemoDlg : public CScoutelDlg {
    DECLARE_DYNAMIC(CPinDemoDlg)
public:
    explicit CPinDemoDlg(CWnd* parent = nullptr);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LPCSTR PlacementValueName() const override { return "PinDemoDlg"; }
    void SetupCaption() override;

private:
    void OnPinControl();
};
