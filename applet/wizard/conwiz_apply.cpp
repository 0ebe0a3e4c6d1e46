/*
 * Applies the connection wizard's choices. It programs one or two device servers and, for a port
 * link, creates a virtual serial port or updates an existing one. ApplyLink picks the ends from
 * the action and programs each through ProgramDeviceServer, using a network exchange, the serial
 * exchange or the configuration script. It then calls ApplyVsp, and if something fails after a
 * server was programmed, it warns which servers now hold new settings. The constructor loads the
 * model's state and the flags kept under the "ConWizard" software key; the destructor saves both.
 * SelectExistingPort keeps an open handle to the chosen port in the model, which ApplyVsp uses to
 * make the driver reload.
 */
#include "applet/common/error_messages.h"
#include "applet/common/message_dialog.h"
#include "applet/common/network_helpers.h"
#include "applet/common/picture.h"
#include "applet/common/product_settings.h"
#include "applet/common/registry_exchange.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_jobs.h"
#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_serial_exchange.h"
#include "applet/ports/device_key_exchange.h"
#include "applet/ports/panel_strings.h"
#include "applet/wizard/conwiz_dlg.h"
#include "applet/wizard/conwiz_ids.h"
#include "applet/wizard/wizard_strings.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"

IMPLEMENT_DYNAMIC(CConWizardDlg, CWizardDlg)

namespace {

constexpr char kFlagsKey[] = "ConWizard";

// Maps the five ConWizardFlags values to registry value names; the same Exchange serves both
// loading and storing, and the exchange object sets the direction.
class CConWizardFlagsConfig : public CConfig {
public:
    explicit CConWizardFlagsConfig(ConWizardFlags* flags) : m_flags(flags) {}
    void Exchange(CConfigExchange* exchange) override {
        CFX_Int(exchange, "GatewayEmpty1", &m_flags->gatewayEmpty[0]);
        CFX_Int(exchange, "GatewayEmpty2", &m_flags->gatewayEmpty[1]);
        CFX_Int(exchange, "GatewayEmptyBothLocal", &m_flags->gatewayEmptyBothLocal);
        CFX_Int(exchange, "SerialEmpty1", &m_flags->serialEmpty[0]);
        CFX_Int(exchange, "SerialEmpty2", &m_flags->serialEmpty[1]);
    }

private:
    ConWizardFlags* m_flags;
};

} // namespace

CConWizardDlg::CConWizardDlg(CWnd* parent) : CWizardDlg(IDD_CONWIZARD, parent) {
    EnsureWizardResources();
    m_steps = std::make_unique<Steps>(this);
    m_model.LoadState();
    // With no port installed, the wizard can only create one, so it overrides whatever the loaded
    // state implies.
    if (m_portList.GetNodes().empty())
        m_model.createNewPort = 1;
    LoadBranding();
    // A picture is loaded only when branding names a wizard image.
    if (!GetBranding().wizardImage.IsEmpty())
        m_picture = LoadPictureFile(GetBranding().wizardImage);
    ExchangeFlags(FALSE);
}

CConWizardDlg::~CConWizardDlg() {
    // Exchanges are closed before the state is saved; the port handle and picture are released
    // last.
    m_model.CloseExchanges();
    m_model.SaveState();
    ExchangeFlags(TRUE);
    m_model.ClosePortHandle();
    if (m_picture != nullptr)
        DeleteObject(m_picture);
}

void CConWizardDlg::ExchangeFlags(BOOL store) {
    // Read from the key when it exists; written to it, made when missing.
    HKEY key = OpenSoftwareKey(kFlagsKey, store);
    // With no key, the flags keep their current values and nothing is written.
    if (key == nullptr)
        return;
    CConWizardFlagsConfig flags(&m_flags);
    CRegistryExchange exchange(store, key, TRUE, FALSE);
    exchange.Exchange(&flags);
}

// Example: in a server link, where end 1 is reachable on the network, this gives "Device Server #2
// (" followed by that end's IP text and ")". Other actions use the plain "Device Server".
CString CConWizardDlg::DescribeProgrammed(int index) {
    const ConWizDSModel& end = m_model.End(index);
    CString name = "Device Server";
    if (m_model.action == kActionServerLink)
        name.Format("Device Server #%d", index + 1);
    CString way;
    if (end.accessibility != 0)
        way = IpToText(end.entry.ip);
    else if (m_model.programNow != 0)
        way = m_model.serialPortName;
    else
        way = "configuration script " + m_model.configScript;
    return name + " (" + way + ")";
}

BOOL CConWizardDlg::ApplyLink() {
    std::vector<int> ends;
    bool withPort = false;
    // A port link programs end 0 and then the port, an application or remote job programs end 0
    // only, and a server link programs both ends; any other action applies nothing.
    switch (m_model.action) {
    case kActionPortLink:
        ends = {0};
        withPort = true;
        break;
    case kActionApplication:
    case kActionRemoteJob:
        ends = {0};
        break;
    case kActionServerLink:
        ends = {0, 1};
        break;
    default:
        return FALSE;
    }
    CString programmed;
    // programmed lists the servers already written, in order, so the warning names only those that
    // succeeded.
    auto reportHalfDone = [&] {
        // A device server keeps what it was given; the person must know which ones did.
        if (programmed.IsEmpty())
            return;
        CString text;
        text.Format(WizardString(IDS_WIZ_PARTLY_PROGRAMMED), programmed.Str().c_str());
        ShowMessage(text, MB_OK | MB_ICONWARNING);
    };
    // Stops at the first failure. If end 1 of a server link fails after end 0 succeeded, the
    // warning names end 0 and FALSE is returned.
    for (int index : ends) {
        if (!ProgramDeviceServer(index)) {
            reportHalfDone();
            return FALSE;
        }
        if (!programmed.IsEmpty())
            programmed += ", ";
        programmed += DescribeProgrammed(index);
    }
    // The port is touched only after every server was programmed, and its failure still warns
    // about those servers.
    if (withPort && !ApplyVsp()) {
        reportHalfDone();
        return FALSE;
    }
    return TRUE;
}

// Reachable ends use their network exchange, created if missing, with SettingsWriteCheck watching
// the write. When programming later, the settings go into the configuration script without
// contacting a device. Otherwise the serial exchange opened earlier by OpenSerialExchange is
// required.
BOOL CConWizardDlg::ProgramDeviceServer(int index) {
    ConWizDSModel& end = m_model.End(index);
    CDSExchange* exchange = nullptr;
    if (end.accessibility != 0) {
        CDSNetworkExchange* network = end.exchange.get();
        if (network == nullptr)
            network = &end.SetUpExchange();
        network->SetStatusCallback(SettingsWriteCheck, &end.entry);
        exchange = network;
    } else if (m_model.programNow == 0) {
        return end.settings.ExchangeWizardScript(TRUE, m_model.configScript);
    } else {
        if (m_model.serialExchange == nullptr)
            return FALSE;
        // Without flags the exchange waits for the device server's serial programming mode.
        m_model.serialExchange->SetFlags(0);
        exchange = m_model.serialExchange.get();
    }
    exchange->GetDialog().SetParentWindow(this);
    // Storing makes the exchange write the end's settings; the exchange is closed only after a
    // successful write, and a failed one is left for CloseExchanges.
    exchange->SetStoring(TRUE);
    if (!exchange->Exchange(&end.settings))
        return FALSE;
    exchange->Close();
    return TRUE;
}

BOOL CConWizardDlg::ApplyVsp() {
    m_model.CloseTestSocket();
    CPortConfig& port = m_model.portConfig;
    // A new port is added with the wizard's config and then found again by name after
    // re-enumeration; the last match wins. The device is recorded, and its registry config is read
    // back into portConfig, ignoring the result of that read.
    if (m_model.createNewPort != 0) {
        if (!m_portList.AddPort(this, &port))
            return FALSE;
        m_portList.EnumeratePorts();
        const PortNode* found = nullptr;
        for (const auto& node : m_portList.GetNodes())
            if (node->PortName.Str() == port.PortName.Str())
                found = node.get();
        if (found == nullptr) {
            ShowMessageId(IDS_WIZ_VSP_NOT_FOUND, MB_OK | MB_ICONERROR);
            return FALSE;
        }
        m_model.selectedPort = found->Device;
        m_model.hasSelectedPort = TRUE;
        ExchangeDeviceRegistry(&port, kExchangeLoad, m_portList.GetDeviceSet(),
                               &m_model.selectedPort);
        return TRUE;
    }
    // The existing-port path needs SelectExistingPort to have run first. It saves the config to
    // the registry and then, outside Windows 9x, asks the driver to reload it through the handle
    // opened there.
    if (!m_model.hasSelectedPort)
        return FALSE;
    if (!ExchangeDeviceRegistry(&port, kExchangeSave, m_portList.GetDeviceSet(),
                                &m_model.selectedPort)) {
        ReportErrorId(IDS_CONFIG_NOT_SAVED, GetLastError());
        return FALSE;
    }
    if (!OnWindows9x()) {
        DWORD returned = 0;
        if (!DeviceIoControl(m_model.portHandle, IOCTL_VAVADAPORT_RELOAD_CONFIG, nullptr, 0,
                             nullptr, 0, &returned, nullptr)) {
            ReportErrorId(IDS_CONFIG_NOT_UPDATED, GetLastError());
            return FALSE;
        }
    }
    // The handle is released only on success; on failure it stays open in the model.
    m_model.ClosePortHandle();
    return TRUE;
}

BOOL CConWizardDlg::SelectExistingPort(const PortNode& node) {
    CPortConfig loaded;
    SP_DEVINFO_DATA device = node.Device;
    // The config is loaded into a local copy, so the model changes only if loading and opening
    // both succeed.
    if (!ExchangeDeviceRegistry(&loaded, kExchangeLoad, m_portList.GetDeviceSet(), &device)) {
        ReportErrorId(IDS_CONFIG_NOT_LOADED, GetLastError());
        return FALSE;
    }
    HANDLE door = OpenVspPort(node.PortName, TRUE);
    // Any failure to open is reported as the port being in use.
    if (door == INVALID_HANDLE_VALUE) {
        ShowMessageId(IDS_WIZ_VSP_IN_USE, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    // Any handle from an earlier selection is closed before being replaced.
    m_model.ClosePortHandle();
    m_model.portHandle = door;
    m_model.selectedPort = device;
    m_model.hasSelectedPort = TRUE;
    m_model.createNewPort = 0;
    // The port keeps everything the link does not decide: the link's own values are set when
    // the review prepares it.
    m_model.portConfig.CopyFrom(loaded);
    m_model.pcListeningPort = loaded.LocalDataPort;
    return TRUE;
}
