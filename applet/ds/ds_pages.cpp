/*
 * Builds and drives the pages shown inside the exchange dialog. Each page is a modeless child
 * dialog created over the parent's page-area item. SetData hands it caller-owned data, except the
 * progress page, which only resets its bar. Data exchange (UpdateData) then copies values between
 * the controls and that data. Button commands from a page are posted to the parent dialog, while
 * page-specific controls (firmware browse, error link) are handled here. CreatePageOfClass maps an
 * MFC runtime class to a factory for the matching page.
 */
#include "applet/ds/ds_pages.h"

#include "applet/common/network_helpers.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_templates.h"
#include "applet/ds/scoutel_key.h"
#include "platform/win32/registry.h"

#include <cstdio>
#include <functional>
#include <map>

IMPLEMENT_DYNAMIC(CDSExchangePageDlg, CDialog)
IMPLEMENT_DYNAMIC(CDSSimplePageDlg, CDSExchangePageDlg)
IMPLEMENT_DYNAMIC(CDSProgressPageDlg, CDSExchangePageDlg)
IMPLEMENT_DYNAMIC(CDSPasswordPageDlg, CDSExchangePageDlg)
IMPLEMENT_DYNAMIC(CDSWrongFirmwareVerDlg, CDSExchangePageDlg)
IMPLEMENT_DYNAMIC(CDSErrorDlg, CDSExchangePageDlg)
IMPLEMENT_DYNAMIC(CDSBrowseForFirmwareDlg, CDSExchangePageDlg)
IMPLEMENT_DYNAMIC(CDSChangeIPDlg, CDSExchangePageDlg)

BOOL CDSExchangePageDlg::CreatePage(CWnd* parent) {
    // Fails before creating any window when FindDSTemplate finds nothing for the id; otherwise
    // Create builds the page from that template as a child of `parent`.
    if (FindDSTemplate(m_templateId) == nullptr || !Create(m_templateId, parent))
        return FALSE;
    // Over the page area of the dialog.
    RECT area{};
    // The page-area item's screen rectangle is mapped to the parent's client coordinates as two
    // points (top-left, bottom-right). Without that item, area stays all zero and the page is
    // shown at the parent's origin with zero size.
    HWND frame = ::GetDlgItem(parent->GetSafeHwnd(), IDC_DS_PAGE_AREA);
    if (frame != nullptr) {
        ::GetWindowRect(frame, &area);
        ::MapWindowPoints(nullptr, parent->GetSafeHwnd(), reinterpret_cast<POINT*>(&area), 2);
    }
    ::SetWindowPos(m_hWnd, HWND_TOP, area.left, area.top, area.right - area.left,
                   area.bottom - area.top, SWP_SHOWWINDOW);
    return TRUE;
}

// UpdateData runs this on every exchange; the control is subclassed only the first time, because
// DDX_Control cannot attach a window that is already subclassed.
void CDSExchangePageDlg::DoDataExchange(CDataExchange* exchange) {
    if (m_text.GetSafeHwnd() == nullptr)
        DDX_Control(exchange, IDC_DS_PAGE_TEXT, m_text);
}

void CDSExchangePageDlg::SetText(LPCSTR text) {
    if (m_hWnd != nullptr)
        SetDlgItemText(IDC_DS_PAGE_TEXT, text);
}

// Returns an empty string while the page has no window.
CString CDSExchangePageDlg::GetText() const {
    CString text;
    if (m_hWnd != nullptr)
        GetDlgItemText(IDC_DS_PAGE_TEXT, text);
    return text;
}

BOOL CDSExchangePageDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    // The standard button ids from IDOK through IDCLOSE (OK, Cancel, Abort, Retry, Ignore, Yes,
    // No, Close) are posted rather than sent, so the parent handles them after this handler
    // returns; other ids take normal MFC routing.
    if (id >= IDOK && id <= IDCLOSE && GetParent() != nullptr) {
        GetParent()->PostMessage(WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// The data pointer is unused, and before the page has a window the call does nothing.
void CDSProgressPageDlg::SetData(void* data) {
    if (m_hWnd == nullptr)
        return;
    SendDlgItemMessage(IDC_DS_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendDlgItemMessage(IDC_DS_PROGRESS, PBM_SETPOS, 0, 0);
}

void CDSProgressPageDlg::SetPosition(int percent) {
    if (m_hWnd != nullptr)
        SendDlgItemMessage(IDC_DS_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

// Reports 0 when there is no window, the same as a freshly reset bar.
int CDSProgressPageDlg::GetPosition() {
    return m_hWnd != nullptr ? static_cast<int>(SendDlgItemMessage(IDC_DS_PROGRESS, PBM_GETPOS))
                             : 0;
}

// Keeps the caller's CString pointer, which every later exchange dereferences, so it must outlive
// the page; the value is pushed into the control at once.
void CDSPasswordPageDlg::SetData(void* data) {
    m_password = static_cast<CString*>(data);
    UpdateData(FALSE);
}

void CDSPasswordPageDlg::DoDataExchange(CDataExchange* exchange) {
    CDSExchangePageDlg::DoDataExchange(exchange);
    // With no password bound yet, only the text control is exchanged.
    if (m_password != nullptr)
        DDX_Text(exchange, IDC_DS_PASSWORD, *m_password);
}

void CDSWrongFirmwareVerDlg::SetData(void* data) {
    if (m_hWnd != nullptr)
        SetDlgItemText(IDC_DS_VERSION, static_cast<LPCSTR>(data));
}

void CDSErrorDlg::SetData(void* data) {
    // The text is copied into m_detail, so the caller's buffer need not outlive the call; the hand
    // icon is set only once the page has a window.
    m_detail = static_cast<LPCSTR>(data);
    if (m_hWnd != nullptr)
        SendDlgItemMessage(IDC_DS_ERROR_ICON, STM_SETICON,
                           reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_HAND)));
}

BOOL CDSErrorDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Other commands, dialog buttons included, go to the base class so they still reach the
    // parent.
    if (LOWORD(wParam) != IDC_DS_PAGE_TEXT)
        return CDSExchangePageDlg::OnCommand(wParam, lParam);
    // The text's link: which command failed, and what the device server answered.
    ::MessageBoxA(m_hWnd, m_detail, "Error!", MB_OK | MB_ICONINFORMATION);
    return TRUE;
}

void CDSBrowseForFirmwareDlg::SetData(void* data) {
    m_path = static_cast<CString*>(data);
    // Called before the page has a window, only the pointer is kept and the edit starts empty.
    if (m_path != nullptr && m_hWnd != nullptr)
        SetDlgItemText(IDC_DS_FIRMWARE_PATH, *m_path);
}

void CDSBrowseForFirmwareDlg::DoDataExchange(CDataExchange* exchange) {
    CDSExchangePageDlg::DoDataExchange(exchange);
    // Only the save direction is handled here: SetData fills the edit, and without a bound CString
    // there is nothing to validate.
    if (!exchange->m_bSaveAndValidate || m_path == nullptr)
        return;
    CString path;
    // Marks this edit as the control that gets focus when Fail is raised.
    exchange->PrepareEditCtrl(IDC_DS_FIRMWARE_PATH);
    GetDlgItemText(IDC_DS_FIRMWARE_PATH, path);
    // Fail throws, so an empty path leaves *m_path and the registry value untouched and the page
    // stays open.
    if (path.IsEmpty())
        exchange->Fail();
    *m_path = path;
    HKEY key = nullptr;
    // The accepted path is remembered under kScoutelKey in HKEY_LOCAL_MACHINE; if the key cannot
    // be opened or created, nothing is stored and validation still succeeds.
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kScoutelKey, &key) == ERROR_SUCCESS) {
        // The byte count includes the terminating null, as REG_SZ expects: a 12-character path
        // stores 13 bytes.
        RegSetValueExA(key, "LastFirmware", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(path)),
                       static_cast<DWORD>(path.GetLength() + 1));
        RegCloseKey(key);
    }
}

BOOL CDSBrowseForFirmwareDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only a click on the browse button is handled here; anything else follows the base routing.
    if (LOWORD(wParam) != IDC_DS_BROWSE || HIWORD(wParam) != BN_CLICKED)
        return CDSExchangePageDlg::OnCommand(wParam, lParam);
    char path[260] = {};
    CString current;
    GetDlgItemText(IDC_DS_FIRMWARE_PATH, current);
    // The edit's current text seeds the file dialog's initial name; snprintf truncates it to the
    // buffer and always null-terminates it.
    std::snprintf(path, sizeof path, "%s", static_cast<LPCSTR>(current));
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = m_hWnd;
    // Filter entries are description and pattern pairs separated by nulls, with an extra null
    // closing the list.
    request.lpstrFilter = "Firmware binary images (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
    request.lpstrFile = path;
    request.nMaxFile = sizeof path;
    request.lpstrDefExt = "bin";
    request.Flags = OFN_HIDEREADONLY;
    // If the user cancels, the edit keeps its old text. Either way the click is consumed and never
    // posted to the parent.
    if (GetOpenFileNameA(&request))
        SetDlgItemText(IDC_DS_FIRMWARE_PATH, path);
    return TRUE;
}

void CDSChangeIPDlg::SetData(void* data) {
    // The DWORD is read and written through this pointer on every exchange, so the caller keeps it
    // alive while the page exists.
    m_ip = static_cast<DWORD*>(data);
    UpdateData(FALSE);
}

void CDSChangeIPDlg::DoDataExchange(CDataExchange* exchange) {
    CDSExchangePageDlg::DoDataExchange(exchange);
    if (m_ip == nullptr)
        return;
    // The address is read from the control first, so the check that follows sees the value just
    // entered.
    DDX_IPAddress(exchange, IDC_DS_NEW_IP, m_ip);
    DDV_UnicastIp(exchange, *m_ip, IDS_DS_INVALID_IP);
}

std::unique_ptr<CDSExchangePageDlg> CreatePageOfClass(const CRuntimeClass* pageClass) {
    // Built once, on the first call. Lookup is by exact CRuntimeClass pointer, so the base class
    // or any class derived from these pages yields null.
    static const std::map<const CRuntimeClass*,
                          std::function<std::unique_ptr<CDSExchangePageDlg>()>>
        factories = {
            {RUNTIME_CLASS(CDSSimplePageDlg), [] { return std::make_unique<CDSSimplePageDlg>(); }},
            {RUNTIME_CLASS(CDSProgressPageDlg),
             [] { return std::make_unique<CDSProgressPageDlg>(); }},
            {RUNTIME_CLASS(CDSPasswordPageDlg),
             [] { return std::make_unique<CDSPasswordPageDlg>(); }},
            {RUNTIME_CLASS(CDSWrongFirmwareVerDlg),
             [] { return std::make_unique<CDSWrongFirmwareVerDlg>(); }},
            {RUNTIME_CLASS(CDSErrorDlg), [] { return std::make_unique<CDSErrorDlg>(); }},
            {RUNTIME_CLASS(CDSBrowseForFirmwareDlg),
             [] { return std::make_unique<CDSBrowseForFirmwareDlg>(); }},
            {RUNTIME_CLASS(CDSChangeIPDlg), [] { return std::make_unique<CDSChangeIPDlg>(); }},
        };
    auto found = factories.find(pageClass);
    return found != factories.end() ? found->second() : nullptr;
}
