// The tools' registry settings, install folder, help topics, applet mask and branding.

#include "applet/common/product_settings.h"

#include "applet/common/registry_exchange.h"
#include "applet/common/version_info.h"

namespace {

constexpr char kSoftwareKey[] = "Software\\OMBREL";
constexpr char kAppPathKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Ombrel";
constexpr char kHelpFile[] = "\\ombrel_docs.chm::/";
constexpr char kLibraryFile[] = "nvlpanel.cpl";

// Written by LoadComponentsMask and LoadBranding on the user-interface thread.
int g_componentsMask = 7;
// This starts with Branding's defaults, which hold until LoadBranding reads the registry.
Branding g_branding;

// A key of HKEY_LOCAL_MACHINE for reading, or NULL.
HKEY OpenForReading(LPCSTR path) {
    // The key is opened for reading only, and the caller closes it.
    HKEY key = nullptr;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

} // namespace

int GetComponentsMask() {
    return g_componentsMask;
}

const Branding& GetBranding() {
    return g_branding;
}

// Opening is tried before creating, so an existing key is reused. An empty or null subkey names
// the root key, and with create FALSE a missing key gives NULL.
HKEY OpenSoftwareKey(LPCSTR subkey, BOOL create) {
    CString path = kSoftwareKey;
    if (subkey != nullptr && *subkey != '\0')
        path += CString("\\") + subkey;
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path, &key) == ERROR_SUCCESS)
        return key;
    if (create && RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key) == ERROR_SUCCESS)
        return key;
    return nullptr;
}

CString GetInstallPath() {
    CString path;
    HKEY key = OpenForReading(kAppPathKey);
    // Without the App Paths key the install path is empty.
    if (key == nullptr)
        return path;
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CFX_String(&exchange, "Path", &path);
    return path;
}

void ShowHelpTopic(LPCSTR topic) {
    // A null topic adds nothing. An empty install path leaves the file as
    // "\ombrel_docs.chm::/<topic>", which has no folder.
    CString file = GetInstallPath() + kHelpFile + (topic != nullptr ? topic : "");
    // The help window has no owner; a null result means nothing was shown, so there is nothing to
    // maximise.
    HWND help = HtmlHelpA(nullptr, file, HH_DISPLAY_TOPIC, 0);
    if (help != nullptr)
        ShowWindow(help, SW_SHOWMAXIMIZED);
}

void LoadComponentsMask() {
    // What an earlier start read does not carry over: absent means all three applets.
    g_componentsMask = kComponentScoutel | kComponentConnectionWizard | kComponentPortManager;
    // When the key is missing, the mask stays at all three applets (1 | 2 | 4 = 7).
    HKEY key = OpenSoftwareKey(nullptr, FALSE);
    if (key == nullptr)
        return;
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CFX_Int(&exchange, "NVLComponents", &g_componentsMask);
}

void LoadBranding() {
    // The branding is reset first, so a value missing from the registry goes back to its default
    // instead of keeping an earlier load's.
    g_branding = Branding{};
    HKEY key = OpenSoftwareKey(nullptr, FALSE);
    if (key == nullptr)
        return;
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CFX_String(&exchange, "CompanyName", &g_branding.companyName);
    CFX_String(&exchange, "CompanyShortName", &g_branding.companyShortName);
    CFX_String(&exchange, "ProductName", &g_branding.productName);
    CFX_String(&exchange, "WizardImage", &g_branding.wizardImage);
}

void ReplaceCompanyName(CWnd* dialog, UINT itemId, BOOL shortName) {
    CWnd* item = dialog->GetDlgItem(static_cast<int>(itemId));
    if (item == nullptr)
        return;
    CString text;
    item->GetWindowText(text);
    const CString& name = shortName ? g_branding.companyShortName : g_branding.companyName;
    CString replaced;
    // There is no escape for "%": "%%" gives the name twice, and "About %" with the short name
    // becomes "About Ombrel".
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == '%')
            replaced += name;
        else
            replaced += text[i];
    }
    item->SetWindowText(replaced);
}

CString MakeVersionTitle(UINT stringId) {
    char format[512];
    // A table string longer than the buffer is cut to 511 characters.
    LoadStringA(AfxGetResourceHandle(), stringId, format, sizeof(format));
    CString title;
    // The table text is a format with one "%s"; anything else in it is shown as it is.
    CString text(format);
    int at = text.Find("%s");
    // Only the first "%s" is replaced: "%s Setup" becomes "Ombrel Setup", and a ProductVersion of
    // "2.1" then makes "Ombrel Setup - V2.1".
    title = at < 0 ? text : text.Left(at) + g_branding.companyShortName + text.Mid(at + 2);
    CVersionInfo version;
    version.Load(kLibraryFile);
    CString productVersion = version.Query("ProductVersion");
    if (!title.IsEmpty() && !productVersion.IsEmpty())
        title += " - V" + productVersion;
    return title;
}
