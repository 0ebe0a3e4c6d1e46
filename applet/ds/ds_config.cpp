/*
 * Reads and writes a device server's settings through a device-server exchange.
 * ParseFirmwareVersion packs a version text into a number, SelectDSFile uses it to pick a
 * description file, and CDSConfig loads that file so its items exist before they are exchanged one
 * by one. The two session functions run one CDSExchange twice on one CDSConfig: a read, then,
 * after CDSSettingsDlg, a write with kDSReboot set. A missing file, a load error or a refused
 * value is passed to the exchange's AskUser with a Close answer.
 */
#include "applet/ds/ds_config.h"

#include "applet/common/message_dialog.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_jobs.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_serial_exchange.h"
#include "applet/ds/ds_settings_dlg.h"
#include "applet/ds/ds_strings.h"
#include "platform/win32/find_file.h"

#include <cctype>
#include <cstring>

IMPLEMENT_DYNAMIC(CDSConfig, CConfigEx)

namespace {

// The marker of a setting whose change needs the device-server list refreshed.
constexpr char kRefreshMarker = 'R';

// Reads a decimal number at *cursor; -1 when no digit is there.
long ReadNumber(const char** cursor) {
    // The cursor is left on the first character that is not a digit, so the caller reads on from
    // there.
    if (!std::isdigit(static_cast<unsigned char>(**cursor)))
        return -1;
    // Every digit is consumed but only the first six count: "V1234567" gives 123456, which the
    // caller then cuts to its low byte.
    long value = 0;
    // Numbers beyond a byte are cut to it anyway; stop before they could overflow.
    for (int digits = 0; std::isdigit(static_cast<unsigned char>(**cursor)); ++(*cursor))
        if (++digits <= 6)
            value = value * 10 + (**cursor - '0');
    return value;
}

} // namespace

DWORD ParseFirmwareVersion(LPCSTR text, char separator) {
    if (text == nullptr)
        return 0;
    // An upper-case V anywhere in the text is preferred, so "xv1.2 V3.4" gives 3.4.
    const char* cursor = std::strchr(text, 'V');
    if (cursor == nullptr)
        cursor = std::strchr(text, 'v');
    if (cursor == nullptr)
        return 0;
    ++cursor;
    long major = ReadNumber(&cursor);
    if (major < 0)
        return 0;
    long minor = 0;
    // The minor number is optional: "V2a" gives major 2, minor 0 and letter 'a'. A separator with
    // no digit after it makes the whole text unparsable.
    if (*cursor == separator) {
        ++cursor;
        minor = ReadNumber(&cursor);
        if (minor < 0)
            return 0;
    }
    DWORD letter = 0;
    if (std::isalpha(static_cast<unsigned char>(*cursor)))
        letter = static_cast<DWORD>(std::tolower(static_cast<unsigned char>(*cursor)));
    // Only the low byte of each number is kept. Example: "V2.31b" gives 2 << 24 | 31 << 16 | 'b',
    // that is 0x021F0062, so versions compare as plain numbers by major, then minor, then letter.
    return static_cast<DWORD>(major & 0xFF) << 24 | static_cast<DWORD>(minor & 0xFF) << 16 | letter;
}

void SelectDSFile(CDSExchange* exchange, DWORD firmwareVersion, LPCSTR versionText, CString* path) {
    CString folder = GetInstallPath();
    if (folder.IsEmpty())
        exchange->AskUser(RUNTIME_CLASS(CDSErrorDlg), const_cast<LPSTR>(""), IDS_DS_SDF_NOT_FOUND,
                          {kAnswerClose});
    folder += "\\SDF\\";
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(folder + "*.sdf", &found);
    if (search == INVALID_HANDLE_VALUE)
        exchange->AskUser(RUNTIME_CLASS(CDSErrorDlg), const_cast<LPSTR>(""), IDS_DS_SDF_NOT_FOUND,
                          {kAnswerClose});
    CString best;
    DWORD bestVersion = 0;
    // Names that do not parse give 0 and are skipped. Example: firmware 3.10 with V3-05, V3-10 and
    // V3-12 present picks V3-10; with only V3-12 present nothing fits and the wrong-firmware page
    // is asked for.
    do {
        CString name = found.cFileName;
        int dot = name.ReverseFind('.');
        DWORD version = ParseFirmwareVersion(dot >= 0 ? name.Left(dot) : name, '-');
        // An equal version replaces the earlier file: the one enumerated last is used.
        if (version != 0 && version <= firmwareVersion && version >= bestVersion) {
            best = name;
            bestVersion = version;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    if (best.IsEmpty())
        exchange->AskUser(RUNTIME_CLASS(CDSWrongFirmwareVerDlg), const_cast<LPSTR>(versionText), 0,
                          {kAnswerClose});
    *path = folder + best;
}

void CDSConfig::Exchange(CConfigExchange* exchange) {
    if (exchange->IsKindOf(RUNTIME_CLASS(CDSExchange)))
        ExchangeWithDeviceServer(static_cast<CDSExchange*>(exchange));
    else
        CConfigEx::Exchange(exchange);
}

void CDSConfig::LoadDescription(CDSExchange* exchange) {
    CString path;
    // The version text read with "V" is parsed with '.', while file names are parsed with '-'.
    SelectDSFile(exchange, ParseFirmwareVersion(m_version, '.'), m_version, &path);
    CString error;
    // The load error text becomes the detail of the shown message.
    if (!Load(path, &error))
        exchange->AskUser(RUNTIME_CLASS(CDSErrorDlg), const_cast<LPSTR>(static_cast<LPCSTR>(error)),
                          IDS_DS_SDF_ERROR, {kAnswerClose});
    m_descriptionFile = path;
}

void CDSConfig::ExchangeWithDeviceServer(CDSExchange* exchange) {
    // Reading asks "V" with a sequence suffix and "H" without one, then loads the description,
    // which fills GetItems before the loop below runs.
    if (!exchange->IsStoring()) {
        exchange->SendCommand("V", &m_version, nullptr, TRUE);
        exchange->SendCommand("H", &m_identification, nullptr, FALSE);
        LoadDescription(exchange);
    } else {
        // A value its description refuses is never sent: nothing is written then.
        for (const auto& item : GetItems()) {
            // Items without a value are not checked.
            if (item->GetValue() == nullptr)
                continue;
            CString refusal = item->EvalValidator();
            if (refusal.IsEmpty())
                continue;
            CString detail;
            detail.Format("setting: \"%s\": %s", static_cast<LPCSTR>(item->GetName()),
                          static_cast<LPCSTR>(refusal));
            exchange->AskUser(RUNTIME_CLASS(CDSErrorDlg),
                              const_cast<LPSTR>(static_cast<LPCSTR>(detail)), IDS_DS_VALUE_REFUSED,
                              {kAnswerClose});
        }
    }
    // The password is exchanged before any described setting, in both directions.
    CFX_String(exchange, kPasswordSetting, &m_password);
    exchange->ShowPage(RUNTIME_CLASS(CDSProgressPageDlg), nullptr, IDS_DS_PLEASE_WAIT);
    const auto& items = GetItems();
    int count = static_cast<int>(items.size());
    for (int index = 0; index < count; ++index) {
        // The percentage is taken before each item, so with 4 items it shows 0, 25, 50 and 75;
        // with no items neither the loop nor its division runs.
        exchange->SetProgress(index * 100 / count);
        items[static_cast<std::size_t>(index)]->Exchange(exchange);
    }
}

BOOL CDSConfig::NeedsRefresh() const {
    for (const auto& item : GetItems())
        if (item->IsModified() && item->HasMarker(kRefreshMarker))
            return TRUE;
    return FALSE;
}

namespace {

void ShowLog(CWnd* parent, const CDSExchange& exchange) {
    ::MessageBoxA(parent != nullptr ? parent->GetSafeHwnd() : nullptr, exchange.GetLog(),
                  "Device Server", MB_OK | MB_ICONINFORMATION);
}

} // namespace

BOOL OpenDSSettingsOverNetwork(CWnd* parent, DSListEntry* entry, DSNotifyProc notify,
                               void* notifyData, BOOL* needsRefresh, BOOL showLog) {
    // One exchange object serves both runs: first reading, then, after the dialog, storing.
    CDSConfig settings;
    CDSNetworkExchange exchange(FALSE, entry, kDSLogin);
    exchange.GetDialog().SetParentWindow(parent);
    exchange.SetNotifyProc(notify, notifyData);
    exchange.SetStatusCallback(SettingsReadCheck, nullptr);
    if (!exchange.Exchange(&settings))
        return FALSE;
    // With showLog the settings are read only to fill the log; nothing is written and no dialog is
    // shown.
    if (showLog) {
        ShowLog(parent, exchange);
        return TRUE;
    }
    CDSSettingsDlg dialog(&settings, parent);
    if (dialog.DoModal() != IDOK)
        return FALSE; // closing the exchange logs out
    if (needsRefresh != nullptr)
        *needsRefresh = settings.NeedsRefresh();
    // The reboot flag is added only for the write run, so Finish restarts the device server after
    // the settings are sent.
    exchange.ModifyFlags(0, kDSReboot);
    exchange.SetStoring(TRUE);
    exchange.SetStatusCallback(SettingsWriteCheck, nullptr);
    return exchange.Exchange(&settings);
}

BOOL OpenDSSettingsOverSerial(CWnd* parent, LPCSTR comPort, BOOL showLog) {
    CDSSerialExchange exchange(FALSE, comPort, 0);
    exchange.GetDialog().SetParentWindow(parent);
    // A port that cannot be opened shows the busy message without running any exchange.
    if (!exchange.IsPortOpen()) {
        ShowMessageId(IDS_DS_SERIAL_PORT_BUSY, 0);
        return FALSE;
    }
    CDSConfig settings;
    if (!exchange.Exchange(&settings))
        return FALSE;
    if (showLog) {
        ShowLog(parent, exchange);
        return TRUE;
    }
    // Whatever the person decides, the device server restarts and leaves the serial
    // programming mode; it still answers the next "V" at once.
    exchange.SetFlags(kDSReboot);
    exchange.SetStoring(TRUE);
    CDSSettingsDlg dialog(&settings, parent);
    if (dialog.DoModal() == IDOK)
        return exchange.Exchange(&settings);
    // With no job the worker still runs Open and Finish, so a cancelled dialog still sends the
    // reboot.
    return exchange.Exchange(nullptr);
}
