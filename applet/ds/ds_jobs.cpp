/*
 * Runs the device-server jobs against a concrete exchange and supplies the status checks that vet
 * a job first. Each job's Exchange casts the generic exchange to the network or serial type it
 * expects and drives it step by step. Each check reads single flag characters of the status (mode,
 * connection, IP configuration, error mode) and puts questions to the person through AskUser
 * before the job changes anything.
 */
#include "applet/ds/ds_jobs.h"

#include "applet/common/network_helpers.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"

#include <cstring>

namespace {

// A question whose Close (or Cancel) ends the run: the check refuses the job.
void Refuse(CDSExchange* exchange, UINT message) {
    exchange->AskUser(nullptr, nullptr, message, {kAnswerClose});
}

BOOL InUpgradeMode(const DSStatus& status) {
    return status.flags[kFlagMode] == 'L';
}

BOOL IsInband(CDSExchange* exchange) {
    return (exchange->GetFlags() & kDSInband) != 0;
}

} // namespace

BOOL HasDataConnection(const DSStatus& status) {
    return status.flags[kFlagConnection] != '*';
}

CChangeIpJob::CChangeIpJob(DWORD ip, const BYTE mac[6]) : m_ip(ip) {
    std::memcpy(m_mac, mac, sizeof m_mac);
}

void CChangeIpJob::Exchange(CConfigExchange* base) {
    auto* exchange = static_cast<CDSNetworkExchange*>(base);
    // The page edits m_ip in place, so the address formatted below is the one the person entered.
    exchange->AskUser(RUNTIME_CLASS(CDSChangeIPDlg), &m_ip, 0, {kAnswerOk, kAnswerCancel});
    // "A", the MAC, "/", the password (filled in by SendFormatted), "/" and the new IP.
    CString format;
    format.Format("A%d.%d.%d.%d.%d.%d/%%s/%s", m_mac[0], m_mac[1], m_mac[2], m_mac[3], m_mac[4],
                  m_mac[5], IpToText(m_ip));
    exchange->SendFormatted(format);
}

void CBuzzJob::Exchange(CConfigExchange* base) {
    static_cast<CDSExchange*>(base)->SendCommand("B", nullptr, nullptr, TRUE);
}

void InitializeUntilClean(CDSNetworkExchange* exchange, DSStatus* status) {
    for (BOOL first = TRUE;; first = FALSE) {
        // Only the passes after the first ask whether to try again.
        if (!first)
            exchange->AskUser(nullptr, nullptr, IDS_DS_STILL_ERROR_MODE,
                              {kAnswerRetry, kAnswerCancel});
        exchange->Initialize();
        exchange->RebootAndReselect(IDS_DS_LOST_AFTER_INIT);
        exchange->QueryStatus(status, IDS_DS_LOST_AFTER_INIT, TRUE);
        // The status from the last pass stays in *status for the caller.
        if (status->flags[kFlagErrorMode] != 'E')
            return;
    }
}

void CInitializeJob::Exchange(CConfigExchange* base) {
    DSStatus status;
    InitializeUntilClean(static_cast<CDSNetworkExchange*>(base), &status);
}

void CFactoryDefaultsJob::Exchange(CConfigExchange* base) {
    auto* exchange = static_cast<CDSSerialExchange*>(base);
    exchange->AskUser(nullptr, nullptr, IDS_DS_FACTORY_DEFAULTS, {kAnswerOk, kAnswerCancel});
    exchange->WaitForProgrammingMode();
    exchange->Initialize();
    exchange->Reboot();
}

void CRoutingStatusJob::Exchange(CConfigExchange* base) {
    auto* exchange = static_cast<CDSNetworkExchange*>(base);
    exchange->QueryStatus(&m_status, 0, TRUE);
    if (m_status.extstatus == 0)
        Refuse(exchange, IDS_DS_OLD_FIRMWARE);
    if (InUpgradeMode(m_status))
        Refuse(exchange, IDS_DS_IN_UPGRADE_MODE);
    // The exchange sends names as they are: "U" alone, its reply as text.
    CString text;
    CFX_String(exchange, "U", &text);
    // CFX_String only queues the load. The text holds the reply only once the pending request has
    // been collected, so this wait must come before Parse.
    exchange->WaitPending(1);
    // Reset first, so that no field of an earlier parse survives.
    m_routing = DSRoutingStatus();
    m_routing.Parse(text);
}

void UpgradeStatusCheck(CDSNetworkExchange* exchange, DSStatus* status, void* normalFirmware) {
    int* mark = static_cast<int*>(normalFirmware);
    if (InUpgradeMode(*status)) {
        *mark = 0;
        return;
    }
    *mark = 1;
    if (HasDataConnection(*status))
        exchange->AskUser(nullptr, nullptr, IDS_DS_DATA_CONNECTION, {kAnswerOk, kAnswerCancel});
}

void InitializeStatusCheck(CDSNetworkExchange* exchange, DSStatus* status, void*) {
    if (InUpgradeMode(*status))
        Refuse(exchange, IDS_DS_IN_UPGRADE_MODE);
    // An in-band exchange travels inside the data connection itself, so the question is asked only
    // on the other transports.
    if (HasDataConnection(*status) && !IsInband(exchange))
        exchange->AskUser(nullptr, nullptr, IDS_DS_DATA_CONNECTION, {kAnswerOk, kAnswerCancel});
    exchange->AskUser(nullptr, nullptr, IDS_DS_DEFAULTS_KEEP_IP, {kAnswerOk, kAnswerCancel});
}

void BuzzStatusCheck(CDSNetworkExchange* exchange, DSStatus* status, void*) {
    if (InUpgradeMode(*status))
        Refuse(exchange, IDS_DS_IN_UPGRADE_MODE);
    if (status->extstatus == 0)
        Refuse(exchange, IDS_DS_OLD_FIRMWARE);
}

void ChangeIpStatusCheck(CDSNetworkExchange* exchange, DSStatus* status, void*) {
    if (InUpgradeMode(*status))
        Refuse(exchange, IDS_DS_IN_UPGRADE_MODE);
    if (status->flags[kFlagIpConfig] != 'M')
        exchange->AskUser(nullptr, nullptr, IDS_DS_DHCP_CONFLICT, {kAnswerYes, kAnswerClose});
    if (HasDataConnection(*status))
        exchange->AskUser(nullptr, nullptr, IDS_DS_DATA_CONNECTION, {kAnswerYes, kAnswerClose});
}

void SettingsReadCheck(CDSNetworkExchange* exchange, DSStatus* status, void*) {
    if (InUpgradeMode(*status))
        Refuse(exchange, IDS_DS_IN_UPGRADE_MODE);
    if (status->flags[kFlagErrorMode] == 'E')
        exchange->AskUser(nullptr, nullptr, IDS_DS_INIT_RECOMMENDED, {kAnswerOk, kAnswerCancel});
}

void SettingsWriteCheck(CDSNetworkExchange* exchange, DSStatus* status, void*) {
    char connection = status->flags[kFlagConnection];
    // Unlike HasDataConnection, only the 'C' and 'U' connection flags count here, and in-band
    // exchanges are again exempt.
    if ((connection == 'C' || connection == 'U') && !IsInband(exchange))
        exchange->AskUser(nullptr, nullptr, IDS_DS_DATA_CONNECTION, {kAnswerOk, kAnswerCancel});
}
