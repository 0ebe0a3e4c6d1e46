#pragma once
// The device-server manager's lists: the address book, kept in the registry under
// HKLM\Software\OMBREL\Scoutel as the subkeys "DS0", "DS1", ... (values DestinationIp, Access,
// Port, Comment), and the local-segment list that a broadcast refresh fills.
//
// User-interface thread only, except that a running exchange's worker updates the status
// fields of the entry attached to it (see CDSNetworkExchange).

#include "applet/ds/ds_list_entry.h"

#include <list>

class CDSListCtrl;
class CWnd;

using DSEntryList = std::list<DSListEntry>;

// The refresh modes: the local segment (by broadcast) and the address book.
constexpr int kRefreshLocalSegment = 0;
constexpr int kRefreshAddressBook = 1;

class CDSList {
public:
    // Loads the address book.
    CDSList();
    // Saves the address book when SetSaveOnDestruction(TRUE) was called.
    ~CDSList();
    CDSList(const CDSList&) = delete;
    CDSList& operator=(const CDSList&) = delete;

    void SetSaveOnDestruction(BOOL save) { m_saveOnDestruction = save; }
    // The manager that owns the lists: it is brought forward for the empty-list messages, and
    // told when the address book could not be saved.
    void SetOwner(CWnd* owner) { m_owner = owner; }

    // Load (store FALSE): when the key opens, the book is replaced by the subkeys DS0, DS1, ...
    // up to the first missing one. Store (TRUE): every entry into the subkey of its index, then
    // the subkeys of the following indexes are deleted until one cannot be, so that entries
    // removed since the last save disappear. FALSE when the key cannot be opened or an entry
    // cannot be written.
    BOOL LoadSaveAddressBook(BOOL store);

    DSEntryList& AddressBook() { return m_addressBook; }
    const DSEntryList& AddressBook() const { return m_addressBook; }
    DSEntryList& LocalSegment() { return m_localSegment; }

    // The first entry whose fields equal the given ones, or null.
    static DSListEntry* FindByIpMac(DSEntryList& list, DWORD ip, const BYTE mac[6]);
    static DSListEntry* FindByIpPortAccess(DSEntryList& list, DWORD ip, int port, int access);

    // Marks every entry of the list at the start of a refresh (not located, refresh running,
    // status cleared but for the MAC) or at its end (refresh bit cleared), and rebuilds its
    // status text.
    static void MarkPending(DSEntryList& list, BOOL start);
    // The same, then every row of the list control is redrawn.
    static void MarkPending(DSEntryList& list, CDSListCtrl* control, BOOL start);

    // Refreshes the mode's list (kRefreshLocalSegment or kRefreshAddressBook) shown in the
    // control: message 424 first when the broadcast port is taken, the refresh dialog, then
    // message 426 or 427 (unless the person asked not to see it again) when the list is
    // empty. User-interface thread.
    void Refresh(int mode, CDSListCtrl* control);
    // What the last refresh learned of ICMP: FALSE when no ICMP socket could be had.
    BOOL WasIcmpAvailable() const { return m_icmpAvailable; }
    // Whether the last refresh found its broadcast port taken (message 424): its broadcast
    // left from another port, whose replies a device server may not send.
    BOOL WasBroadcastPortBusy() const { return m_broadcastPortBusy; }

private:
    BOOL m_saveOnDestruction = FALSE;
    CWnd* m_owner = nullptr;
    BOOL m_icmpAvailable = TRUE;
    BOOL m_broadcastPortBusy = FALSE;
    DSEntryList m_addressBook;
    DSEntryList m_localSegment;
};
