// VSPort.Config put: new settings written into the port's device key, the name, substitution
// and SERIALCOMM entry carried along, and a running port reloaded.

#include "automation/messages.h"
#include "automation/port_manager.h"
#include "automation/vsport.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"

namespace portman {

namespace {

using vsp::CriticalSectionLock;
using vsp::com::Bstr;

} // namespace

HRESULT VSPort::put_Config(IVSPortConfig* config) {
    if (config == nullptr)
        return E_INVALIDARG;
    NodeNames renamed;
    HRESULT result = S_OK;
    {
        CriticalSectionLock lock(m_lock);
        DeviceRef ref;
        if (result = Device(&ref); FAILED(result))
            return result;
        result = PutConfigLocked(config, ref, &renamed);
    }
    if (!renamed.portName.empty())
        RenameNode(renamed);
    return result;
}

void VSPort::RenameNode(const NodeNames& names) {
    // The manager finds ports by their node's name under its own lock, which comes before this
    // object's: the names change under both, this object's own lock let go first.
    PortManager* manager = AcquireOwner();
    if (manager == nullptr)
        return;
    {
        CriticalSectionLock managerLock(manager->ObjectLock());
        CriticalSectionLock lock(m_lock);
        if (m_manager == manager && m_node != nullptr) {
            m_node->portName = names.portName;
            m_node->friendlyName = names.friendlyName;
        }
    }
    manager->Release();
}

HRESULT VSPort::PutConfigLocked(IVSPortConfig* config, const DeviceRef& ref, NodeNames* renamed) {
    HDEVINFO set = ref.set;
    SP_DEVINFO_DATA* device = ref.device;
    PortSettings record;
    if (!ExchangeDeviceRegistry(&record, Exchange::Load, set, device))
        SetDefaults(&record, PickName::Yes);
    std::u16string currentName = record.portName;
    std::u16string currentFriendly = record.friendlyName;
    DWORD currentSubst = record.Subst;

    // A name that would open another device is refused before anything is opened; the port's
    // own name, whatever it is, stays its name.
    if (LoadFromConfig(&record, config, currentName) == E_INVALIDARG)
        return E_INVALIDARG;
    if (record.portName.empty())
        record.portName = currentName;
    if (record.friendlyName.empty())
        record.friendlyName = currentFriendly;

    // The same port under a name that differs only in letter case is still this port: it keeps
    // its substitution, and its own name does not count as taken.
    bool sameName = vsp::EqualsIgnoringCase(record.portName, currentName);
    std::string newName = vsp::ToAnsi(record.portName);
    std::string oldName = vsp::ToAnsi(currentName);
    if (sameName)
        record.Subst = currentSubst;
    else if (IsPortNameUsed(newName))
        return E_FAIL;

    if (record.DestinationMode == dmMultiDestination && record.switchPrefix.empty()) {
        ReportPlainMessage(kMessageSwitchStringEmpty, IVSPort::kIid);
        return E_FAIL;
    }

    // A data port another port listens on would stop one of the two at the next boot (the one
    // that starts second): refused before anything is stored.
    if (std::string why = DataPortConflict(record, device->DevInst); !why.empty()) {
        ReportPlainText(why, IVSPort::kIid);
        return E_FAIL;
    }

    VARIANT_BOOL locked = VARIANT_FALSE;
    bool lockedHere = SUCCEEDED(LockPort(&locked));
    if (lockedHere && locked == VARIANT_FALSE) {
        ReportPlainMessage(kMessagePortBusyNotAltered, IVSPort::kIid);
        return E_FAIL;
    }
    // A port that is not running (no lock) is only written to the registry.
    HRESULT result = S_OK;
    if (!ExchangeDeviceRegistry(&record, Exchange::Save, set, device)) {
        ReportLastError(kMessageConfigNotSaved, IVSPort::kIid);
        result = E_FAIL;
    } else {
        if (record.portName != currentName) {
            renamed->portName = newName;
            renamed->friendlyName = vsp::ToAnsi(record.friendlyName);
            if (currentSubst != 0)
                SetPortSubstitution(oldName, false);
            if (record.Subst != 0)
                SetPortSubstitution(newName, true);
        }
        UpdateSerialCommMap(oldName, false);
        UpdateSerialCommMap(newName, true);
        if (Platform() != PlatformCode::Windows95 && Platform() != PlatformCode::Windows98Me &&
            m_lockHandle != INVALID_HANDLE_VALUE) {
            DWORD returned = 0;
            if (!DeviceIoControl(m_lockHandle, IOCTL_VAVADAPORT_RELOAD_CONFIG, nullptr, 0, nullptr,
                                 0, &returned, nullptr)) {
                ReportLastError(kMessageConfigNotUpdated, IVSPort::kIid);
                result = E_FAIL;
            }
        }
        // The caller sees the name that was stored.
        Bstr name(record.portName);
        Bstr friendly(record.friendlyName);
        config->put_Name(name.Get());
        config->put_FriendlyName(friendly.Get());
    }
    if (lockedHere)
        UnlockPort();
    return result;
}

} // namespace portman
