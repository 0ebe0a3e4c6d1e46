// VSPort: lifetime, the owner link to its manager, status, locking and the properties dialog.

#include "automation/vsport.h"

#include "automation/owned_object.h"
#include "automation/port_manager.h"
#include "automation/vsport_config.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "platform/win32/version.h"

#include <mutex>

namespace portman {

namespace {

using vsp::CriticalSectionLock;

// The applet library and where the product's install folder is found.
constexpr char kAppletFile[] = "nvlpanel.cpl";
// The App Paths key under HKLM whose Path value names the install folder.
constexpr char kAppPathKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Ombrel";
// Used as the code when there is no UpdateProperties export. It is not ERROR_CANCELLED, so the
// dialog then reports S_OK.
constexpr DWORD kNoUpdateProperties = static_cast<DWORD>(-1);

using UpdatePropertiesFunction = DWORD (*)(IVSPort* port, const IID* iid, DWORD flags);

// The product's install folder (the App Paths entry's Path), or empty.
std::string InstallFolder() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPathKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    // At most MAX_PATH bytes are read into a zeroed buffer one byte larger, so the text stays
    // terminated even when the stored value lacks a terminator. A longer value fails the query and
    // gives an empty folder.
    char path[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    LONG result =
        RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(path) : std::string();
}

// The applet library's UpdateProperties export, looked for once per process. The library is
// loaded by its full name in the install folder, never by a bare name that a search could
// find anywhere; it stays loaded.
UpdatePropertiesFunction UpdateProperties() {
    static std::once_flag once;
    static UpdatePropertiesFunction function = nullptr;
    // The lookup runs once per process. A missing folder, library or export leaves the result null
    // for good, and later calls do not retry.
    std::call_once(once, [] {
        std::string folder = InstallFolder();
        if (folder.empty())
            return;
        char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
        if (folder.back() != separator)
            folder += separator;
        HMODULE applet = LoadLibraryA((folder + kAppletFile).c_str());
        if (applet != nullptr)
            function = reinterpret_cast<UpdatePropertiesFunction>(
                GetProcAddress(applet, "UpdateProperties"));
    });
    return function;
}

} // namespace

VSPort* VSPort::NewAttached() {
    // Until Attach is called, GetDeviceInfo fails with E_FAIL because there is no manager or node.
    return new VSPort();
}

VSPort* VSPort::NewDetached(HDEVINFO set, const SP_DEVINFO_DATA& device) {
    auto* port = new VSPort();
    port->m_detachedKind = true;
    port->m_set = set;
    // The port keeps its own copy of the device data; GetDeviceInfo hands out a pointer to this
    // copy.
    port->m_device = device;
    return port;
}

VSPort::VSPort() {
    InitializeCriticalSection(&m_lock);
}

// Closes a handle left open by unbalanced LockPort calls and releases the manager reference taken
// in Attach.
VSPort::~VSPort() {
    if (m_lockHandle != INVALID_HANDLE_VALUE)
        CloseHandle(m_lockHandle);
    if (m_manager != nullptr)
        m_manager->Release();
    DeleteCriticalSection(&m_lock);
}

HRESULT VSPort::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    // IUnknown and IDispatch both resolve to the IVSPort base. Each success adds a reference.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IVSPort::kIid)
        *object = static_cast<IVSPort*>(this);
    else if (iid == IVSPortInternal::kIid)
        *object = static_cast<IVSPortInternal*>(this);
    else if (iid == ISupportErrorInfo::kIid)
        *object = static_cast<ISupportErrorInfo*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG VSPort::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG VSPort::Release() {
    return ReleaseOwnedObject(this, &m_references);
}

HRESULT VSPort::InterfaceSupportsErrorInfo(REFIID iid) {
    // Only IVSPort reports rich error information.
    return iid == IVSPort::kIid ? S_OK : S_FALSE;
}

// The caller receives its own reference to the manager and must release it; the result is null
// when the port is detached.
PortManager* VSPort::AcquireOwner() {
    CriticalSectionLock lock(m_lock);
    if (m_manager != nullptr)
        m_manager->AddRef();
    return m_manager;
}

PortManager* VSPort::DetachFromOwner() {
    if (m_node != nullptr)
        m_node->port = nullptr;
    // Detach clears m_manager without releasing it, so the manager's reference passes to the
    // caller.
    return Detach();
}

void VSPort::Attach(PortManager* manager, PortNode* node) {
    CriticalSectionLock lock(m_lock);
    manager->AddRef();
    m_manager = manager;
    m_node = node;
}

PortManager* VSPort::Detach() {
    m_node = nullptr;
    return std::exchange(m_manager, nullptr);
}

HRESULT VSPort::GetDeviceInfo(HDEVINFO* set, SP_DEVINFO_DATA** device, PortNode** node) {
    if (set == nullptr || device == nullptr || node == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    // A detached port answers from its own set and device with no node. An attached one needs both
    // a manager and a node, or the call fails with E_FAIL.
    if (m_detachedKind) {
        *set = m_set;
        *device = &m_device;
        *node = nullptr;
        return S_OK;
    }
    if (m_manager == nullptr || m_node == nullptr)
        return E_FAIL;
    *set = m_manager->Devices().set;
    *device = &m_node->device;
    *node = m_node;
    return S_OK;
}

HRESULT VSPort::Device(DeviceRef* device) {
    return GetDeviceInfo(&device->set, &device->device, &device->node);
}

// Returns S_OK with the value, S_FALSE with 0 when the value is missing or unreadable, and a
// failure when the device or its key cannot be reached.
HRESULT VSPort::ReadKeyNumber(const char* name, DWORD* value) {
    *value = 0;
    DeviceRef ref;
    if (HRESULT result = Device(&ref); FAILED(result))
        return result;
    // A key that cannot be read says nothing about the port: a failure, not a value.
    HKEY key = SetupDiOpenDevRegKey(ref.set, ref.device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return E_FAIL;
    DWORD data = 0;
    DWORD size = sizeof data;
    LONG read =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return S_FALSE;
    *value = data;
    return S_OK;
}

HRESULT VSPort::get_Config(IVSPortConfig** config) {
    if (config == nullptr)
        return E_INVALIDARG;
    *config = nullptr;
    CriticalSectionLock lock(m_lock);
    DeviceRef ref;
    if (HRESULT result = Device(&ref); FAILED(result))
        return result;
    PortSettings record;
    bool loaded = ExchangeDeviceRegistry(&record, Exchange::Load, ref.set, ref.device);
    if (HRESULT result = VSPortConfig::Create(record, config); FAILED(result))
        return result;
    // When the load fails, the new configuration holds a freshly built record: empty texts, zero
    // numbers, empty lists.
    return loaded ? S_OK : S_FALSE;
}

HRESULT VSPort::get_LastError(VSPErrorEnum* error) {
    if (error == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    DWORD status = 0;
    HRESULT result = ReadKeyNumber("LastError", &status);
    *error = static_cast<VSPErrorEnum>(status);
    // ReadKeyNumber's result is passed on, so a missing LastError value gives status 0 with
    // S_FALSE.
    return result;
}

HRESULT VSPort::get_Subst(VARIANT_BOOL* subst) {
    if (subst == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    DWORD value = 0;
    HRESULT result = ReadKeyNumber("Subst", &value);
    *subst = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

HRESULT VSPort::LockPort(VARIANT_BOOL* locked) {
    if (locked != nullptr)
        *locked = VARIANT_FALSE;
    CriticalSectionLock lock(m_lock);
    // Only the first successful call opens the handle; later calls just raise the count.
    if (m_lockHandle == INVALID_HANDLE_VALUE) {
        DeviceRef ref;
        if (HRESULT result = Device(&ref); FAILED(result))
            return result;
        std::string name = ReadDevicePortName(ref.set, ref.device, KEY_READ);
        if (name.empty())
            return E_FAIL;
        HANDLE door = OpenVspPort(name, Door::Yes);
        // Not found gives E_FAIL. Any other open failure leaves locked at VARIANT_FALSE and
        // returns S_OK when the caller passed a pointer, S_FALSE when it did not.
        if (door == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND)
                return E_FAIL;
            // An application holds the port.
            return locked != nullptr ? S_OK : S_FALSE;
        }
        m_lockHandle = door;
        m_lockCount = 0;
    }
    ++m_lockCount;
    if (locked != nullptr)
        *locked = VARIANT_TRUE;
    return S_OK;
}

HRESULT VSPort::UnlockPort() {
    CriticalSectionLock lock(m_lock);
    if (m_lockHandle == INVALID_HANDLE_VALUE)
        return S_FALSE;
    // The handle closes when the count reaches zero. For example, two locks need two unlocks, and
    // the second one closes it.
    if (--m_lockCount <= 0) {
        CloseHandle(m_lockHandle);
        m_lockHandle = INVALID_HANDLE_VALUE;
        m_lockCount = 0;
    }
    return S_OK;
}

HRESULT VSPort::DoPropertiesDialog() {
    CriticalSectionLock lock(m_lock);
    UpdatePropertiesFunction update = UpdateProperties();
    // The export is called with this port while the port's lock is held. ERROR_CANCELLED maps to
    // S_FALSE; every other code, including the no-export sentinel, maps to S_OK.
    DWORD code = update != nullptr ? update(this, &IVSPort::kIid, 0) : kNoUpdateProperties;
    return code == ERROR_CANCELLED ? S_FALSE : S_OK;
}

} // namespace portman
