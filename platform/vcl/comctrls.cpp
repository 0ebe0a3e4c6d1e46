// The common controls.

#include "platform/vcl/comctrls.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "platform/vcl/window_classes.h"

#include <algorithm>

namespace vsp::vcl {

namespace {

// The window class name that every TTabSheet registers through RegisterLibraryClass and creates
// its page window from.
constexpr char kTabSheetClass[] = "TTabSheet";
// Room for one cell text read back from a list view, counted in chars including the terminating
// null; a longer text comes back cut to this size.
constexpr size_t kTextRoom = 1024;

// Reads one cell. subItem 0 is the row's caption and 1 onward are the later columns, which is why
// SubItems asks for i + 1. The buffer starts zeroed, so a message that writes nothing yields an
// empty string.
std::string ItemText(HWND list, int index, int subItem) {
    char buffer[kTextRoom] = {};
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = buffer;
    item.cchTextMax = static_cast<int>(sizeof(buffer));
    // The row number travels in wParam for this message, so item.iItem is left unset.
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// Counterpart of ItemText. The pointer into text only has to live through the call, because
// SendMessageA does not return until the control has handled the message.
void SetItemText(HWND list, int index, int subItem, const std::string& text) {
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
}

} // namespace

// Image lists.

TImageList::TImageList(TComponent* owner, int width, int height)
    : TComponent(owner), m_width(width), m_height(height),
      m_list(ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 8, 8)) {}

// Frees the native list. The owner's DestroyComponents reaches this when the owner is destroyed.
TImageList::~TImageList() {
    ImageList_Destroy(m_list);
}

int TImageList::Count() const {
    return ImageList_GetImageCount(m_list);
}

int TImageList::AddIcon(HICON icon) {
    return ImageList_AddIcon(m_list, icon);
}

// Rows.

std::string TListItem::Caption() const {
    // Rows keep no text of their own. Every read and write goes to the list view's window through
    // the owner, so the control must already have a window.
    return ItemText(m_owner->ListWindow(), m_index, 0);
}

void TListItem::SetCaption(const std::string& caption) {
    SetItemText(m_owner->ListWindow(), m_index, 0, caption);
}

// Only the cells this row has been given are read, as counted by m_subItems. For example, after
// two AddSubItem calls m_subItems is 2, and cells 1 and 2 are returned.
std::vector<std::string> TListItem::SubItems() const {
    std::vector<std::string> texts;
    for (int i = 0; i < m_subItems; ++i)
        texts.push_back(ItemText(m_owner->ListWindow(), m_index, i + 1));
    return texts;
}

void TListItem::AddSubItem(const std::string& text) {
    // Pre-increment: the first call writes cell 1 (the second column) and leaves m_subItems at 1.
    SetItemText(m_owner->ListWindow(), m_index, ++m_subItems, text);
}

// index counts from 0 over the columns after the first, so index 0 is cell 1. Setting index 3 on a
// row with one sub-item raises m_subItems to 4, so SubItems then also returns cells 2 and 3, read
// as they stand in the control.
void TListItem::SetSubItem(int index, const std::string& text) {
    if (index < 0)
        return;
    m_subItems = std::max(m_subItems, index + 1);
    SetItemText(m_owner->ListWindow(), m_index, index + 1, text);
}

int TListItem::ImageIndex() const {
    LVITEMA item{};
    // The mask limits the query to the image, so only iImage is filled in.
    item.mask = LVIF_IMAGE;
    item.iItem = m_index;
    SendMessageA(m_owner->ListWindow(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

void TListItem::SetImageIndex(int index) {
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = m_index;
    item.iImage = index;
    SendMessageA(m_owner->ListWindow(), LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

bool TListItem::Selected() const {
    // LVM_GETITEMSTATE takes the wanted bits in lParam and returns them. The result is masked
    // again here and turned into a bool.
    return (SendMessageA(m_owner->ListWindow(), LVM_GETITEMSTATE, static_cast<WPARAM>(m_index),
                         LVIS_SELECTED) &
            LVIS_SELECTED) != 0;
}

void TListItem::SetSelected(bool selected) {
    LVITEMA item{};
    // Only the selected bit changes, because stateMask names it alone; focus and other state bits
    // stay as they were.
    item.stateMask = LVIS_SELECTED;
    item.state = selected ? LVIS_SELECTED : 0;
    SendMessageA(m_owner->ListWindow(), LVM_SETITEMSTATE, static_cast<WPARAM>(m_index),
                 reinterpret_cast<LPARAM>(&item));
}

// List views.

TListView::TListView(TComponent* owner) : TControl(owner) {
    TabStop = true;
    SetBounds(0, 0, 250, 150);
}

TControl::WindowParams TListView::CreateParams() {
    // The view is always report style. LVS_SINGLESEL is set unless MultiSelect, and
    // LVS_SHOWSELALWAYS unless HideSelection. These flags are read only when the window is made.
    DWORD style = LVS_REPORT | WS_TABSTOP | (MultiSelect ? 0 : LVS_SINGLESEL) |
                  (HideSelection ? 0 : LVS_SHOWSELALWAYS);
    return {WC_LISTVIEW, style, WS_EX_CLIENTEDGE};
}

// Columns and image lists given before the window existed are held in fields and replayed here, in
// column order, once the handle exists.
void TListView::WindowCreated() {
    for (int i = 0; i < ColumnCount(); ++i)
        InsertColumn(i);
    SetLargeImages(m_largeImages);
    SetSmallImages(m_smallImages);
}

void TListView::SetLargeImages(TImageList* images) {
    // The list is stored even without a window, so WindowCreated can apply it later; null detaches
    // the list.
    m_largeImages = images;
    if (HandleAllocated())
        SendMessageA(m_handle, LVM_SETIMAGELIST, LVSIL_NORMAL,
                     reinterpret_cast<LPARAM>(images != nullptr ? images->Handle() : nullptr));
}

void TListView::SetSmallImages(TImageList* images) {
    m_smallImages = images;
    if (HandleAllocated())
        SendMessageA(m_handle, LVM_SETIMAGELIST, LVSIL_SMALL,
                     reinterpret_cast<LPARAM>(images != nullptr ? images->Handle() : nullptr));
}

void TListView::InsertColumn(int index) {
    // The caller must pass an index inside m_columns; this method does not check it.
    const Column& column = m_columns[static_cast<size_t>(index)];
    LVCOLUMNA info{};
    info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    info.cx = column.width;
    info.pszText = const_cast<char*>(column.caption.c_str());
    info.iSubItem = index;
    SendMessageA(m_handle, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&info));
}

void TListView::AddColumn(const std::string& caption, int width) {
    // The model is updated first. Without a window the column waits for WindowCreated; with one it
    // goes in at the end.
    m_columns.push_back(Column{caption, width});
    if (HandleAllocated())
        InsertColumn(ColumnCount() - 1);
}

void TListView::DeleteColumn(int index) {
    // An out-of-range index is ignored. Erasing shifts later columns down by one, as the control's
    // own columns shift after LVM_DELETECOLUMN.
    if (index < 0 || index >= ColumnCount())
        return;
    m_columns.erase(m_columns.begin() + index);
    if (HandleAllocated())
        SendMessageA(m_handle, LVM_DELETECOLUMN, static_cast<WPARAM>(index), 0);
}

std::string TListView::ColumnCaption(int index) const {
    return index >= 0 && index < ColumnCount() ? m_columns[static_cast<size_t>(index)].caption
                                               : std::string();
}

TListItem* TListView::AddItem() {
    // Handle() is tested rather than HandleAllocated(), and a null result throws. A list view
    // therefore needs a window, and so a parent, before rows are added.
    if (Handle() == nullptr)
        throw Exception("Control has no parent window");
    // The new row goes at the end, and its TListItem keeps that index; with 3 rows the new one is
    // index 3.
    int index = Count();
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = const_cast<char*>("");
    SendMessageA(m_handle, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // m_items owns the TListItem, so pointers from AddItem or Item stay valid until Clear.
    m_items.push_back(std::make_unique<TListItem>(this, index));
    return m_items.back().get();
}

// The native rows and the TListItem objects go together, so the next AddItem starts again at index
// 0.
void TListView::Clear() {
    if (HandleAllocated())
        SendMessageA(m_handle, LVM_DELETEALLITEMS, 0, 0);
    m_items.clear();
}

TListItem* TListView::Item(int index) const {
    return index >= 0 && index < Count() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

TListItem* TListView::Selected() const {
    // Asks the control about each row in order, one message per row, so the cost grows with Count.
    for (const auto& item : m_items)
        if (item->Selected())
            return item.get();
    return nullptr;
}

int TListView::SelCount() const {
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(),
                                          [](const auto& item) { return item->Selected(); }));
}

bool TListView::WantsKey(WORD key) {
    // Return on a row is the row's command (the program's OnKeyDown), not the default button.
    return key == VK_RETURN;
}

LRESULT TListView::NotifyNotify(NMHDR* header) {
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // A change counts only when LVIF_STATE is in uChanged and the selected bit differs. XOR
        // keeps just the flipped bits: old 0x3 and new 0x1 give 0x2, which is LVIS_SELECTED.
        bool selectionChanged = (change->uChanged & LVIF_STATE) != 0 &&
                                ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) != 0;
        if (selectionChanged && OnSelectItem)
            OnSelectItem(this, Item(change->iItem), (change->uNewState & LVIS_SELECTED) != 0);
        return 0;
    }
    case NM_DBLCLK:
        if (OnDblClick)
            OnDblClick(this);
        return 0;
    case NM_CUSTOMDRAW: {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        // Without a handler the control draws as usual. Otherwise the prepaint stage asks for
        // per-item notifications, and each item's prepaint lets the handler pick that row's
        // background.
        if (!OnCustomDrawItem)
            return CDRF_DODEFAULT;
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            // The background is white unless the handler changes it. ColorToRGB turns a system
            // colour such as clWindow (high byte 0xFF) into that colour's RGB.
            TColor background = clWhite;
            OnCustomDrawItem(this, Item(static_cast<int>(draw->nmcd.dwItemSpec)), background);
            draw->clrTextBk = ColorToRGB(background);
        }
        // The control then draws the row itself, using the clrTextBk set above.
        return CDRF_DODEFAULT;
    }
    default:
        return 0;
    }
}

// Status bars.

TStatusBar::TStatusBar(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 200, 19);
    // alBottom docks the bar along the bottom edge of its parent.
    SetAlign(TAlign::alBottom);
}

TControl::WindowParams TStatusBar::CreateParams() {
    return {STATUSCLASSNAMEA, 0, 0};
}

void TStatusBar::WindowCreated() {
    // SB_SIMPLE with TRUE puts the bar in single-part mode, where the caption shows as its one
    // text.
    SendMessageA(m_handle, SB_SIMPLE, TRUE, 0);
}

// Progress bars.

TProgressBar::TProgressBar(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 150, 16);
}

TControl::WindowParams TProgressBar::CreateParams() {
    return {PROGRESS_CLASS, 0, 0};
}

void TProgressBar::WindowCreated() {
    // Replays the range 0..m_max and the position, since SetMax and SetPosition made before the
    // window only stored their values.
    SendMessageA(m_handle, PBM_SETRANGE32, 0, m_max);
    SendMessageA(m_handle, PBM_SETPOS, static_cast<WPARAM>(m_position), 0);
}

void TProgressBar::SetMax(int max) {
    m_max = max;
    if (HandleAllocated())
        SendMessageA(m_handle, PBM_SETRANGE32, 0, max);
}

int TProgressBar::Position() {
    // With a window, the control's position is read and cached in m_position; without one, the
    // stored value is returned.
    if (HandleAllocated())
        m_position = static_cast<int>(SendMessageA(m_handle, PBM_GETPOS, 0, 0));
    return m_position;
}

void TProgressBar::SetPosition(int position) {
    m_position = position;
    if (HandleAllocated())
        SendMessageA(m_handle, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// Page controls and their sheets.

TTabSheet::TTabSheet(TComponent* owner) : TControl(owner) {}

TControl::WindowParams TTabSheet::CreateParams() {
    // Called each time a sheet's window is created, always with the same class name.
    RegisterLibraryClass(kTabSheetClass);
    // WS_EX_CONTROLPARENT lets dialog-style Tab navigation move into the sheet's child controls.
    return {kTabSheetClass, WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT};
}

void TTabSheet::SetPageControl(TPageControl* pages) {
    // pages must not be null. The sheet joins that control's list and becomes its child, and its
    // caption is read then if the control has a window, or later at WindowCreated.
    m_pages = pages;
    pages->AddPage(this);
}

TPageControl::TPageControl(TComponent* owner) : TControl(owner) {
    TabStop = true;
    SetBounds(0, 0, 289, 193);
}

TControl::WindowParams TPageControl::CreateParams() {
    return {WC_TABCONTROL, WS_TABSTOP | WS_CLIPCHILDREN, 0};
}

void TPageControl::AddPage(TTabSheet* page) {
    m_pages.push_back(page);
    // New pages start hidden; ShowActive shows only the active one. Because m_active starts at -1,
    // the first page added becomes active.
    page->SetVisible(false);
    page->SetParent(this);
    if (HandleAllocated()) {
        std::string caption = page->Caption();
        // caption is a local copy, so data() stays valid for the whole synchronous send.
        TCITEMA item{TCIF_TEXT, 0, 0, caption.data(), 0, 0, 0};
        SendMessageA(m_handle, TCM_INSERTITEMA, m_pages.size() - 1,
                     reinterpret_cast<LPARAM>(&item));
        PlacePage(page);
    }
    if (m_active < 0)
        SetActivePageIndex(0);
}

void TPageControl::WindowCreated() {
    // Pages added before the window existed get their tabs here, in order. Then the active tab is
    // selected and its page shown.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        std::string caption = m_pages[i]->Caption();
        TCITEMA item{TCIF_TEXT, 0, 0, caption.data(), 0, 0, 0};
        SendMessageA(m_handle, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
        PlacePage(m_pages[i]);
    }
    ShowActive();
}

void TPageControl::PlacePage(TTabSheet* page) {
    // Below the row of tabs, inside the control's frame.
    page->SetBounds(4, 26, std::max(0, Width() - 8), std::max(0, Height() - 30));
}

TTabSheet* TPageControl::Page(int index) const {
    return index >= 0 && index < PageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

TTabSheet* TPageControl::ActivePage() const {
    return Page(m_active);
}

void TPageControl::SetActivePage(TTabSheet* page) {
    auto found = std::find(m_pages.begin(), m_pages.end(), page);
    // A page that is not in this control is ignored.
    if (found != m_pages.end())
        SetActivePageIndex(static_cast<int>(found - m_pages.begin()));
}

void TPageControl::SetActivePageIndex(int index) {
    // An out-of-range index is ignored, and the active page stays as it was.
    if (index < 0 || index >= PageCount())
        return;
    m_active = index;
    ShowActive();
}

void TPageControl::ShowActive() {
    // Keeps the tab selection and page visibility in step. TCM_SETCURSEL sends no TCN_SELCHANGE,
    // so OnChange runs only after the user picks a tab.
    if (HandleAllocated())
        SendMessageA(m_handle, TCM_SETCURSEL, static_cast<WPARAM>(m_active), 0);
    for (int i = 0; i < PageCount(); ++i)
        m_pages[static_cast<size_t>(i)]->SetVisible(i == m_active);
}

LRESULT TPageControl::NotifyNotify(NMHDR* header) {
    if (header->code == TCN_SELCHANGE) {
        // The control's new selection is copied into m_active before pages are shown and OnChange
        // runs, so the handler already sees the new ActivePage.
        m_active = static_cast<int>(SendMessageA(m_handle, TCM_GETCURSEL, 0, 0));
        ShowActive();
        if (OnChange)
            OnChange(this);
    }
    return 0;
}

} // namespace vsp::vcl
