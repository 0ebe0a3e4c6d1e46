#pragma once
// CPropertyPage and CPropertySheet over the platform's property sheets (prsht.h).
//
// A page is a dialog of the resource module (AfxGetResourceHandle) whose m_psp the sheet turns
// into a page handle; the page object is attached to its window when the sheet creates it, and
// detached (PostNcDestroy) when the sheet destroys it. The page's notifications become its
// virtual operations:
// - PSN_SETACTIVE: OnSetActive (the first time nothing, later UpdateData(FALSE));
// - PSN_KILLACTIVE: OnKillActive (UpdateData(TRUE); FALSE keeps the page current);
// - PSN_APPLY: OnApply (OnOK, TRUE; FALSE keeps the sheet open on the page);
// - PSN_RESET: OnReset (OnCancel); PSN_QUERYCANCEL: OnQueryCancel (TRUE lets it cancel).
// A page reports a change with SetModified, which enables the sheet's Apply button.
//
// A sheet shows its pages modally (DoModal: IDOK when it ended with OK, otherwise IDCANCEL) or
// modelessly (Create). Its object is attached to the sheet's window; pages may be added and
// removed before or while it is shown. Keys of the pages (Tab, Enter, Escape, Ctrl+Tab) go
// through the sheet's dialog manager.

#include "platform/ui/mfc_common_controls.h"
#include "platform/ui/mfc_dialog.h"
#include "platform/ui/prsht.h"

#include <vector>

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    CPropertyPage();
    explicit CPropertyPage(UINT templateId, UINT captionId = 0, DWORD size = sizeof(PROPSHEETPAGEA));
    explicit CPropertyPage(LPCSTR templateName, UINT captionId = 0, DWORD size = sizeof(PROPSHEETPAGEA));
    void Construct(UINT templateId, UINT captionId = 0);
    void Construct(LPCSTR templateName, UINT captionId = 0);

    // A page is not a dialog of its own.
    INT_PTR DoModal() override { return -1; }

    void SetModified(BOOL changed = TRUE);
    void CancelToClose();
    LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnReset();
    virtual BOOL OnQueryCancel();
    void OnOK() override;
    void OnCancel() override;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The sheet's dialog manager handles the keys of pages.
    BOOL PreTranslateMessage(MSG* message) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    PROPSHEETPAGEA m_psp{};

protected:
    CString m_strCaption;
    BOOL m_bFirstSetActive = TRUE;

private:
    static UINT PageCallback(HWND window, UINT message, PROPSHEETPAGEA* page);
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    CPropertySheet();
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    void Construct(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
    void Construct(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);

    virtual INT_PTR DoModal();
    // A modeless sheet; style and exStyle (-1: the sheet's own) are added to its window's.
    virtual BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);

    void AddPage(CPropertyPage* page);
    void RemovePage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    // style PSH_PROPTITLE puts "Properties for " before the title.
    void SetTitle(LPCSTR title, UINT style = 0);
    CTabCtrl* GetTabControl() const;
    void PressButton(int button);
    // Ends the sheet as its OK (IDOK) or Cancel button would.
    void EndDialog(int result);

    // Called when the sheet's window and pages are in place; the base does the sheet's own
    // initialisation (Default) and answers its result.
    virtual BOOL OnInitDialog();

    BOOL PreTranslateMessage(MSG* message) override;
    BOOL ContinueModal() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    PROPSHEETHEADERA m_psh{};

protected:
    // Fills m_psh with handles of the pages and creates the (modeless) window; null on failure.
    HWND CreateSheetWindow(HWND parent);

    std::vector<CPropertyPage*> m_pages;
    CString m_strCaption;
    CWnd* m_pParentWnd = nullptr;
    std::vector<HPROPSHEETPAGE> m_handles;
    bool m_modeless = false;
    // The tab control as GetTabControl hands it out (a wrapper, not attached).
    mutable CTabCtrl m_tabControl;
};
