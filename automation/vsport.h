#pragma once
// VSPort: one virtual port of a PortManager's list. Through IVSPort a client reads the port's
// settings as a configuration object, writes new ones (renaming, substitution, SERIALCOMM and a
// reload of the running port included), reads its status, locks it against applications and
// asks for its properties dialog. The detached variant stands for a device in no manager's
// list (the properties dialog during an add): it holds a device set and device data that its
// creator keeps alive, and is destroyed plainly.
//
// An attached port object is held by its node (one reference) and holds its manager (one
// reference); owned_object.h ends that cycle when the clients let go. One lock (recursive)
// serialises its members; it is taken after the manager's, never before.

#include "automation/interfaces.h"
#include "automation/module_state.h"
#include "automation/port_device.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/error_info.h"
#include "platform/win32/critical_section.h"

namespace portman {

class PortManager;

class VSPort final : public vsp::com::DispatchImpl<IVSPort>,
                     public IVSPortInternal,
                     public ISupportErrorInfo,
                     private CountedObject {
public:
    // A port object for a manager's node (attached by the manager).
    static VSPort* NewAttached();
    // A detached port object for a device of another set.
    static VSPort* NewDetached(HDEVINFO set, const SP_DEVINFO_DATA& device);
    static void Destroy(VSPort* port) { delete port; }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    HRESULT get_Config(IVSPortConfig** config) override;
    HRESULT put_Config(IVSPortConfig* config) override;
    HRESULT get_LastError(VSPErrorEnum* error) override;
    HRESULT get_Subst(VARIANT_BOOL* subst) override;
    HRESULT LockPort(VARIANT_BOOL* locked) override;
    HRESULT UnlockPort() override;
    HRESULT DoPropertiesDialog() override;

    HRESULT GetDeviceInfo(HDEVINFO* set, SP_DEVINFO_DATA** device, PortNode** node) override;

    // The owned-object contract (owned_object.h).
    PortManager* AcquireOwner();
    bool OwnedBy(PortManager* owner) const { return m_manager == owner; }
    PortManager* DetachFromOwner();
    CRITICAL_SECTION& ObjectLock() { return m_lock; }

    // For the manager, with its lock held: attach (the port takes a reference on the manager;
    // the node holds the port's first reference), move to a rebuilt node, detach (the
    // manager's reference is the caller's to drop).
    void Attach(PortManager* manager, PortNode* node);
    void SetNode(PortNode* node) { m_node = node; }
    PortManager* Detach();

private:
    VSPort();
    ~VSPort();

    // The device behind the object (GetDeviceInfo): E_FAIL once it left its manager's list.
    struct DeviceRef {
        HDEVINFO set = INVALID_HANDLE_VALUE;
        SP_DEVINFO_DATA* device = nullptr;
        PortNode* node = nullptr;
    };
    HRESULT Device(DeviceRef* device);
    // A number of the device key: E_FAIL when the key cannot be opened, S_FALSE (and 0) when
    // the value is absent.
    HRESULT ReadKeyNumber(const char* name, DWORD* value);
    // The names a renaming gives the port's node in its manager's list.
    struct NodeNames {
        std::string portName; // empty: not renamed
        std::string friendlyName;
    };
    HRESULT PutConfigLocked(IVSPortConfig* config, const DeviceRef& device, NodeNames* renamed);
    // Gives the node its new names under the manager's lock (this object's not held on entry).
    void RenameNode(const NodeNames& names);

    volatile LONG m_references = 1;
    CRITICAL_SECTION m_lock;
    // The port opened as its configuration handle while locked, and how often it was locked.
    HANDLE m_lockHandle = INVALID_HANDLE_VALUE;
    LONG m_lockCount = 0;
    PortManager* m_manager = nullptr; // one reference held while attached
    PortNode* m_node = nullptr;
    // The detached variant's device (its creator keeps the set alive).
    bool m_detachedKind = false;
    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA m_device{sizeof(SP_DEVINFO_DATA)};
};

} // namespace portman
