// The stop-character collection of a configuration object (its IVSPStopChars), and the
// StopChars property that copies another collection into it.

#include "automation/view_cache.h"
#include "platform/com/unknown.h"

namespace portman {

namespace {

using vsp::CriticalSectionLock;
using vsp::com::ComPtr;

bool InRange(const PortSettings& record, LONG index) {
    return index >= 0 && static_cast<size_t>(index) < record.endChars.size();
}

// The values of another stop character; false (with the failure) when a getter fails or the
// count is negative.
HRESULT ReadStopChar(IVSPStopChar* item, EndChar* value) {
    if (item == nullptr)
        return E_INVALIDARG;
    BYTE character = 0;
    INT postCharCount = 0;
    if (HRESULT result = item->get_Value(&character); FAILED(result))
        return result;
    if (HRESULT result = item->get_PostCharCount(&postCharCount); FAILED(result))
        return result;
    if (postCharCount < 0)
        return E_INVALIDARG;
    *value = {character, postCharCount};
    return S_OK;
}

} // namespace

VSPortConfig& StopCharsPart::Self() {
    return static_cast<VSPortConfig&>(*this);
}

HRESULT StopCharsPart::get__NewEnum(IUnknown** enumerator) {
    if (enumerator != nullptr)
        *enumerator = nullptr;
    return E_NOTIMPL;
}

HRESULT StopCharsPart::get_Items(LONG index, IVSPStopChar** item) {
    VSPortConfig& self = Self();
    return ItemOf(self, self.Record().endChars, self.StopCharViews(), index, item);
}

HRESULT StopCharsPart::put_Items(LONG index, IVSPStopChar* item) {
    EndChar value;
    if (HRESULT result = ReadStopChar(item, &value); FAILED(result))
        return result;
    VSPortConfig& self = Self();
    CriticalSectionLock lock(self.ObjectLock());
    if (!InRange(self.Record(), index))
        return E_INVALIDARG;
    self.Record().endChars[static_cast<size_t>(index)] = value;
    return S_OK;
}

HRESULT StopCharsPart::get_Count(LONG* count) {
    VSPortConfig& self = Self();
    return CountOf(self, self.Record().endChars, count);
}

HRESULT StopCharsPart::Add(IVSPStopChar* item) {
    EndChar value;
    if (HRESULT result = ReadStopChar(item, &value); FAILED(result))
        return result;
    return AddNew(value.character, value.postCharCount, nullptr);
}

HRESULT StopCharsPart::Remove(LONG index) {
    VSPortConfig& self = Self();
    return RemoveItem(self, self.Record().endChars, self.StopCharViews(), index);
}

HRESULT StopCharsPart::RemoveAll() {
    VSPortConfig& self = Self();
    CriticalSectionLock lock(self.ObjectLock());
    DetachAllViews(self.StopCharViews());
    self.Record().endChars.clear();
    return S_OK;
}

HRESULT StopCharsPart::AddNew(BYTE character, INT postCharCount, IVSPStopChar** item) {
    if (item != nullptr)
        *item = nullptr;
    if (postCharCount < 0)
        return E_INVALIDARG;
    VSPortConfig& self = Self();
    CriticalSectionLock lock(self.ObjectLock());
    std::vector<EndChar>& list = self.Record().endChars;
    // The drivers read back at most 256 bytes of 5-byte entries.
    if (list.size() >= kMaximumEndChars)
        return E_INVALIDARG;
    list.push_back({character, postCharCount});
    if (item == nullptr)
        return S_OK;
    return CachedView(self, self.StopCharViews(), static_cast<LONG>(list.size() - 1), item);
}

HRESULT VSPortConfig::put_StopChars(IVSPStopChars* characters) {
    // The object's own collection assigned to itself keeps its characters.
    if (vsp::com::SameObject(characters, static_cast<IVSPStopChars*>(this)))
        return S_OK;
    // The other collection is read before this object's lock is taken, so two objects never
    // wait for each other.
    std::vector<EndChar> values;
    LONG count = 0;
    if (characters != nullptr && SUCCEEDED(characters->get_Count(&count))) {
        for (LONG i = 0; i < count && values.size() < kMaximumEndChars; ++i) {
            ComPtr<IVSPStopChar> item;
            EndChar value;
            if (SUCCEEDED(characters->get_Items(i, item.Receive())) &&
                SUCCEEDED(ReadStopChar(item.Get(), &value)))
                values.push_back(value);
        }
    }
    CriticalSectionLock lock(m_lock);
    DetachAllViews(m_stopCharViews);
    m_record.endChars = std::move(values);
    return S_OK;
}

} // namespace portman
