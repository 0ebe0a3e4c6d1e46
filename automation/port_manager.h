#pragma once
// PortManager, the one creatable class (ProgID "Ombrel.PortManager"): the collection of the
// virtual ports present in the system. It lists them, hands out one port object per port,
// adds ports from configuration objects, removes them and re-reads the system on request; it
// owns the device layer's state. One lock (recursive) serialises its members; it is taken
// before any port object's.

#include "automation/interfaces.h"
#include "automation/module_state.h"
#include "automation/port_device.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/error_info.h"
#include "platform/win32/critical_section.h"

namespace portman {

class PortManager final : public vsp::com::DispatchImpl<IPortManager>,
                          public IPortManagerInternal,
                          public ISupportErrorInfo,
                          private CountedObject {
public:
    // Construction and the checks of creation; the interface `iid` of a new object.
    static HRESULT Create(REFIID iid, void** object);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    HRESULT get__NewEnum(IUnknown** enumerator) override;
    HRESULT get_Count(LONG* count) override;
    HRESULT get_Item(VARIANT index, IVSPort** port) override;
    HRESULT get_ReadOnly(VARIANT_BOOL* readOnly) override;
    HRESULT Add(IVSPortConfig* config, IVSPort** port) override;
    HRESULT Remove(VARIANT index) override;
    HRESULT RemoveAll() override;
    HRESULT GetDefaultConfig(IVSPortConfig** config) override;
    HRESULT ReenumeratePorts() override;

    HRESULT GetPortObject(HDEVINFO set, SP_DEVINFO_DATA* device, IVSPort** port) override;
    HRESULT SwitchOffSubstitution(HDEVINFO set, SP_DEVINFO_DATA* device) override;

    CRITICAL_SECTION& ObjectLock() { return m_lock; }
    DeviceLayer& Devices() { return m_devices; }
    // The node's port object with a new reference, made and attached when it has none.
    HRESULT GetNodePort(PortNode& node, IVSPort** port);

private:
    PortManager();
    ~PortManager();

    PortNode* ResolvePortIndex(const VARIANT& index);
    // The first node of that name, ignoring case; null when none.
    PortNode* NodeNamed(const std::string& name);
    HRESULT AddLocked(PortSettings* record, IVSPort** port);

    // The creator's reference from construction on, so that the enumeration the constructor
    // runs may hold and drop references of its own.
    volatile LONG m_references = 1;
    CRITICAL_SECTION m_lock;
    DeviceLayer m_devices;
};

} // namespace portman
