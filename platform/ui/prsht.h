#pragma once
// Property sheets: a dialog holding pages (child dialogs made from templates) behind a tab
// control, with OK, Cancel, Apply and Help buttons. The platform's records, flags, messages and
// notifications; the behaviour lives in property_sheet.cpp.
//
// A page is made a handle by CreatePropertySheetPage, which copies its record; the sheet
// passes that copy to the page's callback and, as lParam of WM_INITDIALOG, to the page's
// dialog procedure. Pages with PSP_PREMATURE are created with the sheet, the others when they
// first become current. The sheet talks to its pages by WM_NOTIFY (PSHNOTIFY, the sheet is the
// sender) and reads the answer from the page's result (DWL_MSGRESULT for a dialog procedure):
// - PSN_SETACTIVE when a page becomes current;
// - PSN_KILLACTIVE before it stops being current, before Apply and before OK: nonzero keeps it;
// - PSN_APPLY (lParam TRUE for OK, FALSE for Apply) to every created page in order: a page
//   answering PSNRET_INVALID becomes current and stops the apply, PSNRET_INVALID_NOCHANGEPAGE
//   stops it where it is; after an Apply the current page gets PSN_SETACTIVE again;
// - PSN_QUERYCANCEL to the current page before Cancel (nonzero keeps the sheet), then PSN_RESET
//   to every created page;
// - PSN_HELP when Help is pressed.
// When the sheet is destroyed it destroys its page windows and then releases the pages
// (DestroyPropertySheetPage), so that a page's callback gets PSPCB_RELEASE.
//
// Layout (client pixels of the sheet, with the dialog units of "MS Shell Dlg" 8): the tab
// control (id 0x3020) at 4 units from the left and top edges, as large as the largest page;
// below it, 4 units apart and aligned with its right edge, the buttons OK (1), Cancel (2),
// Apply (0x3021, without PSH_NOAPPLYNOW; disabled until a page reports a change) and Help (9,
// with PSH_HASHELP), each 50 x 14 units. Wizard sheets (PSH_WIZARD) are not modelled:
// PropertySheetA refuses them with -1.

#include "platform/ui/messages.h"
#include "platform/ui/resources.h"
#include "platform/ui/user_types.h"

struct PropertySheetPage;
using HPROPSHEETPAGE = PropertySheetPage*;

struct PROPSHEETPAGEA;
using LPFNPSPCALLBACKA = UINT (*)(HWND window, UINT message, PROPSHEETPAGEA* page);
using PFNPROPSHEETCALLBACK = int (*)(HWND sheet, UINT message, LPARAM lParam);

struct PROPSHEETPAGEA {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    union {
        LPCSTR pszTemplate;
        const vsp::ui::DialogTemplate* pResource; // with PSP_DLGINDIRECT
    };
    union {
        HICON hIcon;
        LPCSTR pszIcon;
    };
    LPCSTR pszTitle; // with PSP_USETITLE: a text or MAKEINTRESOURCE of a string of hInstance
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKA pfnCallback;
    UINT* pcRefParent;
    LPCSTR pszHeaderTitle;
    LPCSTR pszHeaderSubTitle;
};
using LPPROPSHEETPAGEA = PROPSHEETPAGEA*;
using LPCPROPSHEETPAGEA = const PROPSHEETPAGEA*;
using PROPSHEETPAGE = PROPSHEETPAGEA;
using LPPROPSHEETPAGE = PROPSHEETPAGEA*;
using LPCPROPSHEETPAGE = const PROPSHEETPAGEA*;

struct PROPSHEETHEADERA {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    union {
        HICON hIcon;
        LPCSTR pszIcon;
    };
    LPCSTR pszCaption; // a text or MAKEINTRESOURCE of a string of hInstance
    UINT nPages;
    union {
        UINT nStartPage;
        LPCSTR pStartPage; // with PSH_USEPSTARTPAGE: the title of the first page
    };
    union {
        LPCPROPSHEETPAGEA ppsp; // with PSH_PROPSHEETPAGE: records, each dwSize bytes long
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
    union {
        HBITMAP hbmWatermark;
        LPCSTR pszbmWatermark;
    };
    HANDLE hplWatermark;
    union {
        HBITMAP hbmHeader;
        LPCSTR pszbmHeader;
    };
};
using LPPROPSHEETHEADERA = PROPSHEETHEADERA*;
using LPCPROPSHEETHEADERA = const PROPSHEETHEADERA*;
using PROPSHEETHEADER = PROPSHEETHEADERA;

constexpr DWORD PSP_DEFAULT = 0x00000000;
constexpr DWORD PSP_DLGINDIRECT = 0x00000001;
constexpr DWORD PSP_USEHICON = 0x00000002;
constexpr DWORD PSP_USEICONID = 0x00000004;
constexpr DWORD PSP_USETITLE = 0x00000008;
constexpr DWORD PSP_RTLREADING = 0x00000010;
constexpr DWORD PSP_HASHELP = 0x00000020;
constexpr DWORD PSP_USEREFPARENT = 0x00000040;
constexpr DWORD PSP_USECALLBACK = 0x00000080;
constexpr DWORD PSP_PREMATURE = 0x00000400;
constexpr DWORD PSP_HIDEHEADER = 0x00000800;
constexpr DWORD PSP_USEHEADERTITLE = 0x00001000;
constexpr DWORD PSP_USEHEADERSUBTITLE = 0x00002000;

constexpr UINT PSPCB_ADDREF = 0;
constexpr UINT PSPCB_RELEASE = 1;
constexpr UINT PSPCB_CREATE = 2;

constexpr DWORD PSH_DEFAULT = 0x00000000;
constexpr DWORD PSH_PROPTITLE = 0x00000001;
constexpr DWORD PSH_USEHICON = 0x00000002;
constexpr DWORD PSH_USEICONID = 0x00000004;
constexpr DWORD PSH_PROPSHEETPAGE = 0x00000008;
constexpr DWORD PSH_WIZARDHASFINISH = 0x00000010;
constexpr DWORD PSH_WIZARD = 0x00000020;
constexpr DWORD PSH_USEPSTARTPAGE = 0x00000040;
constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
constexpr DWORD PSH_USECALLBACK = 0x00000100;
constexpr DWORD PSH_HASHELP = 0x00000200;
constexpr DWORD PSH_MODELESS = 0x00000400;
constexpr DWORD PSH_RTLREADING = 0x00000800;

// The sheet's callback: PSCB_PRECREATE with the sheet's template (a vsp::ui::DialogTemplate
// that may be changed) before the window exists, PSCB_INITIALIZED once the pages are in place.
constexpr UINT PSCB_INITIALIZED = 1;
constexpr UINT PSCB_PRECREATE = 2;

constexpr UINT PSN_FIRST = static_cast<UINT>(-200);
constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
constexpr UINT PSN_APPLY = PSN_FIRST - 2;
constexpr UINT PSN_RESET = PSN_FIRST - 3;
constexpr UINT PSN_HELP = PSN_FIRST - 5;
constexpr UINT PSN_WIZBACK = PSN_FIRST - 6;
constexpr UINT PSN_WIZNEXT = PSN_FIRST - 7;
constexpr UINT PSN_WIZFINISH = PSN_FIRST - 8;
constexpr UINT PSN_QUERYCANCEL = PSN_FIRST - 9;

constexpr LRESULT PSNRET_NOERROR = 0;
constexpr LRESULT PSNRET_INVALID = 1;
constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;

struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};
using LPPSHNOTIFY = PSHNOTIFY*;

constexpr UINT PSM_SETCURSEL = WM_USER + 101;      // (index, page handle or 0)
constexpr UINT PSM_REMOVEPAGE = WM_USER + 102;     // (index, page handle or 0)
constexpr UINT PSM_ADDPAGE = WM_USER + 103;        // (0, page handle)
constexpr UINT PSM_CHANGED = WM_USER + 104;        // (page window, 0)
constexpr UINT PSM_RESTARTWINDOWS = WM_USER + 105;
constexpr UINT PSM_REBOOTSYSTEM = WM_USER + 106;
constexpr UINT PSM_CANCELTOCLOSE = WM_USER + 107;
constexpr UINT PSM_QUERYSIBLINGS = WM_USER + 108;  // passed to each created page
constexpr UINT PSM_UNCHANGED = WM_USER + 109;      // (page window, 0)
constexpr UINT PSM_APPLY = WM_USER + 110;
constexpr UINT PSM_SETTITLEA = WM_USER + 111;      // (PSH_PROPTITLE or 0, text)
constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;    // (PSBTN_*, 0)
constexpr UINT PSM_SETCURSELID = WM_USER + 114;    // (0, template id)
constexpr UINT PSM_GETTABCONTROL = WM_USER + 116;
constexpr UINT PSM_ISDIALOGMESSAGE = WM_USER + 117; // (0, MSG*)
constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118; // null once the sheet has ended

constexpr int PSBTN_BACK = 0;
constexpr int PSBTN_NEXT = 1;
constexpr int PSBTN_FINISH = 2;
constexpr int PSBTN_OK = 3;
constexpr int PSBTN_APPLYNOW = 4;
constexpr int PSBTN_CANCEL = 5;
constexpr int PSBTN_HELP = 6;

constexpr int ID_PSRESTARTWINDOWS = 0x2;
constexpr int ID_PSREBOOTSYSTEM = ID_PSRESTARTWINDOWS | 0x1;

// The sheet's own controls.
constexpr int ID_APPLY_NOW = 0x3021;
constexpr int AFX_IDC_TAB_CONTROL = 0x3020;

HPROPSHEETPAGE CreatePropertySheetPageA(LPCPROPSHEETPAGEA page);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Modal: 1 when the sheet ended with OK or an Apply succeeded before it was cancelled (or
// ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM when a page asked for it), 0 when nothing was
// applied, -1 when it could not be shown. With PSH_MODELESS: the sheet's window, which stays
// after OK or Cancel until its owner destroys it (PSM_GETCURRENTPAGEHWND answers null then).
INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header);

inline HPROPSHEETPAGE CreatePropertySheetPage(LPCPROPSHEETPAGEA page) {
    return CreatePropertySheetPageA(page);
}
inline INT_PTR PropertySheet(LPCPROPSHEETHEADERA header) {
    return PropertySheetA(header);
}

namespace vsp::ui {

// True for the window of a property sheet.
bool IsPropertySheet(HWND window);

} // namespace vsp::ui
