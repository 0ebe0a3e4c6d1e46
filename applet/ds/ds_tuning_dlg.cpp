/*
 * Fills the settings dialog's edits from the process-wide tuning values and, when the dialog is
 * saved, puts the edited set back in one assignment.
 */
#include "applet/ds/ds_tuning_dlg.h"

#include "applet/ds/ds_templates.h"
#include "applet/ds/ds_tuning.h"
#include "applet/ds/scoutel_templates.h"

IMPLEMENT_DYNAMIC(CScoutelSettingsDlg, CDialog)

CScoutelSettingsDlg::CScoutelSettingsDlg(CWnd* parent) : CDialog(IDD_SCOUTEL_SETTINGS, parent) {
    // The dialog's template is built in memory, so it must be registered before the dialog is
    // created from IDD_SCOUTEL_SETTINGS.
    EnsureDSResources();
}

void CScoutelSettingsDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    // The edits work on a copy, so that a value that does not read changes nothing.
    ScoutelTuning values = ScoutelSettings().Values();
    // The four DWORD values go through UINT locals and are copied back only when saving, while the
    // int fields are bound directly in the copy.
    UINT granularity = values.refreshTimerGranularity;
    UINT timeout = values.refreshTimeout;
    UINT lastTimeout = values.refreshLastTimeout;
    UINT exchangeTimeout = values.exchangeTimeout;
    DDX_Text(exchange, IDC_TIMER_GRANULARITY, granularity);
    DDX_Text(exchange, IDC_REFRESH_TIMEOUT, timeout);
    DDX_Text(exchange, IDC_REFRESH_LAST_TIMEOUT, lastTimeout);
    DDX_Text(exchange, IDC_REFRESH_RETRIES, values.refreshRetryCount);
    DDX_Text(exchange, IDC_MAX_ACTIVE, values.refreshMaxActiveRequests);
    DDX_Text(exchange, IDC_BROADCAST_PORT, values.broadcastPort);
    DDX_Text(exchange, IDC_ASYNC_BATCH, values.exchangeAsyncBatch);
    DDX_Text(exchange, IDC_BROADCAST_BATCH, values.exchangeBroadcastAsyncBatch);
    DDX_Text(exchange, IDC_EXCHANGE_RETRIES, values.exchangeRetryCount);
    DDX_Text(exchange, IDC_EXCHANGE_TIMEOUT, exchangeTimeout);
    // When the controls are being filled, the copy is only read and the settings stay as they
    // were.
    if (!exchange->m_bSaveAndValidate)
        return;
    values.refreshTimerGranularity = granularity;
    values.refreshTimeout = timeout;
    values.refreshLastTimeout = lastTimeout;
    values.exchangeTimeout = exchangeTimeout;
    // The whole set replaces the settings at once, so no field is changed on its own.
    ScoutelSettings().Values() = values;
}
