#pragma once
// The pages of the exchange dialog: child dialogs laid over its page area, each with the text
// item 1096 (a link-text control). A page is made by its class (CreatePageOfClass), filled with
// SetData and checked with Validate (its data exchange) when the user answers OK or Retry.
//
// Pages live on the user-interface thread; the worker names them only by class.

#include "applet/common/link_text.h"
#include "platform/ui/afxwin.h"

#include <memory>

class CDSExchangePageDlg : public CDialog {
    DECLARE_DYNAMIC(CDSExchangePageDlg)
public:
    explicit CDSExchangePageDlg(UINT templateId) : CDialog(templateId), m_templateId(templateId) {}

    // Creates the page as a child of `parent` over its page area and shows it.
    virtual BOOL CreatePage(CWnd* parent);
    virtual void SetData(void* data) {}
    // The page's values back into its data; FALSE keeps the question open.
    virtual BOOL Validate() { return UpdateData(TRUE); }

    void SetText(LPCSTR text);
    CString GetText() const;
    UINT GetTemplateId() const { return m_templateId; }

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    // The dialog's buttons (and Escape, Enter, a given-up question's Cancel) belong to the
    // dialog; the page's own controls stay here.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    UINT m_templateId = 0;
    CLinkStatic m_text;
};

class CDSSimplePageDlg : public CDSExchangePageDlg {
    DECLARE_DYNAMIC(CDSSimplePageDlg)
public:
    CDSSimplePageDlg() : CDSExchangePageDlg(1074) {}
};

class CDSProgressPageDlg : public CDSExchangePageDlg {
    DECLARE_DYNAMIC(CDSProgressPageDlg)
public:
    CDSProgressPageDlg() : CDSExchangePageDlg(1073) {}
    // Range 0 to 100, position 0.
    void SetData(void* data) override;
    void SetPosition(int percent);
    int GetPosition();
};

// Data: the session password (CString*), shown masked and written back on validation.
class CDSPasswordPageDlg : public CDSExchangePageDlg {
    DECLARE_DYNAMIC(CDSPasswordPageDlg)
public:
    CDSPasswordPageDlg() : CDSExchangePageDlg(1075) {}
    void SetData(void* data) override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;

private:
    CString* m_password = nullptr;
};

// Data: the device server's version text (LPCSTR).
class CDSWrongFirmwareVerDlg : public CDSExchangePageDlg {
    DECLARE_DYNAMIC(CDSWrongFirmwareVerDlg)
public:
    CDSWrongFirmwareVerDlg() : CDSExchangePageDlg(1076) {}
    void SetData(void* data) override;
};

// Data: the detail (LPCSTR) that a click on the text's link shows in a message box.
class CDSErrorDlg : public CDSExchangePageDlg {
    DECLARE_DYNAMIC(CDSErrorDlg)
public:
    CDSErrorDlg() : CDSExchangePageDlg(1078) {}
    void SetData(void* data) override;
    const CString& GetDetail() const { return m_detail; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CString m_detail;
};

// Data: the firmware path (CString*); validation needs a path and stores it in LastFirmware.
class CDSBrowseForFirmwareDlg : public CDSExchangePageDlg {
    DECLARE_DYNAMIC(CDSBrowseForFirmwareDlg)
public:
    CDSBrowseForFirmwareDlg() : CDSExchangePageDlg(1077) {}
    void SetData(void* data) override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CString* m_path = nullptr;
};

// Data: the new IP (DWORD*, host order); validation needs a complete unicast address.
class CDSChangeIPDlg : public CDSExchangePageDlg {
    DECLARE_DYNAMIC(CDSChangeIPDlg)
public:
    CDSChangeIPDlg() : CDSExchangePageDlg(1079) {}
    void SetData(void* data) override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;

private:
    DWORD* m_ip = nullptr;
};

// A new page of one of the classes above; null for any other class.
std::unique_ptr<CDSExchangePageDlg> CreatePageOfClass(const CRuntimeClass* pageClass);
