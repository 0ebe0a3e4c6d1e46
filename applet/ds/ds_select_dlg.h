#pragma once
// CDSSelectDlg, the device-server selection "Device Servers" (template 1082, Select as the
// default button): the manager's lists, for the connection wizard and the destination dialog.
// Select takes a copy of the chosen entry when it can be reached as the options allow.
// User-interface thread.

#include "applet/ds/scoutel_dlg.h"

// Options.
constexpr DWORD kSelectDefault = 0x1;
constexpr DWORD kSelectAcceptUnreachable = 0x2; // also entries not at their IP or without status
constexpr DWORD kSelectLocalOnly = 0x4;         // the local segment only (the combo disabled)

class CDSSelectDlg : public CScoutelDlg {
    DECLARE_DYNAMIC(CDSSelectDlg)
public:
    explicit CDSSelectDlg(CWnd* parent = nullptr);

    DWORD m_options = kSelectDefault;
    DSListEntry m_selected;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
};
