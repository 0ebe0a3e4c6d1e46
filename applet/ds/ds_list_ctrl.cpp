/*
 * A list control showing one row per DSListEntry, with the entry's address stored as the row's
 * item data and the columns chosen by the control's kind. Setup must run first: it sets the
 * images, the backing list and the columns, then fills the rows. UpdateRow writes the text
 * columns, and custom draw paints the icons in the first column. In the address book, a row
 * dragged in the base control is moved the same way in the backing list, so the two orders always
 * match.
 */
#include "applet/ds/ds_list_ctrl.h"

#include "applet/common/dialog_helpers.h"
#include "applet/ds/ds_images.h"

#include <iterator>

IMPLEMENT_DYNAMIC(CDSListCtrl, CDragListCtrl)

namespace {

struct ColumnDefinition {
    const char* title;
    int width;
};

constexpr ColumnDefinition kLocalColumns[] = {
    {"Status", 60}, {"MAC", 100}, {"IP", 150}, {"Owner/Device name", 100}};
constexpr ColumnDefinition kBookColumns[] = {
    {"Status", 60}, {"IP", 120}, {"Access", 80}, {"Owner/Device name", 100}, {"Comment", 100}};

} // namespace

void CDSListCtrl::Setup(CDSImages* images, DSEntryList* entries) {
    m_images = images;
    m_entries = entries;
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // Deletes every existing column, so Setup can run again on the same control.
    while (DeleteColumn(0)) {
    }
    int count = 0;
    if (m_kind == DSListKind::LocalSegment) {
        for (const ColumnDefinition& column : kLocalColumns)
            InsertColumn(count++, column.title, LVCFMT_LEFT, column.width);
    } else {
        for (const ColumnDefinition& column : kBookColumns)
            InsertColumn(count++, column.title, LVCFMT_LEFT, column.width);
        // The book's rows carry their five columns when they are dragged.
        SetColumnCount(count);
    }
    DeleteAllItems();
    // The row pointers stay valid because std::list never moves its elements on insert or splice.
    for (DSListEntry& entry : *entries)
        InsertEntry(&entry, -1);
}

int CDSListCtrl::InsertEntry(DSListEntry* entry, int row) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row < 0 ? GetItemCount() : row;
    // The text is left empty here, because UpdateRow fills every column once the row exists.
    item.pszText = const_cast<LPSTR>("");
    item.lParam = reinterpret_cast<LPARAM>(entry);
    int index = InsertItem(&item);
    // A failed insert returns -1 and writes nothing.
    if (index >= 0)
        UpdateRow(index);
    return index;
}

void CDSListCtrl::RemoveEntry(const DSListEntry* entry) {
    int row = FindRow(entry);
    if (row >= 0)
        DeleteItem(row);
}

void CDSListCtrl::UpdateEntry(const DSListEntry* entry) {
    int row = FindRow(entry);
    if (row >= 0)
        UpdateRow(row);
}

void CDSListCtrl::UpdateAllRows() {
    for (int row = 0; row < GetItemCount(); ++row)
        UpdateRow(row);
    Invalidate();
}

void CDSListCtrl::UpdateRow(int index) {
    DSListEntry* entry = EntryAt(index);
    if (entry == nullptr)
        return;
    // Column 0 stays empty because OnCustomDraw draws its icons.
    SetItemText(index, 0, "");
    if (m_kind == DSListKind::LocalSegment) {
        SetItemText(index, 1, entry->GetMacText());
        SetItemText(index, 2, entry->GetIpText());
        SetItemText(index, 3, entry->GetNameText());
    } else {
        SetItemText(index, 1, entry->GetIpText());
        SetItemText(index, 2, entry->GetAccessText());
        SetItemText(index, 3, entry->GetNameText());
        SetItemText(index, 4, entry->comment);
    }
    CRect rect;
    // The row's bounds are repainted so that changed icons show, since the icons are not part of
    // the item text.
    if (GetItemRect(index, &rect, LVIR_BOUNDS))
        InvalidateRect(&rect);
}

int CDSListCtrl::FindRow(const DSListEntry* entry) {
    return FindListItemByData(this, reinterpret_cast<LPARAM>(entry));
}

DSListEntry* CDSListCtrl::EntryAt(int row) {
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<DSListEntry*>(GetItemData(row));
}

DSListEntry* CDSListCtrl::GetSelectedEntry() {
    return EntryAt(GetSelectedListItem(this));
}

void CDSListCtrl::OnRowMoved(int from, int to) {
    // Only the address book has a backing order to keep. Equal or out-of-range indexes change
    // nothing.
    if (m_kind != DSListKind::AddressBook || m_entries == nullptr || from == to)
        return;
    int size = static_cast<int>(m_entries->size());
    if (from < 0 || to < 0 || from >= size || to >= size)
        return;
    // The book follows the visible order, so the saved order is the one the user sees.
    auto moving = std::next(m_entries->begin(), from);
    // splice inserts before the target, so a move downwards aims one past the destination. In A B
    // C D E, moving from 1 to 3 puts B before E, giving A C D B E. Moving from 3 to 1 puts D
    // before B, giving A D B C E.
    auto target = std::next(m_entries->begin(), to > from ? to + 1 : to);
    m_entries->splice(target, *m_entries, moving);
}

BOOL CDSListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // Handled notices return TRUE, so the base class never sees them. All other notices go on
        // to CDragListCtrl.
        if (header->code == NM_CUSTOMDRAW) {
            *result = OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
            return TRUE;
        }
        if (header->code == DLN_ROWMOVED) {
            auto* moved = reinterpret_cast<NMDRAGLIST*>(lParam);
            OnRowMoved(moved->oldIndex, moved->newIndex);
            *result = 0;
            return TRUE;
        }
    }
    return CDragListCtrl::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CDSListCtrl::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
    DWORD stage = draw->nmcd.dwDrawStage;
    // Asking for item notices, then sub-item notices, is what lets column 0 be drawn on its own.
    if (stage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    if (stage == CDDS_ITEMPREPAINT)
        return CDRF_NOTIFYSUBITEMDRAW;
    if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM) || draw->iSubItem != 0)
        return CDRF_DODEFAULT;
    auto* entry = reinterpret_cast<const DSListEntry*>(draw->nmcd.lItemlParam);
    if (entry == nullptr || m_images == nullptr)
        return CDRF_DODEFAULT;
    HDC dc = draw->nmcd.hdc;
    RECT cell = draw->nmcd.rc;
    BOOL selected = (draw->nmcd.uItemState & CDIS_SELECTED) != 0;
    // The background is filled here by hand because CDRF_SKIPDEFAULT turns off the default
    // painting of this cell.
    HBRUSH brush = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    FillRect(dc, &cell, brush);
    m_images->DrawEntryIcons(dc, cell, *entry, (draw->nmcd.uItemState & CDIS_FOCUS) != 0);
    return CDRF_SKIPDEFAULT;
}
