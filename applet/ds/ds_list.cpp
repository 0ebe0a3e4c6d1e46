/*
 * Saves the address book to the registry and loads it back, and offers lookups and refresh marking
 * over entry lists. CBookEntryConfig maps an entry's four stored fields to named values.
 * LoadSaveAddressBook runs it through one CRegistryExchange for each subkey DS<index>, in list
 * order.
 */
#include "applet/ds/ds_list.h"

#include "applet/common/mac_text.h"
#include "applet/common/registry_exchange.h"
#include "applet/ds/scoutel_key.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kEntryPrefix[] = "DS";

// The stored fields of an address-book entry as a settings object.
class CBookEntryConfig : public CConfig {
public:
    explicit CBookEntryConfig(DSListEntry* entry) : m_entry(entry) {}

    void Exchange(CConfigExchange* exchange) override {
        CFX_DWord(exchange, "DestinationIp", &m_entry->ip);
        CFX_Int(exchange, "Access", &m_entry->access);
        CFX_Int(exchange, "Port", &m_entry->port);
        CFX_String(exchange, "Comment", &m_entry->comment);
    }

private:
    DSListEntry* m_entry;
};

// Index 3 gives "DS3".
CString SubkeyName(int index) {
    CString name;
    name.Format("%s%d", kEntryPrefix, index);
    return name;
}

} // namespace

CDSList::CDSList() {
    // The load result is not kept: when the key is missing, the book simply stays empty.
    LoadSaveAddressBook(FALSE);
}

CDSList::~CDSList() {
    if (m_saveOnDestruction)
        LoadSaveAddressBook(TRUE);
}

BOOL CDSList::LoadSaveAddressBook(BOOL store) {
    HKEY root = nullptr;
    LONG opened = store ? RegCreateKeyA(HKEY_LOCAL_MACHINE, kScoutelKey, &root)
                        : RegOpenKeyA(HKEY_LOCAL_MACHINE, kScoutelKey, &root);
    if (opened != ERROR_SUCCESS)
        return FALSE;
    // The exchange closes the root; missing values keep the entry's defaults, and a value
    // that cannot be written fails the entry's exchange.
    CRegistryExchange exchange(store, root, TRUE, store);
    if (!store) {
        m_addressBook.clear();
        // Loading stops at the first index with no subkey, so entries after a gap are never read.
        for (int index = 0;; ++index) {
            CString name = SubkeyName(index);
            if (!exchange.OpenGroup(name, FALSE))
                break;
            DSListEntry entry;
            CBookEntryConfig config(&entry);
            exchange.Exchange(&config);
            m_addressBook.push_back(entry);
        }
        return TRUE;
    }
    int index = 0;
    BOOL saved = TRUE;
    for (DSListEntry& entry : m_addressBook) {
        CBookEntryConfig config(&entry);
        // An entry that could not be written is a book that was not saved.
        if (!exchange.OpenGroup(SubkeyName(index), TRUE) || !exchange.Exchange(&config))
            saved = FALSE;
        ++index;
    }
    exchange.OpenGroup(nullptr, TRUE);
    // Suppose five subkeys were saved before and there are three entries now. Then DS3 and DS4 are
    // deleted, and the loop stops when DS5 cannot be deleted.
    while (exchange.DeleteGroup(SubkeyName(index)))
        ++index;
    return saved;
}

DSListEntry* CDSList::FindByIpMac(DSEntryList& list, DWORD ip, const BYTE mac[6]) {
    for (DSListEntry& entry : list)
        if (entry.ip == ip && CompareMac(entry.status.ethernet, mac) == 0)
            return &entry;
    return nullptr;
}

DSListEntry* CDSList::FindByIpPortAccess(DSEntryList& list, DWORD ip, int port, int access) {
    for (DSListEntry& entry : list)
        if (entry.ip == ip && entry.port == port && entry.access == access)
            return &entry;
    return nullptr;
}

void CDSList::MarkPending(DSEntryList& list, BOOL start) {
    for (DSListEntry& entry : list) {
        if (start) {
            entry.location = -1;
            // This is an assignment, not an OR: any other response bits are dropped when a refresh
            // starts, while the end of a refresh clears only the refresh bit.
            entry.respstatus = kRespRefreshing;
            entry.status.Clear(FALSE);
        } else {
            entry.respstatus &= ~kRespRefreshing;
        }
        entry.BuildStatusText();
    }
}
