#pragma once
// CDSListCtrl: a device-server list of the manager, custom-drawn with full-row selection. Each
// row shows one entry of its list (item data: the entry); the status column draws the entry's
// three icons, the other columns its texts. The local-segment list has the columns "Status",
// "MAC", "IP" and "Owner/Device name"; the address-book list "Status", "IP", "Access",
// "Owner/Device name" and "Comment", and its rows can be dragged into a new order, which moves
// the entries in the book the same way.
//
// User-interface thread only.

#include "applet/common/drag_list.h"
#include "applet/ds/ds_list.h"

class CDSImages;

enum class DSListKind { LocalSegment, AddressBook };

class CDSListCtrl : public CDragListCtrl {
    DECLARE_DYNAMIC(CDSListCtrl)
public:
    explicit CDSListCtrl(DSListKind kind) : m_kind(kind) {}

    // Image list, columns, one row per entry of the list (which must outlive the control).
    void Setup(CDSImages* images, DSEntryList* entries);
    DSListKind GetKind() const { return m_kind; }
    DSEntryList* Entries() const { return m_entries; }

    // The column texts of a row from its entry (column 0 stays empty: it draws the icons).
    virtual void UpdateRow(int index);
    // Rows for entries that changed, appeared or went.
    void UpdateEntry(const DSListEntry* entry);
    // A row for an entry at a row of its own choosing: `row` (-1: the end).
    int InsertEntry(DSListEntry* entry, int row);
    void RemoveEntry(const DSListEntry* entry);
    // Every row's texts again, and a redraw.
    void UpdateAllRows();

    int FindRow(const DSListEntry* entry);
    DSListEntry* EntryAt(int row);
    // The selected row's entry, or null.
    DSListEntry* GetSelectedEntry();

    // The book list: the row moved, the entry moves to the same place in the book.
    virtual void OnRowMoved(int from, int to);

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);

    DSListKind m_kind;
    CDSImages* m_images = nullptr;
    DSEntryList* m_entries = nullptr;
};
