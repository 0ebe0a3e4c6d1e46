#pragma once
// CDSConfig: a device server's settings as its firmware's description file names them. Run on
// a device-server exchange it reads the firmware version ("V") and the second identification
// ("H"), picks the newest description file of the installation's "SDF" folder that the
// firmware supports, and exchanges the login password ("PW") and every described setting with
// "G" or "S" requests. With any other exchange (the settings tabs, a script file) it is the
// described settings object it loaded.
//
// The sessions: OpenDSSettingsOverNetwork and OpenDSSettingsOverSerial read the settings, show
// them in the settings dialog and, when the person confirms, write them back and reboot the
// device server.
//
// A described value is checked by its validator before it is sent: a value the description
// refuses never reaches the device server (the session stops and names it).

#include "applet/common/config_ex.h"
#include "applet/ds/ds_network_exchange.h"
#include "platform/ui/afxwin.h"

class CDSExchange;

class CDSConfig : public CConfigEx {
    DECLARE_DYNAMIC(CDSConfig)
public:
    void Exchange(CConfigExchange* exchange) override;

    // TRUE when a setting changed in the dialog carries the marker "R": the device-server
    // list must be refreshed after the write.
    BOOL NeedsRefresh() const;

    const CString& GetVersion() const { return m_version; }
    const CString& GetIdentification() const { return m_identification; }
    CString& Password() { return m_password; }
    // The description file that was read (empty before).
    const CString& GetDescriptionFile() const { return m_descriptionFile; }

private:
    void ExchangeWithDeviceServer(CDSExchange* exchange);
    void LoadDescription(CDSExchange* exchange);

    CString m_version;
    CString m_identification;
    CString m_password;
    CString m_descriptionFile;
};

// The packed firmware version of a text: the first "V" (else "v"), the major number after it,
// the minor after the separator, then a letter: (major << 24) | (minor << 16) | letter (lower
// case, 0 when none). 0 when there is no "V" or no digits where a number must be.
DWORD ParseFirmwareVersion(LPCSTR text, char separator);

// The description file for a firmware version: the installation's "SDF\*.sdf" whose name
// parses (with "-") to the highest version not above the firmware's. Raises the exchange
// failure (after message 416, or the wrong-firmware page) when there is none.
void SelectDSFile(CDSExchange* exchange, DWORD firmwareVersion, LPCSTR versionText, CString* path);

// Reads a device server's settings over the network and shows them; on OK writes them back
// and reboots it. With showLog, shows the exchange's log instead of the settings (the
// manager's Ctrl+0). needsRefresh (when given) tells whether the list must be refreshed.
BOOL OpenDSSettingsOverNetwork(CWnd* parent, DSListEntry* entry, DSNotifyProc notify,
                               void* notifyData, BOOL* needsRefresh, BOOL showLog);
// The same over a COM port, with the device server in its serial programming mode; the
// session always ends with a reboot.
BOOL OpenDSSettingsOverSerial(CWnd* parent, LPCSTR comPort, BOOL showLog);
