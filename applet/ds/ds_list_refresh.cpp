// A refresh of one of the manager's lists, around the refresh dialog: the marks before and
// after it, and the messages about a taken broadcast port and an empty list.

#include "applet/common/message_dialog.h"
#include "applet/ds/ds_list.h"
#include "applet/ds/ds_list_ctrl.h"
#include "applet/ds/ds_refresh_dlg.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning.h"
#include "applet/ds/scoutel_templates.h"

void CDSList::MarkPending(DSEntryList& list, CDSListCtrl* control, BOOL start) {
    // Marks the list itself, then rewrites every row of the control. A null control, or one
    // without a window yet, is skipped.
    MarkPending(list, start);
    if (control != nullptr && control->GetSafeHwnd() != nullptr)
        control->UpdateAllRows();
}

void CDSList::Refresh(int mode, CDSListCtrl* control) {
    EnsureDSResources();
    // Any mode other than kRefreshAddressBook refreshes the local-segment list.
    DSEntryList& list = mode == kRefreshAddressBook ? m_addressBook : m_localSegment;
    {
        // The dialog is scoped so it is gone before the empty-list message. Its broadcast-port
        // result is read before it runs, and its ICMP result after.
        CDSRefreshDlg dialog(mode, &list, control, m_owner);
        m_broadcastPortBusy = dialog.m_broadcastPortBusy;
        if (dialog.m_broadcastPortBusy)
            ShowMessageId(IDS_DS_BROADCAST_PORT_BUSY, MB_ICONEXCLAMATION);
        MarkPending(list, control, TRUE);
        dialog.DoModal();
        m_icmpAvailable = dialog.IsIcmpAvailable();
    }
    ScoutelTuning& tuning = ScoutelSettings().Values();
    int& suppressed = mode == kRefreshAddressBook ? tuning.dontShowAddressBookEmptyWarning
                                                  : tuning.dontShowLocalServersEmptyWarning;
    // The message appears only for an empty list whose setting is still 0. A MSG_DONTSHOWAGAIN
    // answer sets that mode's setting to 1, which keeps later refreshes silent.
    if (list.empty() && suppressed == 0) {
        if (m_owner != nullptr && m_owner->GetSafeHwnd() != nullptr)
            m_owner->SetForegroundWindow();
        int answer =
            ShowMessageId(mode == kRefreshAddressBook ? IDS_DS_BOOK_EMPTY : IDS_DS_NONE_DISCOVERED,
                          MB_ICONINFORMATION | MSG_DONTSHOWAGAIN);
        if ((answer & MSG_DONTSHOWAGAIN) != 0)
            suppressed = 1;
    }
    // The entries are unmarked only after any message has been closed.
    MarkPending(list, control, FALSE);
}
