/*
 * Reads and writes one virtual port's settings in its device registry key through the registry
 * exchange base. The key is opened for reading on a load and for writing on a save, and a save
 * creates it when it is absent. Exchange refuses settings that fail Validate before anything is
 * written and then runs the base exchange. After that it either applies a save's follow-up steps
 * or, on a load, records the name and substitution that the next save compares against.
 * ExchangeDeviceRegistry builds one exchange per call and runs it once.
 */
#include "applet/ports/device_key_exchange.h"

#include "applet/ports/panel_strings.h"
#include "applet/ports/port_devices.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CPortDeviceKeyExchange, CRegistryExchange)

namespace {

// Read, set value and create subkey: what a save needs of the key.
constexpr REGSAM kSaveAccess = 0x2001F;

} // namespace

CPortDeviceKeyExchange::CPortDeviceKeyExchange(BOOL store, HDEVINFO set,
                                               const SP_DEVINFO_DATA* device)
    : CRegistryExchange(store, nullptr, TRUE, FALSE), m_set(set), m_device(*device) {
    // The base starts without a key; this attaches the opened one, or null when it cannot be
    // opened.
    Reopen(store);
}

HKEY CPortDeviceKeyExchange::OpenKey(BOOL store) {
    HKEY key = SetupDiOpenDevRegKey(m_set, &m_device, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                    store ? kSaveAccess : KEY_READ);
    // Only a save creates a missing key; a load of a device without one fails.
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) && store)
        key = SetupDiCreateDevRegKeyA(m_set, &m_device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr,
                                      nullptr);
    return key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) ? nullptr : key;
}

BOOL CPortDeviceKeyExchange::Reopen(BOOL store) {
    HKEY key = OpenKey(store);
    Attach(store, key, TRUE, FALSE);
    return key != nullptr;
}

BOOL CPortDeviceKeyExchange::Exchange(CConfig* config) {
    auto* port = dynamic_cast<CPortConfig*>(config);
    if (port == nullptr || !IsOpen())
        return FALSE;
    if (IsStoring()) {
        CString why;
        if (!port->Validate(&why)) {
            AfxMessageBox(PanelString(IDS_INVALID_PORT_CONFIG, why), MB_ICONERROR);
            return FALSE;
        }
    }
    if (!CRegistryExchange::Exchange(config))
        return FALSE;
    if (IsStoring()) {
        AfterSave(port);
    } else {
        port->m_substituting = port->Subst;
        port->m_substitutedName = port->Subst ? port->PortName : CString();
        port->m_serialCommName = port->PortName;
    }
    return TRUE;
}

void CPortDeviceKeyExchange::AfterSave(CPortConfig* config) {
    CString friendly = config->FriendlyName();
    // The length counts the terminating zero of the name.
    SetupDiSetDeviceRegistryPropertyA(m_set, &m_device, SPDRP_FRIENDLYNAME,
                                      reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(friendly)),
                                      static_cast<DWORD>(friendly.GetLength() + 1));
    // The port gives up the standard port it replaced when its name changes or when it stops
    // substituting under the same name; it takes one over when it starts to.
    const bool renamed = !(config->m_substitutedName == config->PortName);
    // For example, a port loaded as COM3 while substituting and saved as COM5 still substituting
    // releases COM3 here and takes COM5 below.
    if (config->m_substituting && (renamed || !config->Subst))
        SetPortSubstitution(config->m_substitutedName, FALSE);
    if (config->Subst && (renamed || !config->m_substituting))
        SetPortSubstitution(config->PortName, TRUE);
    config->m_substituting = config->Subst;
    config->m_substitutedName = config->Subst ? config->PortName : CString();

    // Removing the old name before adding the new one keeps the entry when the name is unchanged.
    UpdateSerialCommMap(config->m_serialCommName, FALSE);
    UpdateSerialCommMap(config->PortName, TRUE);
    config->m_serialCommName = config->PortName;

    config->ExchangeIni(TRUE, DefaultPortConfigFile(), "main", FALSE);
}

BOOL ExchangeDeviceRegistry(CPortConfig* config, int mode, HDEVINFO set,
                            const SP_DEVINFO_DATA* device) {
    // Any mode other than kExchangeSave loads.
    CPortDeviceKeyExchange exchange(mode == kExchangeSave, set, device);
    if (!exchange.IsOpen())
        return FALSE;
    return exchange.Exchange(config);
}
