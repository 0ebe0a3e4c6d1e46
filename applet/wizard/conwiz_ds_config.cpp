/*
 * Implements the wizard's settings object for one device server. It chooses which items travel in
 * each direction, loads the installation's description so that items never exchanged start at
 * their defaults, and sends an exchange either down the device-server path or to the base settings
 * handling. The device-server path loads the description before reading, initialises the device
 * server before writing, walks a fixed name list while updating the progress page, and reboots
 * after writing. Scripts use the same items through an INI exchange on one section.
 */
#include "applet/wizard/conwiz_ds_config.h"

#include "applet/common/ini_exchange.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_exchange.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"
#include "platform/win32/file_api.h"

IMPLEMENT_DYNAMIC(CConWizDSConfig, CConfigEx)

namespace {

// What the wizard learns from a device server: the rest it decides itself.
const std::vector<const char*> kReadItems = {"DH", "IP", "PN", "GI", "NM", "BR", "PR", "FC", "BB"};
// A device server that connects needs its gateway, netmask and destination; a server does not.
const std::vector<const char*> kWriteItemsConnecting = {"DH", "IP", "GI", "NM", "PN", "TP",
                                                        "DI", "DP", "RM", "CM", "RC", "IB",
                                                        "BR", "PR", "FC", "BB", "NB", "ND"};
// Unlike the connecting list, this list has no GI, NM, DI or DP. A device server that only accepts
// connections has no destination to reach, so those items keep the values they already have.
const std::vector<const char*> kWriteItemsServer = {"DH", "IP", "PN", "TP", "RM", "CM", "RC",
                                                    "IB", "BR", "PR", "FC", "BB", "NB", "ND"};
// The list has no DH or IP, so loading or storing a script never touches the device server's own
// address settings.
const std::vector<const char*> kScriptItems = {"GI", "NM", "PN", "TP", "DI", "DP", "RM", "CM",
                                               "RC", "IB", "BR", "PR", "FC", "BB", "NB", "ND"};

constexpr char kScriptSection[] = "main";

} // namespace

const std::vector<const char*>& CConWizDSConfig::ReadItems() {
    return kReadItems;
}

// Any nonzero routing mode (1 Server/Client, 2 Client) selects the longer list, because the device
// server will open connections itself.
const std::vector<const char*>& CConWizDSConfig::WriteItems(int routingMode) {
    return routingMode != 0 ? kWriteItemsConnecting : kWriteItemsServer;
}

const std::vector<const char*>& CConWizDSConfig::ScriptItems() {
    return kScriptItems;
}

// The file name starts with a backslash, so it is appended directly to the install folder. When
// the install folder is unknown the result is empty, and LoadDescription treats that as a failure.
CString WizardDescriptionPath() {
    CString folder = GetInstallPath();
    if (folder.IsEmpty())
        return CString();
    return folder + kWizardDescriptionFile;
}

BOOL CConWizDSConfig::LoadDescription(CString* error) {
    CString path = WizardDescriptionPath();
    // On this failure the object is emptied before returning, so it never keeps items from an
    // earlier description.
    if (path.IsEmpty()) {
        RemoveAll();
        if (error != nullptr)
            *error = "The install folder is not known";
        return FALSE;
    }
    return Load(path, error);
}

std::vector<CConfigItem*> CConWizDSConfig::SerialItems() const {
    std::vector<CConfigItem*> items;
    bool inGroup = false;
    // Items without a value are group headers. Each header opens a group that runs until the next
    // header. Example: header "$NET", IP, header "$SER", BR, PR, header "$ADV", X gives BR and PR.
    for (const auto& item : GetItems()) {
        if (item->GetValue() == nullptr) {
            inGroup = item->GetName() == kSerialGroup;
            continue;
        }
        if (inGroup)
            items.push_back(item.get());
    }
    return items;
}

void CConWizDSConfig::Exchange(CConfigExchange* exchange) {
    if (exchange->IsKindOf(RUNTIME_CLASS(CDSExchange)))
        ExchangeWithDeviceServer(static_cast<CDSExchange*>(exchange));
    else
        CConfigEx::Exchange(exchange);
}

void CConWizDSConfig::ExchangeWithDeviceServer(CDSExchange* exchange) {
    const BOOL storing = exchange->IsStoring();
    // A description that cannot be loaded only shows the error dialog; the read still goes on with
    // whatever items the object holds.
    if (!storing) {
        CString error;
        if (!LoadDescription(&error))
            exchange->AskUser(RUNTIME_CLASS(CDSErrorDlg),
                              const_cast<LPSTR>(static_cast<LPCSTR>(error)), IDS_DS_SDF_ERROR,
                              {kAnswerClose});
    }
    exchange->ShowPage(RUNTIME_CLASS(CDSProgressPageDlg), nullptr, IDS_DS_PLEASE_WAIT);
    // When storing, the device server is initialised before any item is written, and the wait page
    // is shown again once that is done.
    if (storing) {
        exchange->Initialize();
        exchange->ShowPage(RUNTIME_CLASS(CDSProgressPageDlg), nullptr, IDS_DS_PLEASE_WAIT);
    }
    const std::vector<const char*>& names = storing ? WriteItems(RoutingMode()) : ReadItems();
    const int count = static_cast<int>(names.size());
    for (int index = 0; index < count; ++index) {
        ExchangeItem(exchange, names[static_cast<std::size_t>(index)]);
        // Progress is the share of items already finished. It never reaches 100 inside the loop:
        // with the 9 read items the last value is 8*100/9 = 88.
        exchange->SetProgress(index * 100 / count);
    }
    // The reboot comes only after every write item has been exchanged, and only when storing.
    if (storing)
        exchange->Reboot();
}

BOOL CConWizDSConfig::ExchangeWizardScript(BOOL store, LPCSTR path) {
    // A null or empty path fails before any file is touched.
    if (path == nullptr || *path == '\0')
        return FALSE;
    // The file is opened only to check that it can be created or opened, and it is closed at once;
    // CIniExchange does the actual I/O. When storing, CREATE_ALWAYS empties an existing script
    // first, so keys from earlier runs do not survive.
    HANDLE file =
        CreateFileA(path, store ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                    store ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(file);
    CIniExchange script(store, path, kScriptSection, FALSE);
    BOOL written = TRUE;
    // Names the object does not hold, and group headers, are skipped; neither counts as a failed
    // write.
    for (const char* name : kScriptItems) {
        CConfigItem* item = FindItem(name);
        if (item == nullptr || item->GetValue() == nullptr)
            continue;
        // A value that cannot be read keeps the item as it was; one that cannot be written
        // makes the script incomplete, which the caller must hear of.
        if (!item->Exchange(&script) && store)
            written = FALSE;
    }
    return written;
}
