// Installation: parameters, driver lists from INF files, the class installer with its
// co-installers, and the default actions (select, register co-installers, install, remove,
// change state).

#include "platform/kernel/clock.h"
#include "platform/kernel/host_serial.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/inf_file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi_internal.h"
#include "platform/win32/version.h"

#include <cstring>
#include <optional>

namespace vsp::setup {

namespace {

// Upper bound, in bytes, on the class install parameters an element stores;
// SetupDiSetClassInstallParamsA rejects a larger size with ERROR_INVALID_PARAMETER.
constexpr DWORD kMaximumClassInstallParams = 4096;
// Upper bound, in bytes, on a REG_MULTI_SZ value that ReadMultiString will read; a larger value
// reads as no strings at all.
constexpr DWORD kMaximumCoInstallerList = 4096;
// The Windows folder SetupDiBuildDriverInfoList scans for INF files; each file found is joined to
// it, so every DriverInfo keeps a Windows path rather than a host one.
constexpr char kInfFolder[] = "C:\\WINDOWS\\Inf";
// The prefix ImagePathOf replaces with "\SystemRoot\"; it is compared without regard to case and
// includes its trailing backslash.
constexpr char kSystemRootPrefix[] = "C:\\WINDOWS\\";
// Service start types of an INF.
constexpr ULONG kDemandStart = 3;
// AddService flag: the service is the device's function driver.
constexpr ULONG SPSVCINST_ASSOCSERVICE = 0x00000002;
// AddReg flags.
constexpr ULONG FLG_ADDREG_BINVALUETYPE = 0x00000001;
// Only an exact flag value picks a type in ApplyAddReg: 0x00010000 gives REG_MULTI_SZ, while a
// value matching none of these four writes a string.
constexpr ULONG FLG_ADDREG_TYPE_MULTI_SZ = 0x00010000;
constexpr ULONG FLG_ADDREG_TYPE_EXPAND_SZ = 0x00020000;
constexpr ULONG FLG_ADDREG_TYPE_DWORD = 0x00010001;

// Names the DIF code for the injected-failure check in SetupDiCallClassInstaller; every code not
// listed shares the one name "DIF_OTHER", so a failure set for that name hits all of them.
const char* DifName(DI_FUNCTION function) {
    switch (function) {
    case DIF_SELECTDEVICE:
        return "DIF_SELECTDEVICE";
    case DIF_INSTALLDEVICE:
        return "DIF_INSTALLDEVICE";
    case DIF_REMOVE:
        return "DIF_REMOVE";
    case DIF_PROPERTYCHANGE:
        return "DIF_PROPERTYCHANGE";
    case DIF_SELECTBESTCOMPATDRV:
        return "DIF_SELECTBESTCOMPATDRV";
    case DIF_REGISTERDEVICE:
        return "DIF_REGISTERDEVICE";
    case DIF_REGISTER_COINSTALLERS:
        return "DIF_REGISTER_COINSTALLERS";
    case DIF_ADDPROPERTYPAGE_ADVANCED:
        return "DIF_ADDPROPERTYPAGE_ADVANCED";
    default:
        return "DIF_OTHER";
    }
}

// Compares the wide conversions of both strings, so text that differs only in letter case matches,
// as INF keywords and registry roots need.
bool EqualsNoCase(const std::string& a, const std::string& b) {
    return EqualsIgnoringCase(FromAnsi(a), FromAnsi(b));
}

// Base 0 lets INF numbers be written as "0x10" (16), "010" (octal, 8) or "10"; text that does not
// start with a number yields 0.
ULONG NumberOf(const std::string& text) {
    return static_cast<ULONG>(std::strtoul(text.c_str(), nullptr, 0));
}

// A REG_MULTI_SZ value of `key` as its strings (empty when absent or too large).
std::vector<std::string> ReadMultiString(HKEY key, const char* value) {
    std::vector<std::string> items;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ || size > kMaximumCoInstallerList)
        return items;
    // The two extra zero bytes ensure the walk below meets a terminator even when the stored value
    // lacks its own final NULs.
    std::vector<char> data(size + 2, '\0');
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return items;
    // Walks "a\0b\0\0" as "a" then "b": each step skips one string and its NUL, and an empty
    // string (the double NUL) or the reported size ends the list.
    for (size_t at = 0; at < size && data[at] != '\0';) {
        std::string item(data.data() + at);
        at += item.size() + 1;
        items.push_back(std::move(item));
    }
    return items;
}

// Reads a list value, such as HardwareID, from the node's Enum key; a missing key or value gives
// an empty list, which then matches nothing.
std::vector<std::string> NodeIds(const std::string& instanceId, const char* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, NodeKeyPath(instanceId).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    std::vector<std::string> ids = ReadMultiString(key, value);
    RegCloseKey(key);
    return ids;
}

// Maps the Windows file name to the host file system; a name with no host counterpart, or a file
// InfFile::Load cannot parse, yields no INF, and the parse error text is dropped.
std::optional<InfFile> LoadInf(const std::string& windowsName) {
    std::string error;
    std::filesystem::path host = HostPath(windowsName);
    if (host.empty())
        return std::nullopt;
    return InfFile::Load(host, &error);
}

// The install section as the NT kinds decorate it, when the file has the decorated one.
std::string DecoratedSection(const InfFile& inf, const std::string& section) {
    // Windows 95 and 98/Me never use the ".NT" decoration; every other platform kind prefers
    // "X.NT" over "X" whenever the INF has it.
    PlatformKind kind = Kernel::Get().Platform();
    bool nt = kind != PlatformKind::Windows95 && kind != PlatformKind::Windows98Me;
    if (nt && inf.Section(section + ".NT") != nullptr)
        return section + ".NT";
    return section;
}

// Applies "AddReg=" sections to the driver key (HKR) or HKLM.
bool ApplyAddReg(const InfFile& inf, const std::vector<std::string>& sections, HKEY driverKey) {
    // Stops at the first failure without undoing values already written, so a false result can
    // leave the sections partly applied.
    for (const std::string& name : sections) {
        // A named section missing from the INF fails the whole call.
        const std::vector<InfFile::Line>* lines = inf.Section(name);
        if (lines == nullptr)
            return false;
        for (const InfFile::Line& line : *lines) {
            const std::vector<std::string>& f = line.fields;
            // A line needs at least a root, a subkey and a value name; shorter lines are skipped
            // rather than failing the call.
            if (f.size() < 3)
                continue;
            // Only HKR (the driver key passed in) and HKLM are accepted roots; any other root
            // fails the call.
            HKEY root = EqualsNoCase(f[0], "HKR")    ? driverKey
                        : EqualsNoCase(f[0], "HKLM") ? HKEY_LOCAL_MACHINE
                                                     : nullptr;
            if (root == nullptr)
                return false;
            HKEY key = nullptr;
            if (RegCreateKeyExA(root, f[1].c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) != ERROR_SUCCESS)
                return false;
            // Flags default to 0 when the field is absent, which falls through to a REG_SZ value.
            ULONG flags = f.size() > 3 ? NumberOf(f[3]) : 0;
            std::vector<BYTE> data;
            DWORD type = REG_SZ;
            if (flags == FLG_ADDREG_TYPE_DWORD) {
                type = REG_DWORD;
                DWORD value = f.size() > 4 ? NumberOf(f[4]) : 0;
                data.assign(reinterpret_cast<BYTE*>(&value),
                            reinterpret_cast<BYTE*>(&value) + sizeof value);
            } else if (flags == FLG_ADDREG_TYPE_MULTI_SZ) {
                type = REG_MULTI_SZ;
                // Fields from the fifth on become the strings: fields "a" and "b" give "a\0b\0\0",
                // where the trailing NUL closes the list.
                for (size_t i = 4; i < f.size(); ++i) {
                    data.insert(data.end(), f[i].begin(), f[i].end());
                    data.push_back(0);
                }
                data.push_back(0);
            } else if (flags == FLG_ADDREG_BINVALUETYPE) {
                type = REG_BINARY;
                // Each field is one byte written in hexadecimal, so fields "4d" and "5a" store the
                // two bytes 0x4D and 0x5A.
                for (size_t i = 4; i < f.size(); ++i)
                    data.push_back(static_cast<BYTE>(std::strtoul(f[i].c_str(), nullptr, 16)));
            } else {
                type = flags == FLG_ADDREG_TYPE_EXPAND_SZ ? REG_EXPAND_SZ : REG_SZ;
                // A missing data field stores an empty string, still NUL-terminated, so the size
                // written is 1.
                std::string text = f.size() > 4 ? f[4] : std::string();
                data.assign(text.begin(), text.end());
                data.push_back(0);
            }
            // An empty value name targets the key's default value.
            LONG result = RegSetValueExA(key, f[2].empty() ? nullptr : f[2].c_str(), 0, type,
                                         data.data(), static_cast<DWORD>(data.size()));
            RegCloseKey(key);
            if (result != ERROR_SUCCESS)
                return false;
        }
    }
    return true;
}

// "C:\WINDOWS\System32\drivers\x.sys" as a service's image path, "\SystemRoot\...".
std::string ImagePathOf(const std::string& binary) {
    // Example: "C:\WINDOWS\System32\drivers\x.sys" becomes "\SystemRoot\System32\drivers\x.sys";
    // the bare prefix, or a path in any other folder, is returned unchanged.
    size_t prefix = std::strlen(kSystemRootPrefix);
    if (binary.size() > prefix && EqualsNoCase(binary.substr(0, prefix), kSystemRootPrefix))
        return "\\SystemRoot\\" + binary.substr(prefix);
    return binary;
}

// Installs the services of the ".Services" section; the associated one is returned.
bool InstallServices(const InfFile& inf, const std::string& section, std::string* associated) {
    // An install section without a ".Services" section installs no service and still succeeds.
    const std::vector<InfFile::Line>* lines = inf.Section(section + ".Services");
    if (lines == nullptr)
        return true;
    for (const InfFile::Line& line : *lines) {
        // Lines other than AddService, and AddService lines lacking a name, flags or a
        // service-install section, are skipped.
        if (!EqualsNoCase(line.key, "AddService") || line.fields.size() < 3)
            continue;
        const std::string& name = line.fields[0];
        ULONG flags = NumberOf(line.fields[1]);
        const std::string& install = line.fields[2];
        std::string binary = inf.Value(install, "ServiceBinary");
        std::string start = inf.Value(install, "StartType");
        // A service-install section without ServiceBinary fails the whole install.
        if (binary.empty())
            return false;
        // When StartType is missing, the service is installed as demand-start.
        NTSTATUS status = Kernel::Get().Pnp().InstallService(
            name, ImagePathOf(binary), start.empty() ? kDemandStart : NumberOf(start));
        if (!NT_SUCCESS(status))
            return false;
        // When several lines carry the flag, the last one read is the one reported.
        if ((flags & SPSVCINST_ASSOCSERVICE) != 0)
            *associated = name;
    }
    return true;
}

// A co-installer, given as the module to load and the name of the exported function to call in it.
struct CoInstaller {
    std::string module;
    std::string entry;
};

// "x.dll,Entry" gives module "x.dll" and entry "Entry", with leading spaces dropped; text with no
// comma calls the module's "CoDeviceInstall".
CoInstaller ParseCoInstaller(const std::string& text) {
    size_t comma = text.find(',');
    if (comma == std::string::npos)
        return {text, "CoDeviceInstall"};
    std::string entry = text.substr(comma + 1);
    size_t first = entry.find_first_not_of(' ');
    return {text.substr(0, comma), first == std::string::npos ? "" : entry.substr(first)};
}

// The class's co-installers, then the device's registered ones.
std::vector<CoInstaller> CoInstallersOf(const DeviceElement* element, const GUID& classGuid) {
    // Order matters: the class-wide co-installers run before the device's own, and either list may
    // be empty.
    std::vector<CoInstaller> list;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\CoDeviceInstallers",
                      0, KEY_READ, &key) == ERROR_SUCCESS) {
        // The class list is the value of the CoDeviceInstallers key that is named by the class
        // GUID's braced text.
        std::string name = GuidText(classGuid);
        for (const std::string& item : ReadMultiString(key, name.c_str()))
            list.push_back(ParseCoInstaller(item));
        RegCloseKey(key);
    }
    if (element != nullptr) {
        // The key is opened without being created, so an element that has not been installed
        // contributes no co-installers.
        if (HKEY driverKey = OpenDriverKey(*element, false, KEY_READ)) {
            for (const std::string& item : ReadMultiString(driverKey, "CoInstallers32"))
                list.push_back(ParseCoInstaller(item));
            RegCloseKey(driverKey);
        }
    }
    return list;
}

// Runs the co-installers; NO_ERROR or the error that ends the call.
DWORD RunCoInstallers(DI_FUNCTION function, HDEVINFO handle, DeviceElement* element,
                      const GUID& classGuid, PSP_DEVINFO_DATA data) {
    for (const CoInstaller& coInstaller : CoInstallersOf(element, classGuid)) {
        // A co-installer whose module cannot be loaded stops the call before any later
        // co-installer runs.
        HMODULE module = LoadLibraryA(coInstaller.module.c_str());
        if (module == nullptr)
            return ERROR_INVALID_CLASS_INSTALLER;
        auto entry = reinterpret_cast<CoInstallerFunction>(
            GetProcAddress(module, coInstaller.entry.c_str()));
        // A module without the named export counts as ERROR_INVALID_CLASS_INSTALLER, which is
        // returned only after the module is freed.
        DWORD result = ERROR_INVALID_CLASS_INSTALLER;
        if (entry != nullptr) {
            // Each co-installer gets a fresh context: not a post-processing pass, no error and no
            // private data.
            COINSTALLER_CONTEXT_DATA context{FALSE, NO_ERROR, nullptr};
            result = entry(function, handle, data, &context);
        }
        std::shared_ptr<DeviceInfoSet> set;
        // Modules that may have added property pages are kept in the set rather than freed, for
        // the reason given with pageModules; if the handle no longer finds a set, they are freed.
        if (function == DIF_ADDPROPERTYPAGE_ADVANCED && (set = FindSet(handle)) != nullptr)
            set->pageModules.push_back(module);
        else
            FreeLibrary(module);
        // ERROR_DI_POSTPROCESSING_REQUIRED counts as success and the loop goes on; any other error
        // ends the call with that code.
        if (result != NO_ERROR && result != ERROR_DI_POSTPROCESSING_REQUIRED)
            return result;
    }
    return NO_ERROR;
}

// The real time in which `wait` of machine time passes.
std::chrono::milliseconds RealTimeOf(std::chrono::milliseconds wait) {
    Clock& clock = Kernel::Get().GetClock();
    // Adds the wait in the clock's units, 10000 to the millisecond, then asks the clock when that
    // machine deadline falls in real time.
    std::int64_t deadline = clock.Now() + static_cast<std::int64_t>(wait.count()) * 10000;
    auto real = clock.RealDeadline(deadline) - std::chrono::steady_clock::now();
    // The result is never less than 1 ms, so a deadline already past still gives a positive wait.
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(real),
                    std::chrono::milliseconds(1));
}

// Runs a Plug and Play request on the node; a request that is refused or takes longer than the
// wait fails the call.
BOOL RunPnp(PnpManager::Action action, const std::string& instanceId,
            std::chrono::milliseconds wait) {
    std::shared_ptr<const PnpRequest> request = Kernel::Get().Pnp().Queue(action, instanceId);
    if (!request->Wait(RealTimeOf(wait)))
        return Fail(ERROR_BUSY);
    NTSTATUS status = request->Status();
    // Status mapping: a request that expires gives ERROR_BUSY, no such device gives
    // ERROR_NO_SUCH_DEVINST, and any other failure gives ERROR_NOT_READY.
    if (status == STATUS_NO_SUCH_DEVICE)
        return Fail(ERROR_NO_SUCH_DEVINST);
    return NT_SUCCESS(status) ? TRUE : Fail(ERROR_NOT_READY);
}

// The caller's record of install parameters: present and of its size, else the error to report.
DWORD CheckInstallParamsRecord(const SP_DEVINSTALL_PARAMS_A* record) {
    // The null check comes first: a missing record reports ERROR_INVALID_PARAMETER, and a record
    // with the wrong cbSize reports ERROR_INVALID_USER_BUFFER.
    if (record == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (record->cbSize != sizeof(SP_DEVINSTALL_PARAMS_A))
        return ERROR_INVALID_USER_BUFFER;
    return ERROR_SUCCESS;
}

// The install parameters a call names: the set's own, or those of its element `data`; NULL
// (with the error reported) for an element the set does not hold.
SP_DEVINSTALL_PARAMS_A* InstallParamsOf(DeviceInfoSet& set, PSP_DEVINFO_DATA data) {
    // A null element selects the set-wide parameters; when FindElement returns null, it has
    // already set the last error.
    if (data == nullptr)
        return &set.installParams;
    DeviceElement* element = FindElement(set, data);
    return element != nullptr ? &element->installParams : nullptr;
}

// The driver an element has selected, with its INF loaded.
struct SelectedInf {
    // Points into the element's compatibleDrivers, so it stays valid only while that list is not
    // rebuilt.
    const DriverInfo* driver = nullptr;
    std::optional<InfFile> inf;
};

// Loads the INF of the element's selected driver; the error to report when there is no driver
// selected or its INF cannot be read.
DWORD LoadSelectedInf(const DeviceElement& element, SelectedInf* selected) {
    // A negative index means no driver is selected; SetupDiBuildDriverInfoList resets it to -1,
    // and SetupDiSelectBestCompatDrv sets it.
    if (element.selectedDriver < 0)
        return ERROR_NO_DRIVER_SELECTED;
    selected->driver = &element.compatibleDrivers[element.selectedDriver];
    // infPath holds a Windows path, which LoadInf maps to the host.
    selected->inf = LoadInf(selected->driver->infPath);
    return selected->inf ? ERROR_SUCCESS : ERROR_NO_INF;
}

// The start of a call that works with an element's selected driver: the element, with the
// driver and its INF in `selected`; none (the last error set) when the call has no element, no
// driver is selected or its INF cannot be read.
DeviceElement* ElementWithSelectedInf(const LockedSet& call, SelectedInf* selected) {
    // EnterElementCall has already set the last error when the call has no element.
    if (call.element == nullptr)
        return nullptr;
    if (DWORD error = LoadSelectedInf(*call.element, selected); error != ERROR_SUCCESS) {
        Fail(error);
        return nullptr;
    }
    return call.element;
}

} // namespace

} // namespace vsp::setup

using namespace vsp;
using namespace vsp::setup;

BOOL SetupDiGetDeviceInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_A DeviceInstallParams) {
    LockedSet call = EnterCall("SetupDiGetDeviceInstallParamsA", DeviceInfoSet);
    if (!call.set)
        return FALSE;
    // The record is checked before the element is looked up, so a bad record is reported even when
    // the element is unknown.
    if (DWORD error = CheckInstallParamsRecord(DeviceInstallParams); error != ERROR_SUCCESS)
        return Fail(error);
    // Copies the whole record, including cbSize, which CheckInstallParamsRecord has already
    // matched to the caller's.
    const SP_DEVINSTALL_PARAMS_A* params = InstallParamsOf(*call.set, DeviceInfoData);
    if (params == nullptr)
        return FALSE;
    *DeviceInstallParams = *params;
    return TRUE;
}

BOOL SetupDiSetDeviceInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_A DeviceInstallParams) {
    LockedSet call = EnterCall("SetupDiSetDeviceInstallParamsA", DeviceInfoSet);
    if (!call.set)
        return FALSE;
    if (DWORD error = CheckInstallParamsRecord(DeviceInstallParams); error != ERROR_SUCCESS)
        return Fail(error);
    // DriverPath must hold a NUL within its array, so code that later reads it as a C string, such
    // as SetupDiBuildDriverInfoList with DI_ENUMSINGLEINF, stays inside the record.
    if (std::memchr(DeviceInstallParams->DriverPath, 0, sizeof DeviceInstallParams->DriverPath) ==
        nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // The stored parameters are replaced whole, including the Flags that DI_ENUMSINGLEINF and
    // DI_DONOTCALLCONFIGMG are later read from.
    SP_DEVINSTALL_PARAMS_A* params = InstallParamsOf(*call.set, DeviceInfoData);
    if (params == nullptr)
        return FALSE;
    *params = *DeviceInstallParams;
    return TRUE;
}

BOOL SetupDiSetClassInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                   DWORD ClassInstallParamsSize) {
    LockedSet call =
        EnterElementCall("SetupDiSetClassInstallParamsA", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    DeviceElement* element = call.element;
    // A null record with size 0 clears the stored parameters, after which
    // SetupDiGetClassInstallParamsA reports ERROR_NO_CLASSINSTALL_PARAMS; a null record with any
    // other size fails.
    if (ClassInstallParams == nullptr) {
        if (ClassInstallParamsSize != 0)
            return Fail(ERROR_INVALID_PARAMETER);
        element->classInstallParams.clear();
        return TRUE;
    }
    if (ClassInstallParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // The size must cover at least the header; the bytes after it are the function-specific part,
    // such as the SP_PROPCHANGE_PARAMS that SetupDiChangeState reads.
    if (ClassInstallParamsSize < sizeof(SP_CLASSINSTALL_HEADER) ||
        ClassInstallParamsSize > kMaximumClassInstallParams)
        return Fail(ERROR_INVALID_PARAMETER);
    auto* bytes = reinterpret_cast<const BYTE*>(ClassInstallParams);
    // Stores a copy of exactly the bytes given, so the caller's buffer need not outlive the call.
    element->classInstallParams.assign(bytes, bytes + ClassInstallParamsSize);
    return TRUE;
}

BOOL SetupDiGetClassInstallParamsA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                   DWORD ClassInstallParamsSize, LPDWORD RequiredSize) {
    LockedSet call =
        EnterElementCall("SetupDiGetClassInstallParamsA", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    const std::vector<BYTE>& stored = call.element->classInstallParams;
    // Having nothing stored, whether never set or cleared, is an error rather than an empty
    // result.
    if (stored.empty())
        return Fail(ERROR_NO_CLASSINSTALL_PARAMS);
    // The needed size is reported before the buffer is checked, so a caller can ask with a null
    // buffer and then retry with that size.
    if (RequiredSize != nullptr)
        *RequiredSize = static_cast<DWORD>(stored.size());
    if (ClassInstallParams == nullptr || ClassInstallParamsSize < stored.size())
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The caller's buffer must already carry the header's cbSize; this is checked only once the
    // buffer is known to be large enough.
    if (ClassInstallParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // Copies the stored bytes whole, header included, exactly as SetupDiSetClassInstallParamsA
    // received them.
    std::memcpy(ClassInstallParams, stored.data(), stored.size());
    return TRUE;
}

BOOL SetupDiBuildDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                DWORD DriverType) {
    LockedSet call = EnterElementCall("SetupDiBuildDriverInfoList", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    DeviceElement* element = call.element;
    // Only compatible-driver lists are built; any other driver type is rejected.
    if (DriverType != SPDIT_COMPATDRIVER)
        return Fail(ERROR_INVALID_PARAMETER);
    std::vector<std::string> ids = NodeIds(element->instanceId, "HardwareID");
    std::vector<std::string> compatible = NodeIds(element->instanceId, "CompatibleIDs");
    std::vector<std::string> files;
    // With DI_ENUMSINGLEINF, only the INF named by DriverPath is read; otherwise every file in the
    // INF folder ending in ".inf" or ".INF" is read, and other case mixes are passed over.
    if ((element->installParams.Flags & DI_ENUMSINGLEINF) != 0) {
        files.emplace_back(element->installParams.DriverPath);
    } else {
        std::filesystem::path folder = HostPath(kInfFolder);
        std::error_code error;
        // The error_code form means a missing or unreadable folder gives no files rather than
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".inf" || entry.path().extension() == ".INF")
                files.push_back(std::string(kInfFolder) + "\\" + entry.path().filename().string());
    }
    // The list is cleared before any file is read, so the old selection index cannot point past
    // the new list; a build that finds no match leaves the list empty, and
    // SetupDiSelectBestCompatDrv then fails with ERROR_NO_COMPAT_DRIVERS.
    element->compatibleDrivers.clear();
    element->selectedDriver = -1;
    for (const std::string& file : files) {
        std::optional<InfFile> inf = LoadInf(file);
        if (!inf)
            continue;
        std::string classGuid = inf->Value("Version", "ClassGuid");
        GUID infClass{};
        // An INF whose ClassGuid cannot be parsed or differs from the element's class is skipped;
        // an INF with no ClassGuid is still read.
        if (!classGuid.empty() &&
            (!ParseGuidText(classGuid, &infClass) || !(infClass == element->classGuid)))
            continue;
        std::string provider = inf->Value("Version", "Provider");
        const std::vector<InfFile::Line>* manufacturers = inf->Section("Manufacturer");
        if (manufacturers == nullptr)
            continue;
        // Each Manufacturer line names, in its first field, the section that lists that
        // manufacturer's models; the manufacturer name is the line's key, or that section name
        // when the key is empty.
        for (const InfFile::Line& manufacturer : *manufacturers) {
            if (manufacturer.fields.empty())
                continue;
            const std::vector<InfFile::Line>* models = inf->Section(manufacturer.fields[0]);
            if (models == nullptr)
                continue;
            for (const InfFile::Line& model : *models) {
                // A model line needs an install section and at least one device ID.
                if (model.fields.size() < 2)
                    continue;
                std::optional<int> rank;
                // Fields from 1 onward hold the model's IDs. For each field in order, the device's
                // hardware IDs are tried before its compatible IDs, and the first field that
                // matches anything fixes the rank.
                for (size_t m = 1; m < model.fields.size() && !rank; ++m) {
                    // Example: with hardware IDs ["ROOT\A","ROOT\B"] and model fields
                    // [section,"X","ROOT\B"], field 1 matches nothing and field 2 matches hardware
                    // ID 1, giving rank 1 + 1*0x100 = 0x101; a match on compatible ID 0 at field 1
                    // would give 0x1000.
                    for (size_t i = 0; i < ids.size() && !rank; ++i)
                        if (EqualsNoCase(ids[i], model.fields[m]))
                            rank = static_cast<int>(i + (m - 1) * 0x100);
                    for (size_t i = 0; i < compatible.size() && !rank; ++i)
                        if (EqualsNoCase(compatible[i], model.fields[m]))
                            rank = static_cast<int>(0x1000 + i + (m - 1) * 0x100);
                }
                // A model that matches none of the device's IDs is not a compatible driver.
                if (!rank)
                    continue;
                // The matching ID recorded is always the model's first ID field, whichever field
                // actually matched.
                element->compatibleDrivers.push_back(
                    {model.key,
                     manufacturer.key.empty() ? manufacturer.fields[0] : manufacturer.key, provider,
                     file, model.fields[0], model.fields[1], *rank});
            }
        }
    }
    return TRUE;
}

BOOL SetupDiSelectBestCompatDrv(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    LockedSet call = EnterElementCall("SetupDiSelectBestCompatDrv", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    DeviceElement* element = call.element;
    if (element->compatibleDrivers.empty())
        return Fail(ERROR_NO_COMPAT_DRIVERS);
    // The lowest rank wins; between equal ranks, the earlier driver in the list is kept because
    // the comparison is strict.
    int best = 0;
    for (size_t i = 1; i < element->compatibleDrivers.size(); ++i)
        if (element->compatibleDrivers[i].rank < element->compatibleDrivers[best].rank)
            best = static_cast<int>(i);
    element->selectedDriver = best;
    return TRUE;
}

BOOL SetupDiRegisterCoDeviceInstallers(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    LockedSet call =
        EnterElementCall("SetupDiRegisterCoDeviceInstallers", DeviceInfoSet, DeviceInfoData);
    SelectedInf selected;
    DeviceElement* element = ElementWithSelectedInf(call, &selected);
    if (element == nullptr)
        return FALSE;
    std::string section =
        DecoratedSection(*selected.inf, selected.driver->section) + ".CoInstallers";
    // An INF without that section has no co-installers to register, which counts as success.
    if (selected.inf->Section(section) == nullptr)
        return TRUE;
    // The driver key is created if needed, because HKR lines write below it, and CoInstallersOf
    // reads CoInstallers32 there on later class installer calls.
    HKEY driverKey = OpenDriverKey(*element, true, KEY_ALL_ACCESS);
    if (driverKey == nullptr)
        return Fail(ERROR_KEY_DOES_NOT_EXIST);
    bool applied = ApplyAddReg(*selected.inf, selected.inf->Values(section, "AddReg"), driverKey);
    RegCloseKey(driverKey);
    // Any AddReg failure, not only a missing section, is reported as ERROR_SECTION_NOT_FOUND.
    return applied ? TRUE : Fail(ERROR_SECTION_NOT_FOUND);
}

BOOL SetupDiInstallDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    LockedSet call = EnterElementCall("SetupDiInstallDevice", DeviceInfoSet, DeviceInfoData);
    SelectedInf selected;
    DeviceElement* element = ElementWithSelectedInf(call, &selected);
    if (element == nullptr)
        return FALSE;
    const DriverInfo& driver = *selected.driver;
    std::optional<InfFile>& inf = selected.inf;
    std::string section = DecoratedSection(*inf, driver.section);
    // Unlike the co-installer step, a missing install section fails the install.
    if (inf->Section(section) == nullptr)
        return Fail(ERROR_SECTION_NOT_FOUND);
    HKEY driverKey = OpenDriverKey(*element, true, KEY_ALL_ACCESS);
    if (driverKey == nullptr)
        return Fail(ERROR_KEY_DOES_NOT_EXIST);
    // Only the file name is stored: "C:\WINDOWS\Inf\vsp.inf" gives "vsp.inf", and a path with no
    // backslash stays whole, because npos + 1 wraps to 0.
    std::string infName = driver.infPath.substr(driver.infPath.find_last_of('\\') + 1);
    // These values are written before AddReg runs, and the results of their writes are not
    // checked.
    for (const auto& [name, text] :
         {std::pair{"DriverDesc", driver.description}, std::pair{"ProviderName", driver.provider},
          std::pair{"InfPath", infName}, std::pair{"InfSection", driver.section},
          std::pair{"MatchingDeviceId", driver.matchingId}})
        RegSetValueExA(driverKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    // AddReg runs against the same driver key afterwards, so its HKR lines can overwrite the
    // values just written.
    bool applied = ApplyAddReg(*inf, inf->Values(section, "AddReg"), driverKey);
    RegCloseKey(driverKey);
    if (!applied)
        return Fail(ERROR_SECTION_NOT_FOUND);
    // Stays empty when no AddService line carries SPSVCINST_ASSOCSERVICE.
    std::string service;
    if (!InstallServices(*inf, section, &service))
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    // The node's text is written only after the registry and service steps succeed, so a failed
    // install leaves its description unchanged.
    WriteNodeText(element->instanceId, "Mfg", driver.manufacturer);
    WriteNodeText(element->instanceId, "DeviceDesc", driver.description);
    if (!service.empty())
        WriteNodeText(element->instanceId, "Service", service);
    // The node stops being a phantom, and createdHere is cleared, so the set no longer deletes the
    // node along with itself.
    Kernel::Get().Pnp().SetPhantom(element->instanceId, false);
    element->createdHere = false;
    // No start is requested when the caller set DI_DONOTCALLCONFIGMG, or when no service was
    // associated and so there is no function driver to start.
    if ((element->installParams.Flags & DI_DONOTCALLCONFIGMG) != 0 || service.empty())
        return TRUE;
    // The device starts now; one that fails to start stays installed with its problem code,
    // as the platform leaves it.
    Kernel::Get().Pnp().Run(PnpManager::Action::Start, element->instanceId);
    return TRUE;
}

BOOL SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    LockedSet call = EnterElementCall("SetupDiRemoveDevice", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    DeviceElement* element = call.element;
    // The element is marked removed only after the delete request succeeds, after which
    // FindElement refuses it; a request that expires or fails leaves the element usable.
    if (!RunPnp(PnpManager::Action::Delete, element->instanceId, kSetupRemoveWait))
        return FALSE;
    element->removed = true;
    return TRUE;
}

BOOL SetupDiChangeState(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    LockedSet call = EnterElementCall("SetupDiChangeState", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    DeviceElement* element = call.element;
    SP_PROPCHANGE_PARAMS params{};
    // The stored parameters must be exactly one SP_PROPCHANGE_PARAMS whose header names
    // DIF_PROPERTYCHANGE, as set through SetupDiSetClassInstallParamsA.
    if (element->classInstallParams.size() != sizeof params)
        return Fail(ERROR_NO_CLASSINSTALL_PARAMS);
    std::memcpy(&params, element->classInstallParams.data(), sizeof params);
    if (params.ClassInstallHeader.InstallFunction != DIF_PROPERTYCHANGE)
        return Fail(ERROR_NO_CLASSINSTALL_PARAMS);
    const std::string& id = element->instanceId;
    // The machine's standard serial ports are served outside Plug and Play: their driver
    // takes the state change itself.
    if (HostSerialPorts* serial = Kernel::Get().HostSerial();
        serial != nullptr && serial->Serves(id)) {
        // For these ports, only enable and disable take effect; start, stop and property change
        // succeed doing nothing, and any other state change is rejected.
        if (params.StateChange != DICS_DISABLE && params.StateChange != DICS_ENABLE &&
            params.StateChange != DICS_PROPCHANGE && params.StateChange != DICS_START &&
            params.StateChange != DICS_STOP)
            return Fail(ERROR_INVALID_PARAMETER);
        if (params.StateChange != DICS_DISABLE && params.StateChange != DICS_ENABLE)
            return TRUE;
        NTSTATUS status = serial->SetEnabled(id, params.StateChange == DICS_ENABLE);
        return NT_SUCCESS(status) ? TRUE : Fail(ERROR_NOT_READY);
    }
    std::optional<DeviceNodeInfo> node = Kernel::Get().Pnp().Node(id);
    // A node the PnP manager does not know counts as not started.
    bool started = node && node->state == DeviceNodeState::Started;
    switch (params.StateChange) {
    case DICS_ENABLE:
    case DICS_START:
        // Enable and start do nothing on a node that has already started.
        return started ? TRUE : RunPnp(PnpManager::Action::Start, id, kSetupRemoveWait);
    case DICS_DISABLE:
        // Disable always issues a remove request, whether or not the node has started.
        return RunPnp(PnpManager::Action::Remove, id, kSetupRemoveWait);
    case DICS_STOP:
        // Stop on a node that has not started succeeds with nothing to do.
        return started ? RunPnp(PnpManager::Action::Stop, id, kSetupRemoveWait) : TRUE;
    case DICS_PROPCHANGE:
        // Property change restarts the node: it is stopped first when started, then started; a
        // failed stop returns before the start is tried.
        if (started && !RunPnp(PnpManager::Action::Stop, id, kSetupRemoveWait))
            return FALSE;
        return RunPnp(PnpManager::Action::Start, id, kSetupRemoveWait);
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                               PSP_DEVINFO_DATA DeviceInfoData) {
    // The injected-failure check runs before the handle is examined, so a failure due here ends
    // the call even for an invalid handle.
    if (CallFailureDue(std::string("SetupDiCallClassInstaller(") + DifName(InstallFunction) + ")"))
        return FALSE;
    LockedSet call = EnterCall("SetupDiCallClassInstaller", DeviceInfoSet);
    if (!call.set)
        return FALSE;
    setup::DeviceInfoSet* set = call.set.get();
    DeviceElement* element = nullptr;
    if (DeviceInfoData != nullptr) {
        element = FindElement(*set, DeviceInfoData);
        if (element == nullptr)
            return FALSE;
    }
    // Without an element, the set's class picks the class co-installers, and no device
    // co-installers are read.
    GUID classGuid = element != nullptr ? element->classGuid : set->classGuid;
    // Co-installers run before the default action; the first error any of them returns fails the
    // call, and the default action is skipped.
    if (DWORD result =
            RunCoInstallers(InstallFunction, DeviceInfoSet, element, classGuid, DeviceInfoData);
        result != NO_ERROR)
        return Fail(result);
    // The class installer of every class does the default action.
    switch (InstallFunction) {
    case DIF_SELECTBESTCOMPATDRV:
        // The default actions shown here enter the set again through EnterElementCall; the set's
        // recursive lock lets this thread take it a second time while this call still holds it.
        return SetupDiSelectBestCompatDrv(DeviceInfoSet, DeviceInfoData);
    case DIF_REGISTER_COINSTALLERS:
        return SetupDiRegisterCoDeviceInstallers(DeviceInfoSet, DeviceInfoData);
    case DIF_INSTALLDEVICE:
        return SetupDiInstallDevice(DeviceInfoSet, DeviceInfoData);
    case DIF_REMOVE:
        return SetupDiRemoveDevice(DeviceInfoSet, DeviceInfoData);
    case DIF_PROPERTYCHANGE:
        return SetupDiChangeState(DeviceInfoSet, DeviceInfoData);
    case DIF_REGISTERDEVICE:
        return SetupDiRegisterDeviceInfo(DeviceInfoSet, DeviceInfoData, 0, nullptr, nullptr,
                                         nullptr);
    // Functions with no default action here, such as DIF_SELECTDEVICE and
    // DIF_ADDPROPERTYPAGE_ADVANCED, succeed once the co-installers have succeeded.
    default:
        return TRUE;
    }
}
