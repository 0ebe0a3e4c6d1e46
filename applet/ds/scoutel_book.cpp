// The device-server manager's address-book editing: Add (also from the local segment), Remove
// and Edit. The book never holds two entries with the same IP, port and access method.

#include "applet/common/dialog_helpers.h"
#include "applet/common/message_dialog.h"
#include "applet/ds/address_book_entry_dlg.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/scoutel_dlg.h"
#include "devserver/command_port.h"

#include <iterator>

namespace {

using devserver::kCommandPort;

} // namespace

// Entries match only on IP, port and access together; except lets an edited entry ignore itself.
BOOL CScoutelDlg::IsDuplicateBookEntry(DWORD ip, int port, int access,
                                       const DSListEntry* except) const {
    for (const DSListEntry& entry : m_lists.AddressBook())
        if (&entry != except && entry.ip == ip && entry.port == port && entry.access == access)
            return TRUE;
    return FALSE;
}

void CScoutelDlg::OnAddEntry() {
    CAddressBookEntryDlg dialog(this);
    // Mode 0 adds the selected local-segment device server with fixed UDP command-port values,
    // mode 1 opens an empty dialog, and any other mode does nothing.
    if (m_accessMode == 0) {
        DSListEntry* local = m_localList.GetSelectedEntry();
        if (local == nullptr) {
            ShowMessageId(IDS_DS_NONE_SELECTED, MB_ICONERROR);
            return;
        }
        // The duplicate check runs before the dialog as well, so a local device server already in
        // the book is refused without asking.
        if (IsDuplicateBookEntry(local->ip, kCommandPort, kAccessUdp, nullptr)) {
            ShowMessageId(IDS_DS_DUPLICATE_ENTRY, 0);
            return;
        }
        dialog.m_ip = local->ip;
        // The IP comes from the local entry and cannot be changed in the dialog.
        dialog.m_ipEditable = FALSE;
        dialog.m_access = kAccessUdp;
        dialog.m_port = kCommandPort;
        dialog.m_comment = "Local DS";
        dialog.m_dataPort = static_cast<int>(local->status.dataport);
    } else if (m_accessMode != 1) {
        return;
    }
    if (dialog.DoModal() != IDOK)
        return;
    // The check runs again because the fields may have changed in the dialog.
    if (IsDuplicateBookEntry(dialog.m_ip, dialog.m_port, dialog.m_access, nullptr)) {
        ShowMessageId(IDS_DS_DUPLICATE_ENTRY, 0);
        return;
    }
    DSListEntry entry;
    entry.ip = dialog.m_ip;
    entry.comment = dialog.m_comment;
    entry.port = dialog.m_port;
    entry.access = dialog.m_access;
    entry.BuildStatusText();
    DSEntryList& book = m_lists.AddressBook();
    book.push_back(entry);
    // The list row is given the address of the book's new last element.
    int row = m_bookList.InsertEntry(&book.back(), -1);
    SelectListItem(&m_bookList, row);
    // Only mode 1 refreshes after an addition.
    if (m_accessMode == 1)
        OnRefresh();
}

void CScoutelDlg::OnRemoveEntry() {
    if (m_accessMode != 1)
        return;
    int row = GetSelectedListItem(&m_bookList);
    // A row with no entry, as when nothing is selected, is reported as none selected.
    DSListEntry* entry = m_bookList.EntryAt(row);
    if (entry == nullptr) {
        ShowMessageId(IDS_DS_NONE_SELECTED, MB_ICONERROR);
        return;
    }
    // The list row is deleted before the book element it points to is erased; the book is searched
    // by address.
    m_bookList.DeleteItem(row);
    DSEntryList& book = m_lists.AddressBook();
    for (auto found = book.begin(); found != book.end(); ++found) {
        if (&*found == entry) {
            book.erase(found);
            break;
        }
    }
    int count = m_bookList.GetItemCount();
    // The selection moves to the row that took the removed row's place, or to the new last row
    // when the last row was removed.
    if (count > 0)
        SelectListItem(&m_bookList, row < count ? row : count - 1);
    UpdateInformation();
}

void CScoutelDlg::OnEditEntry() {
    if (m_accessMode != 1)
        return;
    DSListEntry* entry = m_bookList.GetSelectedEntry();
    if (entry == nullptr) {
        ShowMessageId(IDS_DS_NONE_SELECTED, MB_ICONERROR);
        return;
    }
    CAddressBookEntryDlg dialog(this);
    dialog.m_ip = entry->ip;
    dialog.m_comment = entry->comment;
    dialog.m_access = entry->access;
    dialog.m_port = entry->port;
    dialog.m_dataPort = static_cast<int>(entry->status.dataport);
    if (dialog.DoModal() != IDOK)
        return;
    // An edit may not make the entry the twin of another one, as an addition may not.
    if (IsDuplicateBookEntry(dialog.m_ip, dialog.m_port, dialog.m_access, entry)) {
        ShowMessageId(IDS_DS_DUPLICATE_ENTRY, 0);
        return;
    }
    // The fields are written only after the duplicate check has passed, so a refused edit leaves
    // the entry as it was.
    entry->ip = dialog.m_ip;
    entry->comment = dialog.m_comment;
    entry->access = dialog.m_access;
    entry->port = dialog.m_port;
    m_bookList.UpdateEntry(entry);
    // The refresh runs after every accepted edit, in any access mode that reaches this point.
    OnRefresh();
}
