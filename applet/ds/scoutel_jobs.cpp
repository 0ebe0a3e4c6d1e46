// The device-server manager's buttons that run jobs on the selected device server, and its
// tuning settings (Ctrl+S).

#include "applet/common/dialog_helpers.h"
#include "applet/common/mac_text.h"
#include "applet/common/message_dialog.h"
#include "applet/ds/ds_config.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_jobs.h"
#include "applet/ds/ds_status_dlg.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning_dlg.h"
#include "applet/ds/ds_upgrade.h"
#include "applet/ds/scoutel_dlg.h"
#include "applet/ds/scoutel_templates.h"
#include "devserver/command_port.h"

#include <cstring>

namespace {

using devserver::kCommandPort;

// Runs the manager's button jobs. Each handler first picks its target: in mode 2 a COM port
// through OpenSerialExchange, otherwise a list entry through RequireEntry. It then builds a serial
// or network exchange with the dialog as its parent; PrepareExchange also makes OnEntryNotify the
// network exchange's notify procedure. One job object runs through Exchange, and jobs that change
// the device server close the exchange and refresh the list after success. Change IP addresses the
// device by MAC from the broadcast address and afterwards looks for it again in the refreshed
// local list.
void NothingSelected() {
    ShowMessageId(IDS_DS_NONE_SELECTED, MB_ICONERROR);
}

} // namespace

// The nothing-selected message comes first; a selected entry may still be refused by the broadcast
// check in GetSelectedEntry, which shows its own message, so null can mean either.
DSListEntry* CScoutelDlg::RequireEntry(BOOL checkBroadcast) {
    if (m_current == nullptr || m_current->GetSelectedEntry() == nullptr) {
        NothingSelected();
        return nullptr;
    }
    return GetSelectedEntry(checkBroadcast);
}

// On success the returned exchange holds the open port and has the dialog as its parent; a missing
// selection or a busy port each shows its message and yields null.
std::unique_ptr<CDSSerialExchange> CScoutelDlg::OpenSerialExchange(DWORD flags) {
    CString port = GetSelectedComPort();
    if (port.IsEmpty()) {
        NothingSelected();
        return nullptr;
    }
    auto exchange = std::make_unique<CDSSerialExchange>(TRUE, port, flags);
    if (!exchange->IsPortOpen()) {
        ShowMessageId(IDS_DS_SERIAL_PORT_BUSY, 0);
        return nullptr;
    }
    exchange->GetDialog().SetParentWindow(this);
    return exchange;
}

void CScoutelDlg::PrepareExchange(CDSNetworkExchange& exchange) {
    exchange.GetDialog().SetParentWindow(this);
    exchange.SetNotifyProc(OnEntryNotify, this);
}

void CScoutelDlg::CloseAndRefresh(CDSNetworkExchange& exchange) {
    exchange.Close();
    OnRefresh();
}

// Mode 2 opens the settings over the selected COM port by name; the other modes open them over the
// network for the selected entry and refresh the list only when that call reports a change through
// needsRefresh.
void CScoutelDlg::OnSettings(BOOL showLog) {
    if (m_accessMode == 2) {
        CString port = GetSelectedComPort();
        if (port.IsEmpty()) {
            NothingSelected();
            return;
        }
        OpenDSSettingsOverSerial(this, port, showLog);
        return;
    }
    DSListEntry* entry = RequireEntry(TRUE);
    if (entry == nullptr)
        return;
    BOOL needsRefresh = FALSE;
    OpenDSSettingsOverNetwork(this, entry, OnEntryNotify, this, &needsRefresh, showLog);
    if (needsRefresh)
        OnRefresh();
}

void CScoutelDlg::OnUpgrade() {
    if (m_accessMode == 2) {
        std::unique_ptr<CDSSerialExchange> exchange = OpenSerialExchange(kDSLogin);
        if (exchange == nullptr)
            return;
        exchange->GetDialog().SetCaption(LoadDSString(IDS_DS_UPGRADING));
        CSerialUpgradeJob job;
        exchange->Exchange(&job);
        return;
    }
    DSListEntry* entry = RequireEntry(TRUE);
    if (entry == nullptr)
        return;
    CDSNetworkExchange exchange(TRUE, entry, 0);
    PrepareExchange(exchange);
    // One block in flight at a time.
    exchange.ModifyFlags(kDSAsync, 0);
    exchange.GetDialog().SetCaption(LoadDSString(IDS_DS_UPGRADING));
    CNetworkUpgradeJob job;
    // The upgrade status check receives the address of the job's m_normalFirmware.
    exchange.SetStatusCallback(UpgradeStatusCheck, &job.m_normalFirmware);
    // The close and the refresh happen only when the exchange reports success; a failed upgrade
    // leaves the list as it was.
    if (exchange.Exchange(&job))
        CloseAndRefresh(exchange);
}

void CScoutelDlg::OnInitialize() {
    if (m_accessMode == 2) {
        std::unique_ptr<CDSSerialExchange> exchange = OpenSerialExchange(kDSLogin);
        if (exchange == nullptr)
            return;
        CFactoryDefaultsJob job;
        exchange->Exchange(&job);
        return;
    }
    DSListEntry* entry = RequireEntry(TRUE);
    if (entry == nullptr)
        return;
    // Over the network, initialisation is allowed only for entries reached over UDP access; every
    // other access kind gets the not-allowed message.
    if (entry->access != kAccessUdp) {
        ShowMessageId(IDS_DS_INIT_NOT_ALLOWED, 0);
        return;
    }
    CDSNetworkExchange exchange(TRUE, entry, kDSLogin);
    PrepareExchange(exchange);
    exchange.SetStatusCallback(InitializeStatusCheck, nullptr);
    CInitializeJob job;
    if (exchange.Exchange(&job))
        CloseAndRefresh(exchange);
}

void CScoutelDlg::OnRoutingStatus() {
    DSListEntry* entry = RequireEntry(TRUE);
    if (entry == nullptr)
        return;
    // Routing status is refused for entries reached in-band.
    if (entry->access == kAccessInband) {
        ShowMessageId(IDS_DS_UDP_REQUIRED, 0);
        return;
    }
    CDSNetworkExchange exchange(FALSE, entry, kDSRawNames);
    PrepareExchange(exchange);
    CDSStatusDlg status(&exchange, this);
    // The status dialog opens only when its job ran successfully.
    if (status.RunJob())
        status.DoModal();
}

// Buzz changes nothing on the device server, so no refresh follows it.
void CScoutelDlg::OnBuzz() {
    DSListEntry* entry = RequireEntry(TRUE);
    if (entry == nullptr)
        return;
    CDSNetworkExchange exchange(TRUE, entry, 0);
    PrepareExchange(exchange);
    exchange.SetStatusCallback(BuzzStatusCheck, nullptr);
    CBuzzJob job;
    exchange.Exchange(&job);
}

void CScoutelDlg::OnChangeIp() {
    // Change IP exists only for the local segment; RequireEntry gets FALSE because this job works
    // by broadcast and must reach entries that answer nowhere else.
    if (m_accessMode != 0)
        return;
    DSListEntry* entry = RequireEntry(FALSE);
    if (entry == nullptr)
        return;
    BYTE mac[6];
    // The MAC is copied up front because the search after the refresh matches rows against this
    // copy.
    std::memcpy(mac, entry->status.ethernet, sizeof mac);
    CDSNetworkExchange exchange(TRUE, kBroadcastIp, 0, kCommandPort);
    exchange.SetMacText(entry->GetMacText());
    // The request carries the password: it goes to the device server's own address once the
    // MAC has found it there. Only a device server that answers nowhere but on the broadcast
    // is still addressed by broadcast.
    if ((entry->respstatus & kRespAnsweredAtIp) != 0)
        exchange.ModifyFlags(0, kDSMacMapping);
    PrepareExchange(exchange);
    exchange.GetDialog().SetCaption(LoadDSString(IDS_DS_CHANGING_IP));
    exchange.SetStatusCallback(ChangeIpStatusCheck, nullptr);
    CChangeIpJob job(entry->ip, mac);
    if (!exchange.Exchange(&job))
        return;
    exchange.Close();
    // After success the local list is cleared and refreshed, and rows are then searched by MAC. A
    // match that answers at its IP is just selected; a match that does not gets the unreachable
    // message; no match at all gets the lost-after-change message.
    SelectListItem(&m_localList, -1);
    m_lists.Refresh(kRefreshLocalSegment, &m_localList);
    UpdateInformation();
    SetForegroundWindow();
    for (int row = 0; row < m_localList.GetItemCount(); ++row) {
        DSListEntry* found = m_localList.EntryAt(row);
        if (found == nullptr || CompareMac(found->status.ethernet, mac) != 0)
            continue;
        SelectListItem(&m_localList, row);
        UpdateInformation();
        if ((found->respstatus & kRespAnsweredAtIp) == 0)
            ShowMessageId(IDS_DS_NEW_IP_UNREACHABLE, 0);
        return;
    }
    ShowMessageId(IDS_DS_LOST_AFTER_CHANGE_IP, 0);
}

void CScoutelDlg::OnTuningSettings() {
    CScoutelSettingsDlg dialog(this);
    dialog.DoModal();
}
