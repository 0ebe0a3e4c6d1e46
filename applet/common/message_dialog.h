#pragma once
// The applets' message dialog (template 1112), in place of the system message box: an icon,
// the message in a link-text control, one to three buttons chosen like a message box's, and
// with type bit MSG_DONTSHOWAGAIN a "Don't show this message again" check box whose state is
// returned with the button (plus MSG_DONTSHOWAGAIN when ticked).

#include "applet/common/link_text.h"
#include "platform/ui/afxwin.h"

constexpr DWORD MSG_DONTSHOWAGAIN = 0x10000000;

class CMessageDlg : public CDialog {
    DECLARE_DYNAMIC(CMessageDlg)
public:
    CMessageDlg();

    CString m_text;
    // MB_ buttons in bits 0-3, MB_ icon in bits 4-7, MSG_DONTSHOWAGAIN.
    DWORD m_type = 0;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* exchange) override;
    CLinkStatic& GetText() { return m_link; }

private:
    int WithCheckState(int id) const;

    CLinkStatic m_link;
};

// A modal message dialog; the id of the button that closed it (with MSG_DONTSHOWAGAIN added
// when the type offered the check box and it was ticked).
int ShowMessage(LPCSTR text, UINT type);
int ShowMessageId(UINT stringId, UINT type);
