// The component object of Sct.

#include "configurator/sct/sct_object.h"

#include "platform/base/text.h"

#include <new>

namespace sct {

namespace {

// Live objects plus server locks taken through the class factory; DllCanUnloadNow reports
// unloadable only at zero.
std::atomic<long> g_moduleReferences{0};

// Converts a BSTR argument to the program's UTF-8 text before the core sees it.
std::string Text(BSTR text) {
    return vsp::Utf8(vsp::com::View(text));
}

// Converts the core's UTF-8 text to a UTF-16 variant for event arguments.
vsp::com::Variant Wide(const std::string& text) {
    return vsp::com::Variant(std::u16string_view(vsp::Utf16(text)));
}

// The core call has already run when this checks the pointer, so the work is done even if
// E_POINTER comes back.
HRESULT Answer(bool success, VARIANT_BOOL* result) {
    if (result == nullptr)
        return E_POINTER;
    *result = success ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

} // namespace

void AddModuleReference() {
    ++g_moduleReferences;
}

void RemoveModuleReference() {
    --g_moduleReferences;
}

long ModuleReferences() {
    return g_moduleReferences;
}

// The callbacks turn each core event into one Fire on the connection point. It runs on the thread
// inside Broadcast, with arguments in the order the event interface declares.
SctObject::SctObject() {
    AddModuleReference();
    m_core.OnBroadItem = [this](const FoundConverter& found) {
        m_events.Fire(kDispidOnBroadItem,
                      {Wide(found.mac), Wide(found.ip), Wide(found.owner), Wide(found.deviceName),
                       vsp::com::Variant(LONG{found.id}), vsp::com::Variant::Boolean(found.valid)});
    };
    m_core.OnProgress = [this](int max, int position) {
        m_events.Fire(kDispidOnProgress,
                      {vsp::com::Variant(LONG{max}), vsp::com::Variant(LONG{position})});
    };
}

SctObject::~SctObject() {
    RemoveModuleReference();
}

// The object starts with one reference; QueryInterface adds the caller's, and Release drops the
// first. On success the caller holds the only reference; on failure the object is deleted here.
HRESULT SctObject::Create(REFIID iid, void** object) {
    auto* created = new (std::nothrow) SctObject();
    if (created == nullptr)
        return E_OUTOFMEMORY;
    HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

HRESULT SctObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    // IUnknown, IDispatch and ISCT share one pointer, so identity checks through IUnknown compare
    // equal.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == ISCT::kIid)
        *object = static_cast<ISCT*>(this);
    else if (iid == IConnectionPointContainer::kIid)
        *object = static_cast<IConnectionPointContainer*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG SctObject::AddRef() {
    return ++m_references;
}

// Returns the count after the decrement; the object deletes itself at zero, and the destructor
// then lowers the module count.
ULONG SctObject::Release() {
    ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

// E_FAIL when Windows Sockets won't start or the socket can't be set up.
HRESULT SctObject::Init() {
    return m_core.Init() ? S_OK : E_FAIL;
}

HRESULT SctObject::Done() {
    m_core.Done();
    return S_OK;
}

HRESULT SctObject::ChangeIp(BSTR mac, BSTR ip, BSTR newIp, BSTR password, VARIANT_BOOL* result) {
    return Answer(m_core.ChangeIp(Text(mac), Text(ip), Text(newIp), Text(password)), result);
}

// A null record is refused before any network traffic.
HRESULT SctObject::GetConfig(BSTR ip, TConfigOmbrel* record, VARIANT_BOOL* result) {
    if (record == nullptr)
        return E_POINTER;
    return Answer(m_core.GetConfig(Text(ip), *record), result);
}

HRESULT SctObject::SetConfig(const TConfigOmbrel* record, BSTR ip, BSTR loginPassword,
                             VARIANT_BOOL* result) {
    if (record == nullptr)
        return E_POINTER;
    return Answer(m_core.SetConfig(*record, Text(ip), Text(loginPassword)), result);
}

HRESULT SctObject::BlinkLed(BSTR ip, VARIANT_BOOL* result) {
    return Answer(m_core.BlinkLed(Text(ip)), result);
}

HRESULT SctObject::Broadcast() {
    m_core.Broadcast();
    return S_OK;
}

// The caller gets a newly allocated BSTR and frees it as out-parameters require.
HRESULT SctObject::GetVersion(BSTR* text) {
    if (text == nullptr)
        return E_POINTER;
    std::u16string version = vsp::Utf16(m_core.GetVersion());
    *text = SysAllocStringLen(version.data(), static_cast<UINT>(version.size()));
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SctObject::SelectItem(LONG index) {
    m_core.SelectItem(index);
    return S_OK;
}

// The one connection point is reached only through FindConnectionPoint.
HRESULT SctObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points != nullptr)
        *points = nullptr;
    return E_NOTIMPL;
}

// Only the event interface is offered; the returned point carries a reference the caller must
// release.
HRESULT SctObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (point == nullptr)
        return E_POINTER;
    *point = nullptr;
    if (iid != DIID_ISCTEvents)
        return CONNECT_E_NOCONNECTION;
    m_events.AddRef();
    *point = &m_events;
    return S_OK;
}

} // namespace sct

namespace vsp::com {

// The members a late-bound caller reaches; the record-carrying calls are for early binding.
template <> const DispatchTable& TableOf<ISCT>() {
    using I = ISCT;
    // The dispatch identifiers are their own numbering, not the vtable slots (BlinkLed sits in
    // slot 16 with identifier 10). GetConfig and SetConfig are absent, so late-bound callers can't
    // reach them. The table is built once, on first use.
    static const DispatchTable table(I::kIid,
                                     {
                                         Method(u"Init", 1, &I::Init),
                                         Method(u"Done", 2, &I::Done),
                                         MethodWithResult(u"ChangeIp", 3, &I::ChangeIp),
                                         MethodWithResult(u"BlinkLed", 10, &I::BlinkLed),
                                         Method(u"Broadcast", 11, &I::Broadcast),
                                         MethodWithResult(u"GetVersion", 12, &I::GetVersion),
                                         Method(u"SelectItem", 14, &I::SelectItem),
                                     });
    return table;
}

} // namespace vsp::com
