// VSPortConfig: lifetime, interfaces and the scalar properties.

#include "automation/vsport_config.h"

#include "automation/byte_list.h"
#include "automation/owned_object.h"
#include "automation/port_name.h"
#include "platform/base/interlocked.h"
#include "platform/com/unknown.h"

namespace portman {

namespace {

using vsp::CriticalSectionLock;

constexpr LONG kShortestPacket = 1;
constexpr LONG kLongestPacket = 255;

} // namespace

// Returns the new object with the reference count of 1 it was born with, so the caller owns that
// reference and no AddRef is made; a null out-pointer is refused before anything is allocated, and
// the record is copied into m_record.
HRESULT VSPortConfig::Create(const PortSettings& record, IVSPortConfig** config) {
    if (config == nullptr)
        return E_INVALIDARG;
    *config = new VSPortConfig(record);
    return S_OK;
}

VSPortConfig::VSPortConfig(const PortSettings& record) : m_record(record) {
    InitializeCriticalSection(&m_lock);
}

VSPortConfig::~VSPortConfig() {
    // Attached views hold this object, so none is left by now; a cache entry would be a
    // reference to give back.
    for (auto& [index, view] : m_stopCharViews)
        if (view->Detach() != nullptr)
            view->Release();
    for (auto& [index, view] : m_destinationViews)
        if (view->Detach() != nullptr)
            view->Release();
    DeleteCriticalSection(&m_lock);
}

// IUnknown and IDispatch both resolve to the IVSPortConfig base, so identity comparisons see one
// pointer, while the two collection interfaces come from the StopCharsPart and DestinationsPart
// bases of this same object and so share its record, lock and count.
HRESULT VSPortConfig::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IVSPortConfig::kIid)
        *object = static_cast<IVSPortConfig*>(this);
    else if (iid == IVSPStopChars::kIid)
        *object = static_cast<IVSPStopChars*>(this);
    else if (iid == IVSPDestinations::kIid)
        *object = static_cast<IVSPDestinations*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Every pointer handed out on success carries one reference for the caller to release.
    AddRef();
    return S_OK;
}

ULONG VSPortConfig::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

// The returned count comes from the interlocked result and not from m_references, because after
// the delete the member no longer exists.
ULONG VSPortConfig::Release() {
    LONG count = InterlockedDecrement(&m_references);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// Drops every cache entry that points at the view, from both caches; the caller holds this
// object's lock, and the cache's reference is not released here.
void VSPortConfig::ForgetView(const ItemViewBase* view) {
    std::erase_if(m_stopCharViews, [view](const auto& entry) { return entry.second == view; });
    std::erase_if(m_destinationViews, [view](const auto& entry) { return entry.second == view; });
}

// Enumerations go through LONG, as the property's number.
template <typename Value, typename Field>
HRESULT VSPortConfig::GetNumber(const Field& field, Value* value) {
    if (value == nullptr)
        return E_INVALIDARG;
    // The field is read as LONG and then converted, so an enumeration stored as a DWORD, such as
    // routingMode, comes back as its enum type, and INT properties go through the same path.
    CriticalSectionLock lock(m_lock);
    *value = static_cast<Value>(static_cast<LONG>(field));
    return S_OK;
}

// Any nonzero stored number reads as VARIANT_TRUE; a value of 2 read from the registry reports
// true, just as 1 does.
HRESULT VSPortConfig::GetFlag(const DWORD& field, VARIANT_BOOL* value) {
    if (value == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    *value = field != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Stores the value with no range check, so a negative timeout or port number is kept as given.
HRESULT VSPortConfig::PutNumber(LONG* field, LONG value) {
    CriticalSectionLock lock(m_lock);
    *field = value;
    return S_OK;
}

// Normalises to 0 or 1, so VARIANT_TRUE (-1) and any other nonzero value are both stored as 1.
HRESULT VSPortConfig::PutFlag(DWORD* field, VARIANT_BOOL value) {
    CriticalSectionLock lock(m_lock);
    *field = value != 0 ? 1 : 0;
    return S_OK;
}

// The check needs only the argument, so it runs before the lock; with highest rmClient, a value of
// rmClient + 1 or -1 fails and the field keeps its old value.
HRESULT VSPortConfig::PutInRange(DWORD* field, LONG value, LONG highest) {
    if (value < 0 || value > highest)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    *field = static_cast<DWORD>(value);
    return S_OK;
}

// The name is copied out under the lock, so a concurrent put_Name cannot change it halfway through
// the copy.
HRESULT VSPortConfig::get_Name(BSTR* name) {
    if (name == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    *name = vsp::com::AllocString(m_record.portName);
    return S_OK;
}

// Setting the name also replaces the friendly name with one derived from it, and an empty name
// clears both. A client that wants its own friendly name must therefore call put_Name first and
// put_FriendlyName after; in the other order the custom text is overwritten.
HRESULT VSPortConfig::put_Name(BSTR name) {
    std::u16string_view text = vsp::com::View(name);
    if (!IsValidPortName(text))
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    m_record.portName = text;
    m_record.friendlyName = text.empty() ? std::u16string() : DefaultFriendlyName(text);
    return S_OK;
}

HRESULT VSPortConfig::get_FriendlyName(BSTR* name) {
    if (name == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    *name = vsp::com::AllocString(m_record.friendlyName);
    return S_OK;
}

// No validation takes place: an empty friendly name is accepted, and when the settings are stored
// on a port it means the port keeps its current friendly name.
HRESULT VSPortConfig::put_FriendlyName(BSTR name) {
    CriticalSectionLock lock(m_lock);
    m_record.friendlyName = vsp::com::View(name);
    return S_OK;
}

// Only a stored 1 reads as auto-discard; 0 and any other number, including one loaded from the
// registry, read as prompt-user.
HRESULT VSPortConfig::get_TxErrorHandling(TxErrorHandlingEnum* value) {
    if (value == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    *value = m_record.autoDiscard == 1 ? tehAutoDiscard : tehPromptUser;
    return S_OK;
}

// The enumeration is passed as a LONG, so negative values and any value above tehAutoDiscard are
// refused.
HRESULT VSPortConfig::put_TxErrorHandling(TxErrorHandlingEnum value) {
    return PutInRange(&m_record.autoDiscard, value, tehAutoDiscard);
}

HRESULT VSPortConfig::get_DataLogging(VARIANT_BOOL* value) {
    return GetFlag(m_record.rxtxLogging, value);
}

HRESULT VSPortConfig::put_DataLogging(VARIANT_BOOL value) {
    return PutFlag(&m_record.rxtxLogging, value);
}

HRESULT VSPortConfig::get_TransportProtocol(TransportProtocolEnum* value) {
    return GetNumber(m_record.transportProtocol, value);
}

HRESULT VSPortConfig::put_TransportProtocol(TransportProtocolEnum value) {
    return PutInRange(&m_record.transportProtocol, value, tpTCP);
}

HRESULT VSPortConfig::get_OnTheFlyCommands(OnTheFlyCommandsEnum* value) {
    return GetNumber(m_record.onFly, value);
}

HRESULT VSPortConfig::put_OnTheFlyCommands(OnTheFlyCommandsEnum value) {
    return PutInRange(&m_record.onFly, value, ofcFFEscape);
}

HRESULT VSPortConfig::get_ConnectionTimeout(LONG* value) {
    return GetNumber(m_record.connectionTimeout, value);
}

HRESULT VSPortConfig::put_ConnectionTimeout(LONG value) {
    return PutNumber(&m_record.connectionTimeout, value);
}

HRESULT VSPortConfig::get_DisconnectTimeout(LONG* value) {
    return GetNumber(m_record.disconnectTimeout, value);
}

HRESULT VSPortConfig::put_DisconnectTimeout(LONG value) {
    return PutNumber(&m_record.disconnectTimeout, value);
}

HRESULT VSPortConfig::get_RoutingMode(RoutingModeEnum* value) {
    return GetNumber(m_record.routingMode, value);
}

HRESULT VSPortConfig::put_RoutingMode(RoutingModeEnum value) {
    return PutInRange(&m_record.routingMode, value, rmClient);
}

HRESULT VSPortConfig::get_ConnectionMode(ConnectionModeEnum* value) {
    return GetNumber(m_record.connectMode, value);
}

HRESULT VSPortConfig::put_ConnectionMode(ConnectionModeEnum value) {
    return PutInRange(&m_record.connectMode, value, cmOnData);
}

HRESULT VSPortConfig::get_ListeningPort(INT* value) {
    return GetNumber(m_record.localDataPort, value);
}

HRESULT VSPortConfig::put_ListeningPort(INT value) {
    return PutNumber(&m_record.localDataPort, value);
}

HRESULT VSPortConfig::get_DestinationMode(DestinationModeEnum* value) {
    return GetNumber(m_record.destinationMode, value);
}

HRESULT VSPortConfig::put_DestinationMode(DestinationModeEnum value) {
    return PutInRange(&m_record.destinationMode, value, dmMultiDestination);
}

HRESULT VSPortConfig::get_Address(BSTR* address) {
    if (address == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    *address = vsp::com::AllocAnsiString(FormatAddress(m_record.destination));
    return S_OK;
}

// The parse writes into a copy that starts as the current destination, so a failed parse leaves
// the record unchanged. Taking the lock before the copy keeps the read and the commit atomic
// against other writers.
HRESULT VSPortConfig::put_Address(BSTR address) {
    CriticalSectionLock lock(m_lock);
    DestinationAddress parsed = m_record.destination;
    if (!ParseAddress(vsp::com::ToAnsi(address), &parsed))
        return E_INVALIDARG;
    m_record.destination = parsed;
    return S_OK;
}

// The port belongs to the same destination structure that put_Address replaces, so a later
// put_Address may change it as well.
HRESULT VSPortConfig::get_Port(INT* value) {
    return GetNumber(m_record.destination.port, value);
}

HRESULT VSPortConfig::put_Port(INT value) {
    return PutNumber(&m_record.destination.port, value);
}

// Hands out this very object through its IVSPDestinations base, not a copy: changes made through
// the collection change this record.
HRESULT VSPortConfig::get_MultiDestinations(IVSPDestinations** destinations) {
    if (destinations == nullptr)
        return E_INVALIDARG;
    *destinations = static_cast<IVSPDestinations*>(this);
    AddRef();
    return S_OK;
}

HRESULT VSPortConfig::get_SendDataImmediatly(VARIANT_BOOL* value) {
    return GetFlag(m_record.sendImmediatly, value);
}

HRESULT VSPortConfig::put_SendDataImmediatly(VARIANT_BOOL value) {
    return PutFlag(&m_record.sendImmediatly, value);
}

HRESULT VSPortConfig::get_ForceNewPackets(VARIANT_BOOL* value) {
    return GetFlag(m_record.forceNewPacket, value);
}

HRESULT VSPortConfig::put_ForceNewPackets(VARIANT_BOOL value) {
    return PutFlag(&m_record.forceNewPacket, value);
}

HRESULT VSPortConfig::get_UseMaxDelay(VARIANT_BOOL* value) {
    return GetFlag(m_record.useMaxDelay, value);
}

HRESULT VSPortConfig::put_UseMaxDelay(VARIANT_BOOL value) {
    return PutFlag(&m_record.useMaxDelay, value);
}

HRESULT VSPortConfig::get_UseStartStopChars(VARIANT_BOOL* value) {
    return GetFlag(m_record.useStartStopChars, value);
}

HRESULT VSPortConfig::put_UseStartStopChars(VARIANT_BOOL value) {
    return PutFlag(&m_record.useStartStopChars, value);
}

HRESULT VSPortConfig::get_MaxDelay(LONG* value) {
    return GetNumber(m_record.maxDelay, value);
}

HRESULT VSPortConfig::put_MaxDelay(LONG value) {
    return PutNumber(&m_record.maxDelay, value);
}

HRESULT VSPortConfig::get_MaxLength(LONG* value) {
    return GetNumber(m_record.maxLength, value);
}

HRESULT VSPortConfig::put_MaxLength(LONG value) {
    // A packet holds 1 to 255 bytes in the drivers; 0 must never reach a packetiser.
    if (value < kShortestPacket || value > kLongestPacket)
        return E_INVALIDARG;
    return PutNumber(&m_record.maxLength, value);
}

HRESULT VSPortConfig::get_StartOnAnyChar(VARIANT_BOOL* value) {
    return GetFlag(m_record.startOnAny, value);
}

HRESULT VSPortConfig::put_StartOnAnyChar(VARIANT_BOOL value) {
    return PutFlag(&m_record.startOnAny, value);
}

// The record's start-character list is converted to an array while the lock is held, so a
// concurrent put cannot replace the list midway.
HRESULT VSPortConfig::get_StartChars(SAFEARRAY** characters) {
    if (characters == nullptr)
        return E_INVALIDARG;
    CriticalSectionLock lock(m_lock);
    return ArrayFromByteList(m_record.startChars, characters);
}

// EmptyList::Allowed means an empty array is accepted, and it clears the start characters.
HRESULT VSPortConfig::put_StartChars(SAFEARRAY* characters) {
    CriticalSectionLock lock(m_lock);
    return ByteListFromArray(characters, EmptyList::Allowed, &m_record.startChars);
}

// The by-reference form dereferences the pointer and forwards it; a null pointer-to-pointer
// reaches put_StartChars as a null array.
HRESULT VSPortConfig::SetStartChars(SAFEARRAY** characters) {
    return put_StartChars(characters != nullptr ? *characters : nullptr);
}

HRESULT VSPortConfig::GetStartChars(SAFEARRAY** characters) {
    return get_StartChars(characters);
}

// Like get_MultiDestinations, this returns this object itself with one added reference.
HRESULT VSPortConfig::get_StopChars(IVSPStopChars** characters) {
    if (characters == nullptr)
        return E_INVALIDARG;
    *characters = static_cast<IVSPStopChars*>(this);
    AddRef();
    return S_OK;
}

} // namespace portman
