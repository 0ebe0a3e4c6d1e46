// The destination collection of a configuration object (its IVSPDestinations) with its switch
// prefix, and the MultiDestinations property that copies another collection into it.

#include "automation/byte_list.h"
#include "automation/view_cache.h"
#include "platform/com/unknown.h"

namespace portman {

namespace {

using vsp::CriticalSectionLock;
using vsp::com::Bstr;
using vsp::com::ComPtr;

// A negative index fails before the cast to size_t, so it never wraps to a huge value that could
// pass the size test.
bool InRange(const PortSettings& record, LONG index) {
    return index >= 0 && static_cast<size_t>(index) < record.destinations.size();
}

// An entry from its parts, by the rules of AddNew: a switch ID of at least one byte, any
// substitute ID, an address that parses.
HRESULT MakeEntry(SAFEARRAY* switchId, SAFEARRAY* substId, BSTR address, INT port,
                  DestinationEntry* entry) {
    // The switch ID is refused when it is null or empty, as well as on ByteListFromArray's own
    // shape and length failures.
    if (HRESULT result = ByteListFromArray(switchId, EmptyList::Refused, &entry->switchId);
        FAILED(result))
        return result;
    if (HRESULT result = ByteListFromArray(substId, EmptyList::Allowed, &entry->substId);
        FAILED(result))
        return result;
    if (!ParseAddress(vsp::com::ToAnsi(address), &entry->address))
        return E_INVALIDARG;
    // The separate port argument is written after parsing, so it becomes the entry's port whatever
    // the parsed address carried.
    entry->address.port = port;
    return S_OK;
}

// The values of another destination entry, read through its interface.
HRESULT ReadEntry(IVSPDestinationEntry* item, DestinationEntry* entry) {
    if (item == nullptr)
        return E_INVALIDARG;
    SAFEARRAY* switchId = nullptr;
    SAFEARRAY* substId = nullptr;
    Bstr address;
    INT port = 0;
    // Each getter runs only while the earlier ones succeeded, and the first failure becomes the
    // result.
    HRESULT result = item->get_Switch(&switchId);
    if (SUCCEEDED(result))
        result = item->get_Subst(&substId);
    if (SUCCEEDED(result))
        result = item->get_Address(address.Receive());
    if (SUCCEEDED(result))
        result = item->get_Port(&port);
    if (SUCCEEDED(result))
        result = MakeEntry(switchId, substId, address.Get(), port, entry);
    // Both arrays are released on every path; an array whose getter never ran is still null here.
    SafeArrayDestroy(switchId);
    SafeArrayDestroy(substId);
    return result;
}

} // namespace

VSPortConfig& DestinationsPart::Self() {
    return static_cast<VSPortConfig&>(*this);
}

// Enumeration is not offered, but the out pointer is still cleared first.
HRESULT DestinationsPart::get__NewEnum(IUnknown** enumerator) {
    if (enumerator != nullptr)
        *enumerator = nullptr;
    return E_NOTIMPL;
}

HRESULT DestinationsPart::get_Items(LONG index, IVSPDestinationEntry** item) {
    VSPortConfig& self = Self();
    return ItemOf(self, self.Record().destinations, self.DestinationViews(), index, item);
}

HRESULT DestinationsPart::put_Items(LONG index, IVSPDestinationEntry* item) {
    DestinationEntry entry;
    // The entry is read and checked before the lock is taken, so the other item's getters never
    // run while this object's lock is held.
    if (HRESULT result = ReadEntry(item, &entry); FAILED(result))
        return result;
    VSPortConfig& self = Self();
    CriticalSectionLock lock(self.ObjectLock());
    // The range check and the store happen under one lock, so the index is checked against the
    // same list that is written.
    if (!InRange(self.Record(), index))
        return E_INVALIDARG;
    self.Record().destinations[static_cast<size_t>(index)] = std::move(entry);
    return S_OK;
}

HRESULT DestinationsPart::get_Count(LONG* count) {
    VSPortConfig& self = Self();
    return CountOf(self, self.Record().destinations, count);
}

HRESULT DestinationsPart::get_Prefix(SAFEARRAY** bytes) {
    if (bytes == nullptr)
        return E_INVALIDARG;
    VSPortConfig& self = Self();
    CriticalSectionLock lock(self.ObjectLock());
    return ArrayFromByteList(self.Record().switchPrefix, bytes);
}

HRESULT DestinationsPart::put_Prefix(SAFEARRAY* bytes) {
    VSPortConfig& self = Self();
    CriticalSectionLock lock(self.ObjectLock());
    // A null or empty array clears the prefix; on any failure the old prefix stays.
    return ByteListFromArray(bytes, EmptyList::Allowed, &self.Record().switchPrefix);
}

HRESULT DestinationsPart::SetPrefix(SAFEARRAY** bytes) {
    // A null outer pointer is treated as no array, so it clears the prefix.
    return put_Prefix(bytes != nullptr ? *bytes : nullptr);
}

HRESULT DestinationsPart::GetPrefix(SAFEARRAY** bytes) {
    return get_Prefix(bytes);
}

HRESULT DestinationsPart::Add(IVSPDestinationEntry* item) {
    DestinationEntry entry;
    if (HRESULT result = ReadEntry(item, &entry); FAILED(result))
        return result;
    VSPortConfig& self = Self();
    CriticalSectionLock lock(self.ObjectLock());
    // The collection stores a copy of the item's values, not the item object.
    self.Record().destinations.push_back(std::move(entry));
    return S_OK;
}

HRESULT DestinationsPart::Remove(LONG index) {
    VSPortConfig& self = Self();
    return RemoveItem(self, self.Record().destinations, self.DestinationViews(), index);
}

HRESULT DestinationsPart::RemoveAll() {
    VSPortConfig& self = Self();
    CriticalSectionLock lock(self.ObjectLock());
    DetachAllViews(self.DestinationViews());
    self.Record().destinations.clear(); // the switch prefix stays
    return S_OK;
}

HRESULT DestinationsPart::AddNew(SAFEARRAY** switchId, SAFEARRAY** substId, BSTR address, INT port,
                                 IVSPDestinationEntry** item) {
    // The pointer is cleared first, so every failure leaves the caller's pointer null.
    if (item != nullptr)
        *item = nullptr;
    DestinationEntry entry;
    // Absent arrays reach MakeEntry as null: a missing switch ID fails with E_INVALIDARG, and a
    // missing substitute ID becomes empty.
    if (HRESULT result = MakeEntry(switchId != nullptr ? *switchId : nullptr,
                                   substId != nullptr ? *substId : nullptr, address, port, &entry);
        FAILED(result))
        return result;
    VSPortConfig& self = Self();
    CriticalSectionLock lock(self.ObjectLock());
    std::vector<DestinationEntry>& list = self.Record().destinations;
    list.push_back(std::move(entry));
    // Without an out pointer the entry is still added; only the view is skipped.
    if (item == nullptr)
        return S_OK;
    // The new entry is last, so its index is size minus one: the third entry pushed gets index 2.
    return CachedView(self, self.DestinationViews(), static_cast<LONG>(list.size() - 1), item);
}

// Replaces the prefix and the whole list with copies read from another collection, and a null
// collection clears both. S_FALSE means some part could not be read, yet everything that could be
// read is still stored.
HRESULT VSPortConfig::put_MultiDestinations(IVSPDestinations* destinations) {
    // The object's own collection assigned to itself keeps its table.
    if (vsp::com::SameObject(destinations, static_cast<IVSPDestinations*>(this)))
        return S_OK;
    // Read the other collection first, so two objects never wait for each other.
    bool complete = true;
    std::vector<BYTE> prefix;
    std::vector<DestinationEntry> entries;
    if (destinations != nullptr) {
        SAFEARRAY* array = nullptr;
        HRESULT got = destinations->get_Prefix(&array);
        // A failed read leaves prefix empty, since ByteListFromArray changes nothing on failure.
        if (FAILED(got) || FAILED(ByteListFromArray(array, EmptyList::Allowed, &prefix)))
            complete = false;
        SafeArrayDestroy(array);
        LONG count = 0;
        if (FAILED(destinations->get_Count(&count)))
            complete = false;
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IVSPDestinationEntry> item;
            DestinationEntry entry;
            if (FAILED(destinations->get_Items(i, item.Receive())) ||
                FAILED(ReadEntry(item.Get(), &entry))) {
                // An unreadable entry is skipped rather than treated as fatal; later entries keep
                // their order but move down one index.
                complete = false;
                continue;
            }
            entries.push_back(std::move(entry));
        }
    }
    CriticalSectionLock lock(m_lock);
    DetachAllViews(m_destinationViews);
    m_record.switchPrefix = std::move(prefix);
    m_record.destinations = std::move(entries);
    return complete ? S_OK : S_FALSE;
}

} // namespace portman
