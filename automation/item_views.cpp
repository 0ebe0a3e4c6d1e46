// The item views: attachment to their parent, release, and the members of each.

#include "automation/item_views.h"

#include "automation/byte_list.h"
#include "automation/owned_object.h"
#include "automation/port_settings.h"
#include "automation/vsport_config.h"

namespace portman {

namespace {

using vsp::CriticalSectionLock;

// Returns null for a negative index or one at or past the end, e.g. index 3 in a three-entry list;
// the pointer stays good only while the parent's lock keeps the list from changing.
template <typename Entry> Entry* EntryAt(std::vector<Entry>& list, LONG index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    return &list[static_cast<size_t>(index)];
}

// The view's own interface, IUnknown and IDispatch all get the same pointer with a new reference;
// any other iid clears *object.
template <typename Interface> HRESULT QueryView(Interface* view, REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == Interface::kIid) {
        *object = view;
        view->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

} // namespace

// Reading the parent and adding its reference under the view's lock keeps a concurrent detach from
// getting between them; the caller owns the returned reference, and gets null once the view is
// detached.
VSPortConfig* ItemViewBase::AcquireOwner() {
    CriticalSectionLock lock(m_lock);
    if (m_parent != nullptr)
        m_parent->AddRef();
    return m_parent;
}

// The parent forgets the view before the view clears its fields; the returned parent still carries
// the view's reference, for the caller to release.
VSPortConfig* ItemViewBase::DetachFromOwner() {
    m_parent->ForgetView(this);
    return Detach();
}

void ItemViewBase::Attach(VSPortConfig* parent, LONG index) {
    CriticalSectionLock lock(m_lock);
    parent->AddRef();
    m_parent = parent;
    m_index = index;
}

// Nothing is released here; the returned parent keeps the reference that Attach took.
VSPortConfig* ItemViewBase::Detach() {
    VSPortConfig* parent = m_parent;
    m_parent = nullptr;
    m_index = -1;
    return parent;
}

HRESULT
ItemViewBase::WithParent(const std::function<HRESULT(PortSettings& record, LONG index)>& access) {
    // The parent is held by its own reference before any lock is taken, because the view must not
    // wait for the parent's lock while holding its own.
    VSPortConfig* parent = AcquireOwner();
    if (parent == nullptr)
        return E_FAIL;
    HRESULT result = E_FAIL;
    {
        CriticalSectionLock parentLock(parent->ObjectLock());
        CriticalSectionLock lock(m_lock);
        // Rechecked under both locks: the view may have been detached or re-attached elsewhere
        // after AcquireOwner returned, in which case access is skipped and the result stays
        // E_FAIL.
        if (m_parent == parent)
            result = access(parent->Record(), m_index);
    }
    // Released only after both locks are left, so that a last reference never destroys the parent
    // while its lock is still held.
    parent->Release();
    return result;
}

HRESULT VSPStopChar::WithEntry(const std::function<HRESULT(EndChar& entry)>& access) {
    // The index is read under the locks, so a renumbering by the collection is seen and the entry
    // cannot move while access runs.
    return WithParent([&](PortSettings& record, LONG index) {
        EndChar* entry = EntryAt(record.endChars, index);
        return entry != nullptr ? access(*entry) : E_FAIL;
    });
}

HRESULT VSPStopChar::QueryInterface(REFIID iid, void** object) {
    return QueryView<IVSPStopChar>(this, iid, object);
}

ULONG VSPStopChar::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

// The count starts at 1 from construction; ReleaseOwnedObject also drops the cache's reference
// once only the cache and this caller remain.
ULONG VSPStopChar::Release() {
    return ReleaseOwnedObject(this, &m_references);
}

HRESULT VSPStopChar::get_Value(BYTE* value) {
    // Pointers are checked before any lock is taken; for a detached view the lambda never runs, so
    // *value is left untouched.
    if (value == nullptr)
        return E_INVALIDARG;
    return WithEntry([&](EndChar& entry) {
        *value = entry.character;
        return S_OK;
    });
}

HRESULT VSPStopChar::put_Value(BYTE value) {
    return WithEntry([&](EndChar& entry) {
        entry.character = value;
        return S_OK;
    });
}

HRESULT VSPStopChar::get_PostCharCount(INT* count) {
    if (count == nullptr)
        return E_INVALIDARG;
    return WithEntry([&](EndChar& entry) {
        *count = entry.postCharCount;
        return S_OK;
    });
}

HRESULT VSPStopChar::put_PostCharCount(INT count) {
    // A negative count is refused without touching the entry; zero is accepted.
    if (count < 0)
        return E_INVALIDARG;
    return WithEntry([&](EndChar& entry) {
        entry.postCharCount = count;
        return S_OK;
    });
}

HRESULT
VSPDestinationEntry::WithEntry(const std::function<HRESULT(DestinationEntry& entry)>& access) {
    return WithParent([&](PortSettings& record, LONG index) {
        DestinationEntry* entry = EntryAt(record.destinations, index);
        return entry != nullptr ? access(*entry) : E_FAIL;
    });
}

HRESULT VSPDestinationEntry::QueryInterface(REFIID iid, void** object) {
    return QueryView<IVSPDestinationEntry>(this, iid, object);
}

ULONG VSPDestinationEntry::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG VSPDestinationEntry::Release() {
    return ReleaseOwnedObject(this, &m_references);
}

HRESULT VSPDestinationEntry::get_Switch(SAFEARRAY** bytes) {
    if (bytes == nullptr)
        return E_INVALIDARG;
    return WithEntry(
        [&](DestinationEntry& entry) { return ArrayFromByteList(entry.switchId, bytes); });
}

HRESULT VSPDestinationEntry::put_Switch(SAFEARRAY* bytes) {
    return WithEntry([&](DestinationEntry& entry) {
        // Switch passes EmptyList::Refused where Subst passes Allowed; the conversion's result
        // becomes this call's result.
        return ByteListFromArray(bytes, EmptyList::Refused, &entry.switchId);
    });
}

HRESULT VSPDestinationEntry::get_Subst(SAFEARRAY** bytes) {
    if (bytes == nullptr)
        return E_INVALIDARG;
    return WithEntry(
        [&](DestinationEntry& entry) { return ArrayFromByteList(entry.substId, bytes); });
}

HRESULT VSPDestinationEntry::put_Subst(SAFEARRAY* bytes) {
    return WithEntry([&](DestinationEntry& entry) {
        return ByteListFromArray(bytes, EmptyList::Allowed, &entry.substId);
    });
}

HRESULT VSPDestinationEntry::get_Address(BSTR* address) {
    if (address == nullptr)
        return E_INVALIDARG;
    return WithEntry([&](DestinationEntry& entry) {
        *address = vsp::com::AllocAnsiString(FormatAddress(entry.address));
        return S_OK;
    });
}

HRESULT VSPDestinationEntry::put_Address(BSTR address) {
    return WithEntry([&](DestinationEntry& entry) {
        // The text is parsed into a copy of the current address, so entry.address changes only
        // when parsing succeeds, and then all at once, port included.
        DestinationAddress parsed = entry.address;
        if (!ParseAddress(vsp::com::ToAnsi(address), &parsed))
            return E_INVALIDARG;
        entry.address = parsed;
        return S_OK;
    });
}

HRESULT VSPDestinationEntry::get_Port(INT* port) {
    if (port == nullptr)
        return E_INVALIDARG;
    return WithEntry([&](DestinationEntry& entry) {
        *port = entry.address.port;
        return S_OK;
    });
}

// The port is the field inside entry.address, the same one that put_Address replaces.
HRESULT VSPDestinationEntry::put_Port(INT port) {
    if (port < 0)
        return E_INVALIDARG;
    return WithEntry([&](DestinationEntry& entry) {
        entry.address.port = port;
        return S_OK;
    });
}

HRESULT VSPDestinationEntry::SetSwitch(SAFEARRAY** bytes) {
    // A null pointer is forwarded as a null array, leaving the decision to put_Switch.
    return put_Switch(bytes != nullptr ? *bytes : nullptr);
}

HRESULT VSPDestinationEntry::SetSubst(SAFEARRAY** bytes) {
    return put_Subst(bytes != nullptr ? *bytes : nullptr);
}

HRESULT VSPDestinationEntry::GetSwitch(SAFEARRAY** bytes) {
    return get_Switch(bytes);
}

HRESULT VSPDestinationEntry::GetSubst(SAFEARRAY** bytes) {
    return get_Subst(bytes);
}

} // namespace portman
