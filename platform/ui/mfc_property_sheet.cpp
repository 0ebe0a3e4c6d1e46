// CPropertyPage and CPropertySheet: page records and their hook, the page notifications, and
// the sheet's modal and modeless runs.

#include "platform/ui/mfc_property_sheet.h"

#include "platform/ui/controls.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/mfc_app.h"
#include "platform/ui/resources.h"

#include <algorithm>

// A page object stores itself in its m_psp together with PageCallback, so when the sheet makes
// each page window the callback arms the creation hook and that window attaches to the page
// object. CreateSheetWindow turns the page list into page handles and always creates the sheet
// modeless. DoModal gets modal behaviour from CWnd::DoModalOver and RunModalLoop, which stop once
// ContinueModal finds no current page. The sheet's notifications reach each page through OnNotify,
// which maps them onto the page's virtual handlers and their answers. m_modalResult, written by
// OnCommand, WindowProc and EndDialog, is what DoModal returns.
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {

// Id 0, or an id that does not load, gives an empty string; longer text is cut to fit the 512-byte
// buffer.
CString LoadResourceString(UINT id) {
    char text[512] = {};
    if (id != 0)
        ::LoadStringA(AfxGetResourceHandle(), id, text, sizeof(text));
    return CString(text);
}

// Only keyboard and mouse messages count, so no other message reaches the sheet's dialog manager
// from PreTranslateMessage.
bool IsInput(const MSG* message) {
    return (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST) ||
           (message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST);
}

} // namespace

// CPropertyPage

CPropertyPage::CPropertyPage() {
    // No template and no caption until Construct is called again with real ones.
    Construct(static_cast<LPCSTR>(nullptr), 0);
}

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId, DWORD size) {
    Construct(templateId, captionId);
    // A size below the structure's is raised to it (0 becomes sizeof(PROPSHEETPAGEA)); a larger
    // one is kept.
    m_psp.dwSize = std::max<DWORD>(size, sizeof(PROPSHEETPAGEA));
}

CPropertyPage::CPropertyPage(LPCSTR templateName, UINT captionId, DWORD size) {
    Construct(templateName, captionId);
    m_psp.dwSize = std::max<DWORD>(size, sizeof(PROPSHEETPAGEA));
}

void CPropertyPage::Construct(UINT templateId, UINT captionId) {
    // Only the numeric form sets the help id, to the template id.
    m_nIDHelp = templateId;
    Construct(MAKEINTRESOURCEA(templateId), captionId);
}

void CPropertyPage::Construct(LPCSTR templateName, UINT captionId) {
    m_lpszTemplateName = templateName;
    m_psp = PROPSHEETPAGEA{};
    m_psp.dwSize = sizeof(PROPSHEETPAGEA);
    // PSP_USECALLBACK is what makes the platform call pfnCallback.
    m_psp.dwFlags = PSP_USECALLBACK;
    m_psp.hInstance = AfxGetResourceHandle();
    m_psp.pszTemplate = templateName;
    // lParam carries the page object so that PageCallback can find it from the PROPSHEETPAGEA
    // alone.
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
    m_psp.pfnCallback = PageCallback;
    if (captionId != 0) {
        m_strCaption = LoadResourceString(captionId);
        // pszTitle points into m_strCaption, so the caption must stay unchanged while the sheet
        // may still read m_psp.
        m_psp.pszTitle = m_strCaption;
        m_psp.dwFlags |= PSP_USETITLE;
    }
}

// Every other callback message, such as PSPCB_RELEASE, is ignored; the TRUE answer lets the page
// be created.
UINT CPropertyPage::PageCallback(HWND, UINT message, PROPSHEETPAGEA* page) {
    // The page object takes the window the sheet is about to create.
    if (message == PSPCB_CREATE)
        AfxHookWindowCreate(reinterpret_cast<CPropertyPage*>(page->lParam));
    return TRUE;
}

void CPropertyPage::SetModified(BOOL changed) {
    // The sheet is the page's parent. wParam names this page so the sheet can tell which pages are
    // changed, and PSM_UNCHANGED clears the mark; a page without a parent sends nothing.
    HWND sheet = ::GetParent(m_hWnd);
    if (sheet != nullptr)
        ::SendMessageA(sheet, changed ? PSM_CHANGED : PSM_UNCHANGED,
                       reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CPropertyPage::CancelToClose() {
    HWND sheet = ::GetParent(m_hWnd);
    if (sheet != nullptr)
        ::SendMessageA(sheet, PSM_CANCELTOCLOSE, 0, 0);
}

// Answers 0 without a sheet; otherwise the sheet's answer, the first nonzero reply of a page.
LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
    HWND sheet = ::GetParent(m_hWnd);
    return sheet != nullptr ? ::SendMessageA(sheet, PSM_QUERYSIBLINGS, wParam, lParam) : 0;
}

// The first activation leaves the controls as the dialog set them; each later one reloads them
// from the members, so values changed while another page was shown appear.
BOOL CPropertyPage::OnSetActive() {
    if (m_bFirstSetActive)
        m_bFirstSetActive = FALSE;
    else
        UpdateData(FALSE);
    return TRUE;
}

// FALSE when DoDataExchange throws CUserException (see CWnd::UpdateData), which keeps the page
// current.
BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() {
    OnCancel();
}

BOOL CPropertyPage::OnQueryCancel() {
    return TRUE;
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Only notifications from the page's own sheet are read as PSN_ codes; a null header or
    // another sender goes to CDialog.
    if (header == nullptr || header->hwndFrom != ::GetParent(m_hWnd))
        return CDialog::OnNotify(wParam, lParam, result);
    // PSN_SETACTIVE answers 0 to accept and -1 to refuse the activation; for PSN_KILLACTIVE and
    // PSN_QUERYCANCEL the sense is reversed, a TRUE answer keeping the page current or the sheet
    // open.
    switch (header->code) {
    case PSN_SETACTIVE:
        *result = OnSetActive() ? 0 : -1;
        return TRUE;
    case PSN_KILLACTIVE:
        *result = OnKillActive() ? FALSE : TRUE;
        return TRUE;
    case PSN_APPLY:
        *result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        return TRUE;
    case PSN_RESET:
        OnReset();
        return TRUE;
    case PSN_QUERYCANCEL:
        *result = OnQueryCancel() ? FALSE : TRUE;
        return TRUE;
    default:
        return CDialog::OnNotify(wParam, lParam, result);
    }
}

// FALSE lets WalkPreTranslateTree go on from the page to its parent, the sheet, whose
// PreTranslateMessage does the work.
BOOL CPropertyPage::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A page made again (the sheet shown once more) starts afresh.
    if (message == WM_INITDIALOG)
        m_bFirstSetActive = TRUE;
    return CDialog::WindowProc(message, wParam, lParam);
}

// CPropertySheet

CPropertySheet::CPropertySheet() {
    Construct(static_cast<LPCSTR>(nullptr));
}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage) {
    Construct(captionId, parent, selectPage);
}

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage) {
    Construct(caption, parent, selectPage);
}

void CPropertySheet::Construct(UINT captionId, CWnd* parent, UINT selectPage) {
    // Construct copies the text into m_strCaption before this local goes away.
    CString caption = LoadResourceString(captionId);
    Construct(static_cast<LPCSTR>(caption), parent, selectPage);
}

void CPropertySheet::Construct(LPCSTR caption, CWnd* parent, UINT selectPage) {
    m_strCaption = caption;
    m_pParentWnd = parent;
    m_psh = PROPSHEETHEADERA{};
    m_psh.dwSize = sizeof(PROPSHEETHEADERA);
    m_psh.hInstance = AfxGetResourceHandle();
    // nStartPage is the zero-based page shown first; GetActiveIndex and SetActivePage use it until
    // the window exists.
    m_psh.nStartPage = selectPage;
}

HWND CPropertySheet::CreateSheetWindow(HWND parent) {
    m_handles.clear();
    // Pages whose handle cannot be made are left out of the sheet.
    for (CPropertyPage* page : m_pages)
        if (HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page->m_psp))
            m_handles.push_back(handle);
    PROPSHEETHEADERA header = m_psh;
    // Works on a copy so m_psh keeps the caller's flags. PSH_PROPSHEETPAGE is cleared because
    // phpage holds handles, not page structures, and PSH_MODELESS makes the call return with the
    // window at once, leaving any modal loop to DoModal.
    header.dwFlags = (m_psh.dwFlags & ~PSH_PROPSHEETPAGE) | PSH_MODELESS;
    header.hwndParent = parent;
    // pszCaption points into m_strCaption, which must stay unchanged during the call.
    header.pszCaption = m_strCaption;
    header.nPages = static_cast<UINT>(m_handles.size());
    header.phpage = m_handles.data();
    // The next window created, the sheet itself, attaches to this object through the creation
    // hook.
    AfxHookWindowCreate(this);
    INT_PTR created = PropertySheetA(&header);
    // A sheet that could not be made leaves the hook unused.
    vsp::ui::SetCreationHook(nullptr, nullptr);
    // The sheet holds the page handles now (and released them if it failed).
    m_handles.clear();
    // The modeless call answers the window handle, and -1 is taken as failure.
    return created == -1 ? nullptr : reinterpret_cast<HWND>(created);
}

// The result starts as IDCANCEL, so it stays IDCANCEL unless OK or EndDialog sets another; -1
// means the sheet was not made. The loop runs only if ContinueModal still holds once the window
// exists, and DoModalOver then hides and destroys the sheet and re-enables the owner.
INT_PTR CPropertySheet::DoModal() {
    m_modeless = false;
    return DoModalOver(
        m_pParentWnd, IDCANCEL, [&](HWND owner) { return CreateSheetWindow(owner) != nullptr; },
        [&] {
            if (ContinueModal())
                RunModalLoop();
        });
}

// A null parent keeps the one given to Construct. A style other than -1 replaces the window's
// style outright, while exStyle bits are added to the existing extended style.
BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
    if (parent != nullptr)
        m_pParentWnd = parent;
    m_modeless = true;
    HWND window = CreateSheetWindow(m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr);
    if (window == nullptr)
        return FALSE;
    if (style != static_cast<DWORD>(-1))
        ::SetWindowLongA(window, GWL_STYLE, static_cast<LONG_PTR>(style));
    if (exStyle != 0)
        ::SetWindowLongA(window, GWL_EXSTYLE,
                         ::GetWindowLongA(window, GWL_EXSTYLE) | static_cast<LONG_PTR>(exStyle));
    return TRUE;
}

// A null page is ignored. Before the window exists the page is only listed, and CreateSheetWindow
// makes its handle; while the sheet is shown, a page it cannot take comes off the list again.
void CPropertySheet::AddPage(CPropertyPage* page) {
    if (page == nullptr)
        return;
    m_pages.push_back(page);
    if (m_hWnd == nullptr)
        return;
    HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page->m_psp);
    if (handle == nullptr || !SendMessage(PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(handle))) {
        DestroyPropertySheetPage(handle);
        m_pages.pop_back();
    }
}

void CPropertySheet::RemovePage(CPropertyPage* page) {
    RemovePage(GetPageIndex(page));
}

// Out-of-range indices, including the -1 that GetPageIndex gives for an unknown page, do nothing;
// the sheet's page and the m_pages entry are removed at the same index.
void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return;
    if (m_hWnd != nullptr)
        SendMessage(PSM_REMOVEPAGE, static_cast<WPARAM>(index));
    m_pages.erase(m_pages.begin() + index);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
    auto found = std::find(m_pages.begin(), m_pages.end(), page);
    return found == m_pages.end() ? -1 : static_cast<int>(found - m_pages.begin());
}

// Before the window exists this is the start page, even with no pages listed; afterwards it is the
// page whose window the sheet reports as current, or -1 when none matches.
int CPropertySheet::GetActiveIndex() const {
    if (m_hWnd == nullptr)
        return static_cast<int>(m_psh.nStartPage);
    auto current = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND));
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (current != nullptr && m_pages[i]->m_hWnd == current)
            return static_cast<int>(i);
    return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(GetActiveIndex());
}

// Checked against the page list, so any index is refused while no pages are listed; before the
// window exists it only sets the start page.
BOOL CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return FALSE;
    if (m_hWnd == nullptr) {
        m_psh.nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    return SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(index)) != 0;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) {
    return SetActivePage(GetPageIndex(page));
}

void CPropertySheet::SetTitle(LPCSTR title, UINT style) {
    m_strCaption = title;
    // Only the PSH_PROPTITLE bit of style is kept in m_psh for the next creation; a sheet already
    // shown gets the full style and the title at once.
    m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (style & PSH_PROPTITLE);
    if (m_hWnd != nullptr)
        SendMessage(PSM_SETTITLEA, style, reinterpret_cast<LPARAM>(title));
}

// A permanent object attached to the tab control comes first. Otherwise the one member wrapper is
// pointed at the tab and handed out, so each call returns the same object, valid while the sheet
// object lives, whose handle is cleared when the sheet's window goes (WM_NCDESTROY).
CTabCtrl* CPropertySheet::GetTabControl() const {
    auto tab = reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL));
    if (tab == nullptr)
        return nullptr;
    if (auto* attached = dynamic_cast<CTabCtrl*>(FromHandlePermanent(tab)))
        return attached;
    m_tabControl.m_hWnd = tab;
    return &m_tabControl;
}

void CPropertySheet::PressButton(int button) {
    SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(button));
}

// The result is stored first. A modeless sheet is destroyed at once; a modal one presses OK for
// IDOK and Cancel for any other value, IDABORT included, so the sheet runs its own apply or cancel
// handling.
void CPropertySheet::EndDialog(int result) {
    m_modalResult = result;
    if (m_modeless) {
        DestroyWindow();
        return;
    }
    PressButton(result == IDOK ? PSBTN_OK : PSBTN_CANCEL);
}

BOOL CPropertySheet::OnInitDialog() {
    // Default replays the current WM_INITDIALOG to the sheet's own procedure, so an override that
    // skips this base call skips the sheet's own setup.
    return static_cast<BOOL>(Default());
}

// A nonzero PSM_ISDIALOGMESSAGE answer means the sheet consumed the key or mouse message, which
// then goes no further.
BOOL CPropertySheet::PreTranslateMessage(MSG* message) {
    return IsInput(message) &&
           SendMessage(PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(message)) != 0;
}

// Once the flag is cleared, by EndModalLoop or an earlier call, nothing is sent. A modeless sheet
// closed by OK or Cancel reports no current page, which is how the loop learns that it ended.
BOOL CPropertySheet::ContinueModal() {
    if (!m_continueModal)
        return FALSE;
    if (m_hWnd == nullptr || SendMessage(PSM_GETCURRENTPAGEHWND) == 0) {
        m_continueModal = false;
        return FALSE;
    }
    return TRUE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Which button ended the sheet; the sheet itself decides whether it ends.
    if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
        m_modalResult = LOWORD(wParam);
    return CWnd::OnCommand(wParam, lParam);
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_INITDIALOG is answered by OnInitDialog alone and is not passed to CWnd::WindowProc, so
    // the sheet's procedure sees it once, through Default. WM_CLOSE records IDCANCEL and goes on
    // to the base, and WM_NCDESTROY drops the tab handle lent to m_tabControl.
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_CLOSE:
        m_modalResult = IDCANCEL;
        break;
    case WM_NCDESTROY:
        m_tabControl.m_hWnd = nullptr;
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
