/*
 * Selection dialog whose Select button takes the highlighted device-server entry only when its
 * reply flags fit m_options. It then copies the entry into m_selected and closes with IDOK.
 */
#include "applet/ds/ds_select_dlg.h"

#include "applet/common/message_dialog.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/scoutel_templates.h"

IMPLEMENT_DYNAMIC(CDSSelectDlg, CScoutelDlg)

namespace {

constexpr int kSelectMinimumHeight = 480;

} // namespace

CDSSelectDlg::CDSSelectDlg(CWnd* parent) : CScoutelDlg(IDD_DS_SELECT, parent) {
    m_defaultButton = IDOK;
    m_minimumHeight = kSelectMinimumHeight;
}

BOOL CDSSelectDlg::OnInitDialog() {
    // The access mode is forced before the base initialisation runs. The combo is disabled only
    // after it.
    if ((m_options & kSelectLocalOnly) != 0)
        SetInitialAccessMode(0);
    BOOL result = CScoutelDlg::OnInitDialog();
    if ((m_options & kSelectLocalOnly) != 0 && GetDlgItem(IDC_ACCESS_MODE) != nullptr)
        GetDlgItem(IDC_ACCESS_MODE)->EnableWindow(FALSE);
    return result;
}

void CDSSelectDlg::OnOK() {
    DSListEntry* entry = CurrentList() != nullptr ? CurrentList()->GetSelectedEntry() : nullptr;
    if (entry == nullptr)
        return;
    BOOL accept = (m_options & kSelectAcceptUnreachable) != 0;
    // This check holds even with kSelectAcceptUnreachable: an entry with none of the three reply
    // flags can never be selected.
    if ((entry->respstatus & (kRespAnsweredAtIp | kRespBroadcast | kRespIcmp)) == 0) {
        ShowMessageId(IDS_DS_SELECT_NO_REPLY, 0);
        return;
    }
    // Example: an entry known only by ICMP, in access mode 0 and without the accept option, gets
    // the unreachable message.
    if (!accept && GetAccessMode() == 0 && (entry->respstatus & kRespAnsweredAtIp) == 0) {
        ShowMessageId(IDS_DS_SELECT_UNREACHABLE, 0);
        return;
    }
    if (!accept && (entry->respstatus & kRespAnsweredAtIp) != 0 && entry->status.extstatus == 0) {
        ShowMessageId(IDS_DS_OLD_FIRMWARE, 0);
        return;
    }
    m_selected = *entry;
    EndDialog(IDOK);
}
