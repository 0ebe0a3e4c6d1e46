// The settings tabs: the tab control that owns a page per group and the "All" page, and the
// exchange that fills them.

#include "applet/common/settings_grid.h"

IMPLEMENT_DYNAMIC(CConfigTabCtrl, CTabCtrl)
IMPLEMENT_DYNAMIC(CConfigTabExchange, CConfigExchange)

namespace {

// The page area inside the tab control's rectangle.
constexpr int kTopInset = 23;
constexpr int kBottomInset = 4;
constexpr int kLeftInset = 3;
constexpr int kRightInset = 4;
// A page is this much smaller than the tab control's client area.
constexpr int kWidthLoss = 7;
constexpr int kHeightLoss = 27;

} // namespace

CConfigTabCtrl::~CConfigTabCtrl() {
    RemoveAll();
}

// Creates the page as a sibling of the tab control, a child of the tab control's parent, laid over
// the tab control's page area. It starts hidden because WS_VISIBLE is absent. The page pointer
// becomes the tab's item data, which GetCurrentPage reads back.
CConfigCtrl* CConfigTabCtrl::AddPage(LPCSTR title) {
    CWnd* parent = GetParent();
    CRect rect;
    GetWindowRect(&rect);
    if (parent != nullptr)
        parent->ScreenToClient(&rect);
    rect.DeflateRect(kLeftInset, kTopInset, kRightInset, kBottomInset);
    auto page = std::make_unique<CConfigCtrl>();
    page->CreateEx(WS_EX_CLIENTEDGE, nullptr, "", WS_CHILD | WS_TABSTOP, rect, parent, 0);
    CConfigCtrl* raw = page.get();
    m_pages.push_back(std::move(page));
    TCITEMA tab{};
    tab.mask = TCIF_TEXT | TCIF_PARAM;
    tab.pszText = const_cast<LPSTR>(title);
    tab.lParam = reinterpret_cast<LPARAM>(raw);
    int count = GetItemCount();
    // Each new tab goes before the last one, so the first page added stays last: All, then A
    // inserted at 0, then B at 1, gives A, B, All.
    InsertItem(count > 0 ? count - 1 : 0, &tab);
    return raw;
}

void CConfigTabCtrl::RemoveAll() {
    if (m_hWnd != nullptr)
        DeleteAllItems();
    // Page windows go before the rows are released, because the All page and a group page both
    // hold the same row objects.
    for (auto& page : m_pages)
        if (page->m_hWnd != nullptr)
            page->DestroyWindow();
    m_pages.clear();
    m_sharedRows.clear();
}

CConfigCtrl* CConfigTabCtrl::GetCurrentPage() const {
    int selected = GetCurSel();
    if (selected < 0)
        return nullptr;
    TCITEMA tab{};
    tab.mask = TCIF_PARAM;
    if (!GetItem(selected, &tab))
        return nullptr;
    return reinterpret_cast<CConfigCtrl*>(tab.lParam);
}

void CConfigTabCtrl::ShowCurrentTab() {
    CConfigCtrl* page = GetCurrentPage();
    if (page == nullptr)
        return;
    page->UpdateStatuses(nullptr);
    page->ShowWindow(SW_SHOW);
    page->UpdateWindow();
    // Puts the tab control just after the page in the z-order, so the page, a sibling, draws over
    // the tab's page area.
    SetWindowPos(page, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CConfigTabCtrl::AddSharedRow(CPropertyRow* row) {
    m_sharedRows.emplace_back(row);
}

BOOL CConfigTabCtrl::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_NOTIFY)
        return FALSE;
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // A switch waits on committing the open edit: a result of 1 keeps the current tab, and the old
    // page is hidden only when the commit succeeded.
    if (header->code == TCN_SELCHANGING) {
        CConfigCtrl* page = GetCurrentPage();
        bool committed = page == nullptr || page->CommitEdit();
        if (committed && page != nullptr)
            page->ShowWindow(SW_HIDE);
        if (result != nullptr)
            *result = committed ? 0 : 1;
        return TRUE;
    }
    if (header->code == TCN_SELCHANGE) {
        ShowCurrentTab();
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    return FALSE;
}

void CConfigTabCtrl::OnDestroy() {
    // The pages are the dialog's children as this control is: when the dialog goes, their
    // windows get their own destroy messages after this one, so their objects stay until the
    // destructor.
    DeleteAllItems();
    CTabCtrl::OnDestroy();
}

void CConfigTabCtrl::OnSize(UINT type, int cx, int cy) {
    CTabCtrl::OnSize(type, cx, cy);
    HDWP batch = BeginDeferWindowPos(static_cast<int>(m_pages.size()));
    // Pages are resized but not moved: a 400 x 300 client area gives 393 x 273 pages.
    for (auto& page : m_pages)
        if (page->m_hWnd != nullptr)
            batch = DeferWindowPos(batch, page->m_hWnd, nullptr, 0, 0, cx - kWidthLoss,
                                   cy - kHeightLoss, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EndDeferWindowPos(batch);
}

BOOL CConfigTabExchange::Exchange(CConfig* config) {
    // Loading from the grid moves nothing into the object. It only commits the shown page's open
    // edit, and the result is whether that succeeded.
    if (!IsStoring()) {
        CConfigCtrl* page = m_tabs->GetCurrentPage();
        return page != nullptr ? page->CommitEdit() : TRUE;
    }
    // Storing rebuilds every tab: All first, then a page for each group that OpenGroup meets
    // during the walk. The first tab is shown at the end.
    m_tabs->RemoveAll();
    m_allPage = m_tabs->AddPage("All");
    m_groupPage = nullptr;
    CConfigExchange::Exchange(config);
    m_tabs->SetCurSel(0);
    m_tabs->ShowCurrentTab();
    return TRUE;
}

BOOL CConfigTabExchange::OpenGroup(LPCSTR name, BOOL create) {
    // Only creating opens a group. The group's header goes into the All page, and rows that follow
    // go to both pages.
    if (create && m_allPage != nullptr) {
        m_allPage->InsertSection(-1, name, nullptr);
        m_groupPage = m_tabs->AddPage(name);
    }
    return TRUE;
}

BOOL CConfigTabExchange::ExchangeValue(LPCSTR, void* data, CfgType type, CConfigValue* value) {
    if (!IsStoring())
        return TRUE;
    if (CfgTypeCode(type) == CFG_GROUP) {
        OpenGroup(static_cast<CConfigItem*>(data)->GetDescription(), TRUE);
        return TRUE;
    }
    if (value == nullptr || m_allPage == nullptr)
        return TRUE;
    // Each described value gets one row, kept by the tab control and inserted into All and into
    // the current group's page. Values seen before the first group appear only in All.
    CPropertyRow* row = CConfigCtrl::MakeRow(value);
    m_tabs->AddSharedRow(row);
    m_allPage->InsertRow(-1, row);
    if (m_groupPage != nullptr)
        m_groupPage->InsertRow(-1, row);
    return TRUE;
}
