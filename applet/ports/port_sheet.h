#pragma once
// The settings of one virtual port on two property pages, "General properties" and "Outbound
// packets", held together by CPortConfigSheet: it binds both pages to one CPortConfig and an
// optional device-key exchange, keeps the port's configuration door open while the pages are
// shown (which keeps the driver still and other tools out), adds "Load" and "Save" buttons for
// settings files to whatever sheet holds the pages, and checks, stores and makes the driver
// reload on Apply. CPortStatusDlg explains the driver's status code. User-interface thread
// only.

#include "applet/common/subclass.h"
#include "applet/ports/destination_dlg.h"
#include "applet/ports/device_key_exchange.h"
#include "applet/ports/port_config.h"
#include "platform/ui/afxwin.h"

class CPortConfigSheet;

// The port-name list of page 1: the standard COM ports that the port may replace (item data
// 1, the standard port's image), the port's own name, and every free COM name (item data 0, no
// image). It keeps its own copy of the port images.
class CComPortCombo : public CComboBoxEx {
public:
    CComPortCombo() = default;
    ~CComPortCombo() override;
    CComPortCombo(const CComPortCombo&) = delete;
    CComPortCombo& operator=(const CComPortCombo&) = delete;

    BOOL Fill(LPCSTR current, BOOL substituted);

private:
    // Appends an item; the image -1 is none.
    int Append(LPCSTR name, int image, DWORD_PTR data);

    HIMAGELIST m_images = nullptr;
};

class CPortPropPage1 : public CPropertyPage {
    DECLARE_DYNAMIC(CPortPropPage1)
public:
    explicit CPortPropPage1(CPortConfigSheet* sheet);

    BOOL OnApply() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    CDSDestinationDlg& Destination() { return m_destination; }
    // Refills the on-the-fly list for the transport (the sheet's transport rule).
    void FillOnFlyList(BOOL tcp);
    void ApplyRules();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnHelpInfo(HELPINFO* help) override;
    void PostNcDestroy() override;

private:
    void ApplyDestinationModeRule();
    void ApplyRoutingRule(BOOL routingChanged);
    void ApplyDefaultListeningPort();
    int Selection(int id) const;

    CPortConfigSheet* m_sheet;
    CComPortCombo m_nameCombo;
    CDSDestinationDlg m_destination;
};

class CPortPropPage2 : public CPropertyPage {
    DECLARE_DYNAMIC(CPortPropPage2)
public:
    explicit CPortPropPage2(CPortConfigSheet* sheet);

    BOOL OnApply() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void ApplyRules();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnHelpInfo(HELPINFO* help) override;
    void PostNcDestroy() override;

private:
    CPortConfigSheet* m_sheet;
};

class CPortConfigSheet : public CSubclassWnd {
    DECLARE_DYNAMIC(CPortConfigSheet)
public:
    static constexpr DWORD kReadOnly = 1;
    static constexpr DWORD kDeleteSelf = 2;
    static constexpr DWORD kDeleteConfig = 4;
    static constexpr DWORD kSaveOnApply = 8;

    // Opens the port's configuration door; a port that an application holds makes the pages
    // read-only (message 111).
    CPortConfigSheet(CPortConfig* config, CPortDeviceKeyExchange* exchange, DWORD flags);
    ~CPortConfigSheet() override;

    CPortPropPage1& Page1() { return m_page1; }
    CPortPropPage2& Page2() { return m_page2; }
    CPortConfig& Config() { return *m_config; }
    BOOL IsReadOnly() const { return (m_flags & kReadOnly) != 0; }

    void OnPageInitDialog(CPropertyPage* page);
    BOOL OnApply(CPropertyPage* page);
    void OnPagesReleased(CPropertyPage* page);
    void UpdateTransportControls();
    // Both pages: controls to settings (save), or settings to controls and every rule (load).
    BOOL TransferPages(BOOL save);
    void ShowFileButtons(BOOL show);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int PageBit(CPropertyPage* page) const;
    void OnSaveFile();
    void OnLoadFile();

    CPortConfig* m_config;
    CPortDeviceKeyExchange* m_exchange;
    DWORD m_flags;
    HANDLE m_port = INVALID_HANDLE_VALUE;
    int m_initialised = 0;
    int m_applied = 0;
    int m_released = 0;
    HWND m_holder = nullptr;
    CPortPropPage1 m_page1;
    CPortPropPage2 m_page2;
};

class CPortStatusDlg : public CDialog {
    DECLARE_DYNAMIC(CPortStatusDlg)
public:
    CPortStatusDlg(CWnd* parent, DWORD status);
    // The explanation of a status code.
    static CString Explain(DWORD status);

protected:
    BOOL OnInitDialog() override;

private:
    DWORD m_status;
};

// A modal MFC property sheet with the two pages over the settings; TRUE when it ended with OK.
// The exchange, when given, stores on Apply (flag 8).
BOOL RunPortSheet(CWnd* parent, LPCSTR title, CPortConfig* config, CPortDeviceKeyExchange* exchange,
                  BOOL noApply);
// The sheet of a new port ("Properties: new VSP").
BOOL RunNewPortSheet(CWnd* parent, CPortConfig* config, CPortDeviceKeyExchange* exchange);
