/*
 * Maps each tuning value to its registry value name and reads or writes the whole set through a
 * registry exchange under the Scoutel key in HKEY_LOCAL_MACHINE; one static instance serves the
 * process.
 */
#include "applet/ds/ds_tuning.h"

#include "applet/common/registry_exchange.h"
#include "applet/ds/scoutel_key.h"

// One list serves both directions, so each name here is both where Load reads and where Save
// writes.
void CScoutelSettings::Exchange(CConfigExchange* exchange) {
    CFX_DWord(exchange, "RefreshTimerGranularity", &m_values.refreshTimerGranularity);
    CFX_DWord(exchange, "RefreshTimeout", &m_values.refreshTimeout);
    CFX_DWord(exchange, "RefreshLastTimeout", &m_values.refreshLastTimeout);
    CFX_Int(exchange, "RefreshRetryCount", &m_values.refreshRetryCount);
    CFX_Int(exchange, "RefreshMaxActiveRequests", &m_values.refreshMaxActiveRequests);
    CFX_Int(exchange, "BroadcastPort", &m_values.broadcastPort);
    CFX_Int(exchange, "DontShowLocalServersEmptyWarning",
            &m_values.dontShowLocalServersEmptyWarning);
    CFX_Int(exchange, "DontShowAddressBookEmptyWarning", &m_values.dontShowAddressBookEmptyWarning);
    CFX_DWord(exchange, "ExchangeTimeout", &m_values.exchangeTimeout);
    CFX_Int(exchange, "ExchangeRetryCount", &m_values.exchangeRetryCount);
    CFX_Int(exchange, "ExchangeAsyncBatch", &m_values.exchangeAsyncBatch);
    CFX_Int(exchange, "ExchangeBroadcastAsyncBatch", &m_values.exchangeBroadcastAsyncBatch);
}

void CScoutelSettings::Load() {
    HKEY key = nullptr;
    // If the key cannot be opened, nothing is read and every value keeps what it had, which is the
    // defaults on a first run.
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kScoutelKey, &key) != ERROR_SUCCESS)
        return;
    // FALSE as the first argument reads from the key; Save passes TRUE to write.
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    exchange.Exchange(this);
}

void CScoutelSettings::Save() {
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kScoutelKey, &key) != ERROR_SUCCESS)
        return;
    CRegistryExchange exchange(TRUE, key, TRUE, FALSE);
    exchange.Exchange(this);
}

CScoutelSettings& ScoutelSettings() {
    // This is built on the first call, so every caller, Load and Save act on one object.
    static CScoutelSettings settings;
    return settings;
}
