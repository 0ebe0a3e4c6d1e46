// PortManager.Add: a port from a configuration object, or from the device installation alone.

#include "automation/messages.h"
#include "automation/port_manager.h"
#include "platform/com/bstr.h"

namespace portman {

namespace {

using vsp::CriticalSectionLock;
using vsp::com::Bstr;

} // namespace

HRESULT PortManager::AddLocked(PortSettings* record, IVSPort** port) {
    std::string name;
    if (!AddPort(*this, nullptr, record, &name))
        return E_FAIL;
    if (port == nullptr)
        return S_OK;
    // The new port is looked up by its name alone: whatever the name looks like, the port
    // handed back is the one just made.
    PortNode* node = name.empty() ? nullptr : NodeNamed(name);
    if (node == nullptr)
        return S_FALSE;
    return GetNodePort(*node, port);
}

HRESULT PortManager::Add(IVSPortConfig* config, IVSPort** port) {
    if (port != nullptr)
        *port = nullptr;
    if (config == nullptr) {
        CriticalSectionLock lock(m_lock);
        return AddLocked(nullptr, port);
    }
    PortSettings record;
    SetDefaults(&record, PickName::Yes);
    std::u16string defaultName = record.portName;
    HRESULT result = LoadFromConfig(&record, config);
    if (FAILED(result))
        return result;
    // A data port another port listens on would stop one of the two at the next boot.
    if (std::string why = DataPortConflict(record, 0); !why.empty()) {
        ReportPlainText(why, IPortManager::kIid);
        return E_FAIL;
    }
    if (record.portName.empty()) {
        // No name given and none free: nothing is created.
        if (defaultName.empty()) {
            ReportPlainText(kNoFreeComName, IPortManager::kIid);
            return E_FAIL;
        }
        // The caller's object learns the name chosen for it.
        std::u16string friendly = record.friendlyName;
        Bstr name(defaultName);
        config->put_Name(name.Get());
        if (friendly.empty()) {
            Bstr given;
            if (SUCCEEDED(config->get_FriendlyName(given.Receive())))
                friendly = given.View();
        } else {
            Bstr kept(friendly);
            config->put_FriendlyName(kept.Get());
        }
        record.portName = defaultName;
        record.friendlyName = friendly;
    }
    CriticalSectionLock lock(m_lock);
    return AddLocked(&record, port);
}

} // namespace portman
