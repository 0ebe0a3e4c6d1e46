#pragma once
// The item views of a configuration object's collections: a stop character (VSPStopChar) and
// a destination entry (VSPDestinationEntry), each a small object that points into its
// parent's list by index. A view is attached (parent and index) from the collection's Items
// until Remove of its index, RemoveAll or its last client reference; a detached view stays a
// valid object that answers E_FAIL. The parent's cache holds one reference on each attached
// view and the view one on its parent (owned_object.h ends the cycle).
//
// Locks: the parent's before the view's. A view member takes its own lock to find its parent,
// lets it go, and then takes the parent's and its own again, so it never waits for the parent
// while it holds its own.

#include "automation/interfaces.h"
#include "automation/module_state.h"
#include "platform/com/dispatch_table.h"
#include "platform/win32/critical_section.h"

#include <functional>

namespace portman {

class VSPortConfig;
struct PortSettings;
struct EndChar;
struct DestinationEntry;

class ItemViewBase : private CountedObject {
public:
    // The owned-object contract (owned_object.h).
    VSPortConfig* AcquireOwner();
    bool OwnedBy(VSPortConfig* owner) const { return m_parent == owner; }
    VSPortConfig* DetachFromOwner();
    CRITICAL_SECTION& ObjectLock() { return m_lock; }

    // For the collections, with the parent's lock held: attach (the view takes a reference
    // on the parent), detach (the parent's reference is the caller's to drop), renumber.
    void Attach(VSPortConfig* parent, LONG index);
    VSPortConfig* Detach();
    LONG Index() const { return m_index; }
    void SetIndex(LONG index) { m_index = index; }

protected:
    ItemViewBase() { InitializeCriticalSection(&m_lock); }
    ~ItemViewBase() { DeleteCriticalSection(&m_lock); }

    // Runs `access` with the parent's lock and the view's own held; E_FAIL when detached.
    HRESULT WithParent(const std::function<HRESULT(PortSettings& record, LONG index)>& access);

    volatile LONG m_references = 1;

private:
    CRITICAL_SECTION m_lock;
    VSPortConfig* m_parent = nullptr; // one reference held while attached
    LONG m_index = -1;
};

class VSPStopChar final : public vsp::com::DispatchImpl<IVSPStopChar>, public ItemViewBase {
public:
    static VSPStopChar* New() { return new VSPStopChar(); }
    static void Destroy(VSPStopChar* view) { delete view; }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT get_Value(BYTE* value) override;
    HRESULT put_Value(BYTE value) override;
    HRESULT get_PostCharCount(INT* count) override;
    HRESULT put_PostCharCount(INT count) override;

private:
    VSPStopChar() = default;
    ~VSPStopChar() = default;
    // Runs `access` on the view's entry; E_FAIL when detached or its entry is gone.
    HRESULT WithEntry(const std::function<HRESULT(EndChar& entry)>& access);
};

class VSPDestinationEntry final : public vsp::com::DispatchImpl<IVSPDestinationEntry>,
                                  public ItemViewBase {
public:
    static VSPDestinationEntry* New() { return new VSPDestinationEntry(); }
    static void Destroy(VSPDestinationEntry* view) { delete view; }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT get_Switch(SAFEARRAY** bytes) override;
    HRESULT put_Switch(SAFEARRAY* bytes) override;
    HRESULT get_Subst(SAFEARRAY** bytes) override;
    HRESULT put_Subst(SAFEARRAY* bytes) override;
    HRESULT get_Address(BSTR* address) override;
    HRESULT put_Address(BSTR address) override;
    HRESULT get_Port(INT* port) override;
    HRESULT put_Port(INT port) override;
    HRESULT SetSwitch(SAFEARRAY** bytes) override;
    HRESULT SetSubst(SAFEARRAY** bytes) override;
    HRESULT GetSwitch(SAFEARRAY** bytes) override;
    HRESULT GetSubst(SAFEARRAY** bytes) override;

private:
    VSPDestinationEntry() = default;
    ~VSPDestinationEntry() = default;
    HRESULT WithEntry(const std::function<HRESULT(DestinationEntry& entry)>& access);
};

} // namespace portman
