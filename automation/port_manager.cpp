// PortManager: creation, the list and its index, removal and re-enumeration.

#include "automation/port_manager.h"

#include "automation/messages.h"
#include "automation/vsport.h"
#include "automation/vsport_config.h"
#include "platform/base/interlocked.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"

#include <set>

namespace portman {

namespace {

using vsp::CriticalSectionLock;
using vsp::com::ComPtr;
using vsp::com::Variant;

// The Win32 code reported with message 103.
constexpr DWORD kManagerMissingCode = 1;

// Gives the device's instance ID, or an empty string when it cannot be read into 260 characters.
// RemoveAll uses this ID to remember which devices it has already tried.
std::string InstanceIdOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
    char id[260] = {};
    if (!SetupDiGetDeviceInstanceIdA(set, device, id, sizeof id, nullptr))
        return {};
    return id;
}

} // namespace

// The manager device is opened only on Windows NT 4.0, so elsewhere managerDevice stays
// INVALID_HANDLE_VALUE. The first enumeration runs while m_references is already 1, so the
// keep-alive reference that EnumeratePorts takes and drops cannot bring the count to zero
// mid-construction.
PortManager::PortManager() {
    InitializeCriticalSection(&m_lock);
    if (Platform() == PlatformCode::WindowsNT4)
        m_devices.managerDevice = CreateFileA(kManagerDevicePath, GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A failed first enumeration leaves an empty list; the object still works.
    EnumeratePorts(*this);
}

// Port objects still on nodes are detached and their node references released before the list is
// cleared. The device set, then the manager device, then the lock go last.
PortManager::~PortManager() {
    for (auto& node : m_devices.nodes) {
        // Attached port objects hold this manager, so none is left by now.
        if (VSPort* port = node->port) {
            node->port = nullptr;
            port->Detach();
            port->Release();
        }
    }
    m_devices.nodes.clear();
    if (m_devices.set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(m_devices.set);
    if (m_devices.managerDevice != INVALID_HANDLE_VALUE)
        CloseHandle(m_devices.managerDevice);
    DeleteCriticalSection(&m_lock);
}

// The new object is adopted with the reference its constructor set, and QueryInterface adds the
// caller's. When the ComPtr drops its own on return, the caller's reference remains, or the object
// is deleted if QueryInterface failed. A read-only manager is still handed out, with error info
// set.
HRESULT PortManager::Create(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (Platform() == PlatformCode::Unsupported) {
        ReportLastError(kMessageUnsupportedWindows, IPortManager::kIid);
        return E_FAIL;
    }
    ComPtr<PortManager> manager = ComPtr<PortManager>::Adopt(new PortManager());
    if (manager->m_devices.ReadOnly())
        ReportErrorInfo(kMessageManagerDeviceMissing, kManagerMissingCode, IPortManager::kIid);
    return manager->QueryInterface(iid, object);
}

HRESULT PortManager::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    // IUnknown and IDispatch both resolve to the IPortManager base, so identity queries always
    // give the same pointer. Every success adds one reference.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IPortManager::kIid)
        *object = static_cast<IPortManager*>(this);
    else if (iid == IPortManagerInternal::kIid)
        *object = static_cast<IPortManagerInternal*>(this);
    else if (iid == ISupportErrorInfo::kIid)
        *object = static_cast<ISupportErrorInfo*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG PortManager::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

// The returned count is the local value, never read back from an object that may already be
// deleted.
ULONG PortManager::Release() {
    LONG count = InterlockedDecrement(&m_references);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT PortManager::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IPortManager::kIid ? S_OK : S_FALSE;
}

HRESULT PortManager::get__NewEnum(IUnknown** enumerator) {
    if (enumerator != nullptr)
        *enumerator = nullptr;
    return E_NOTIMPL;
}

HRESULT PortManager::get_Count(LONG* count) {
    if (count == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    *count = static_cast<LONG>(m_devices.nodes.size());
    return S_OK;
}

// The index is tried as a number, then as a name, then as a port object. So "2" means position 2,
// never a port named "2". A port object resolves only if it comes from the current device set and
// its node is still listed for the same device instance; anything else gives null.
PortNode* PortManager::ResolvePortIndex(const VARIANT& index) {
    Variant converted;
    if (SUCCEEDED(VariantChangeType(converted.Receive(), &index, 0, VT_I4))) {
        LONG position = converted.Get()->lVal;
        // Position 0 is the first node in enumeration order. With 3 nodes, both -1 and 3 give
        // null.
        if (position < 0 || static_cast<size_t>(position) >= m_devices.nodes.size())
            return nullptr;
        return m_devices.nodes[static_cast<size_t>(position)].get();
    }
    if (SUCCEEDED(VariantChangeType(converted.Receive(), &index, 0, VT_BSTR)))
        return NodeNamed(vsp::com::ToAnsi(converted.Get()->bstrVal));
    if (FAILED(VariantChangeType(converted.Receive(), &index, 0, VT_DISPATCH)) ||
        converted.Get()->pdispVal == nullptr)
        return nullptr;
    ComPtr<IVSPortInternal> internal;
    if (FAILED(converted.Get()->pdispVal->QueryInterface(
            IVSPortInternal::kIid, reinterpret_cast<void**>(internal.Receive()))))
        return nullptr;
    HDEVINFO set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA* device = nullptr;
    PortNode* node = nullptr;
    if (FAILED(internal->GetDeviceInfo(&set, &device, &node)) || set != m_devices.set ||
        node == nullptr)
        return nullptr;
    // The node pointer is matched by address against the live nodes, and then its DevInst is
    // compared. This way, a node from an older list whose address was reused for another device
    // does not match.
    for (auto& listed : m_devices.nodes)
        if (listed.get() == node && node->device.DevInst == device->DevInst)
            return node;
    return nullptr;
}

PortNode* PortManager::NodeNamed(const std::string& name) {
    for (auto& node : m_devices.nodes)
        if (lstrcmpiA(node->portName.c_str(), name.c_str()) == 0)
            return node.get();
    return nullptr;
}

// The caller holds m_lock. A node gets its port object once: the first call creates and attaches
// it, and the node keeps that reference. Every call, the first included, adds one reference for
// the caller.
HRESULT PortManager::GetNodePort(PortNode& node, IVSPort** port) {
    if (node.port == nullptr) {
        VSPort* created = VSPort::NewAttached();
        created->Attach(this, &node);
        node.port = created; // the node keeps the new object's first reference
    }
    node.port->AddRef();
    *port = node.port;
    return S_OK;
}

HRESULT PortManager::get_Item(VARIANT index, IVSPort** port) {
    if (port == nullptr)
        return E_INVALIDARG;
    *port = nullptr;
    CriticalSectionLock lock(m_lock);
    PortNode* node = ResolvePortIndex(index);
    if (node == nullptr)
        return E_INVALIDARG;
    return GetNodePort(*node, port);
}

HRESULT PortManager::get_ReadOnly(VARIANT_BOOL* readOnly) {
    if (readOnly == nullptr)
        return E_INVALIDARG;
    *readOnly = m_devices.ReadOnly() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The index is resolved before the read-only check, so a bad index gives E_INVALIDARG even on a
// read-only manager.
HRESULT PortManager::Remove(VARIANT index) {
    CriticalSectionLock lock(m_lock);
    PortNode* node = ResolvePortIndex(index);
    if (node == nullptr)
        return E_INVALIDARG;
    if (m_devices.ReadOnly())
        return E_FAIL;
    return DeletePort(*this, *node) ? S_OK : E_FAIL;
}

// A read-only manager deletes nothing and answers S_OK only when its list is empty. Otherwise the
// result is S_FALSE when any deletion failed.
HRESULT PortManager::RemoveAll() {
    CriticalSectionLock lock(m_lock);
    if (m_devices.ReadOnly())
        return m_devices.nodes.empty() ? S_OK : S_FALSE;
    // Every deletion rebuilds the list: the walk goes by the devices it has tried, never by
    // list positions.
    std::set<std::string> tried;
    bool all = true;
    for (;;) {
        PortNode* next = nullptr;
        std::string id;
        for (auto& node : m_devices.nodes) {
            id = InstanceIdOf(m_devices.set, &node->device);
            // insert().second is true only for an ID not tried yet. A device whose deletion failed
            // stays in the rebuilt list but is skipped, so the loop ends.
            if (tried.insert(id).second) {
                next = node.get();
                break;
            }
        }
        if (next == nullptr)
            break;
        // DeletePort rebuilds the node list, so next and every other node pointer is stale
        // afterwards; this is why the scan restarts from the top.
        if (!DeletePort(*this, *next))
            all = false;
    }
    return all ? S_OK : S_FALSE;
}

HRESULT PortManager::GetDefaultConfig(IVSPortConfig** config) {
    if (config == nullptr)
        return E_INVALIDARG;
    PortSettings record;
    // No free COM name is searched for here, and the record starts from a default-constructed one.
    SetDefaults(&record, PickName::No);
    return VSPortConfig::Create(record, config);
}

HRESULT PortManager::ReenumeratePorts() {
    CriticalSectionLock lock(m_lock);
    return EnumeratePorts(*this) ? S_OK : E_FAIL;
}

HRESULT PortManager::GetPortObject(HDEVINFO set, SP_DEVINFO_DATA* device, IVSPort** port) {
    if (port == nullptr || device == nullptr)
        return E_INVALIDARG;
    *port = nullptr;
    CriticalSectionLock lock(m_lock);
    // A device from another set gets a fresh detached object that no node keeps. A device of the
    // current set gets its node's shared object, matched by DevInst, or E_INVALIDARG when no node
    // has it.
    if (set != m_devices.set) {
        *port = VSPort::NewDetached(set, *device);
        return S_OK;
    }
    for (auto& node : m_devices.nodes)
        if (node->device.DevInst == device->DevInst)
            return GetNodePort(*node, port);
    return E_INVALIDARG;
}

HRESULT PortManager::SwitchOffSubstitution(HDEVINFO set, SP_DEVINFO_DATA* device) {
    PortSettings record;
    // The port name comes from the device's own key, not from the list, so any device set works. A
    // failed load returns E_FAIL before the substitution list is touched.
    if (!ExchangeDeviceRegistry(&record, Exchange::Load, set, device))
        return E_FAIL;
    return SetPortSubstitution(vsp::ToAnsi(record.portName), false) ? S_OK : E_FAIL;
}

} // namespace portman
