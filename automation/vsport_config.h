#pragma once
// VSPortConfig: a detached, editable set of port settings (one PortSettings record) behind
// IVSPortConfig, with the record's two lists as collections of the same object
// (IVSPStopChars, IVSPDestinations). Clients get one from PortManager.GetDefaultConfig or
// VSPort.Config, change it, and hand it to PortManager.Add or VSPort.Config; nothing reaches
// the registry before.
//
// One lock (recursive) guards the record and the view caches; it is taken by every member
// (the scalar properties included, so that one object may be used from several threads).

#include "automation/item_views.h"
#include "automation/port_settings.h"

#include <utility>
#include <vector>

namespace portman {

// The stop-character collection's members (the object's IVSPStopChars).
class StopCharsPart : public vsp::com::DispatchImpl<IVSPStopChars> {
public:
    HRESULT get__NewEnum(IUnknown** enumerator) override;
    HRESULT get_Items(LONG index, IVSPStopChar** item) override;
    HRESULT put_Items(LONG index, IVSPStopChar* item) override;
    HRESULT get_Count(LONG* count) override;
    HRESULT Add(IVSPStopChar* item) override;
    HRESULT Remove(LONG index) override;
    HRESULT RemoveAll() override;
    HRESULT AddNew(BYTE character, INT postCharCount, IVSPStopChar** item) override;

protected:
    ~StopCharsPart() = default;

private:
    VSPortConfig& Self();
};

// The destination collection's members (the object's IVSPDestinations).
class DestinationsPart : public vsp::com::DispatchImpl<IVSPDestinations> {
public:
    HRESULT get__NewEnum(IUnknown** enumerator) override;
    HRESULT get_Items(LONG index, IVSPDestinationEntry** item) override;
    HRESULT put_Items(LONG index, IVSPDestinationEntry* item) override;
    HRESULT get_Count(LONG* count) override;
    HRESULT get_Prefix(SAFEARRAY** bytes) override;
    HRESULT put_Prefix(SAFEARRAY* bytes) override;
    HRESULT SetPrefix(SAFEARRAY** bytes) override;
    HRESULT Add(IVSPDestinationEntry* item) override;
    HRESULT Remove(LONG index) override;
    HRESULT RemoveAll() override;
    HRESULT AddNew(SAFEARRAY** switchId, SAFEARRAY** substId, BSTR address, INT port,
                   IVSPDestinationEntry** item) override;
    HRESULT GetPrefix(SAFEARRAY** bytes) override;

protected:
    ~DestinationsPart() = default;

private:
    VSPortConfig& Self();
};

class VSPortConfig final : public vsp::com::DispatchImpl<IVSPortConfig>,
                           public StopCharsPart,
                           public DestinationsPart,
                           private CountedObject {
public:
    // A new object holding a copy of `record`.
    static HRESULT Create(const PortSettings& record, IVSPortConfig** config);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT get_Name(BSTR* name) override;
    HRESULT put_Name(BSTR name) override;
    HRESULT get_FriendlyName(BSTR* name) override;
    HRESULT put_FriendlyName(BSTR name) override;
    HRESULT get_TxErrorHandling(TxErrorHandlingEnum* value) override;
    HRESULT put_TxErrorHandling(TxErrorHandlingEnum value) override;
    HRESULT get_DataLogging(VARIANT_BOOL* value) override;
    HRESULT put_DataLogging(VARIANT_BOOL value) override;
    HRESULT get_TransportProtocol(TransportProtocolEnum* value) override;
    HRESULT put_TransportProtocol(TransportProtocolEnum value) override;
    HRESULT get_OnTheFlyCommands(OnTheFlyCommandsEnum* value) override;
    HRESULT put_OnTheFlyCommands(OnTheFlyCommandsEnum value) override;
    HRESULT get_ConnectionTimeout(LONG* value) override;
    HRESULT put_ConnectionTimeout(LONG value) override;
    HRESULT get_DisconnectTimeout(LONG* value) override;
    HRESULT put_DisconnectTimeout(LONG value) override;
    HRESULT get_RoutingMode(RoutingModeEnum* value) override;
    HRESULT put_RoutingMode(RoutingModeEnum value) override;
    HRESULT get_ConnectionMode(ConnectionModeEnum* value) override;
    HRESULT put_ConnectionMode(ConnectionModeEnum value) override;
    HRESULT get_ListeningPort(INT* value) override;
    HRESULT put_ListeningPort(INT value) override;
    HRESULT get_DestinationMode(DestinationModeEnum* value) override;
    HRESULT put_DestinationMode(DestinationModeEnum value) override;
    HRESULT get_Address(BSTR* address) override;
    HRESULT put_Address(BSTR address) override;
    HRESULT get_Port(INT* value) override;
    HRESULT put_Port(INT value) override;
    HRESULT get_MultiDestinations(IVSPDestinations** destinations) override;
    HRESULT put_MultiDestinations(IVSPDestinations* destinations) override;
    HRESULT get_SendDataImmediatly(VARIANT_BOOL* value) override;
    HRESULT put_SendDataImmediatly(VARIANT_BOOL value) override;
    HRESULT get_ForceNewPackets(VARIANT_BOOL* value) override;
    HRESULT put_ForceNewPackets(VARIANT_BOOL value) override;
    HRESULT get_UseMaxDelay(VARIANT_BOOL* value) override;
    HRESULT put_UseMaxDelay(VARIANT_BOOL value) override;
    HRESULT get_UseStartStopChars(VARIANT_BOOL* value) override;
    HRESULT put_UseStartStopChars(VARIANT_BOOL value) override;
    HRESULT get_MaxDelay(LONG* value) override;
    HRESULT put_MaxDelay(LONG value) override;
    HRESULT get_MaxLength(LONG* value) override;
    HRESULT put_MaxLength(LONG value) override;
    HRESULT get_StartOnAnyChar(VARIANT_BOOL* value) override;
    HRESULT put_StartOnAnyChar(VARIANT_BOOL value) override;
    HRESULT get_StartChars(SAFEARRAY** characters) override;
    HRESULT put_StartChars(SAFEARRAY* characters) override;
    HRESULT get_StopChars(IVSPStopChars** characters) override;
    HRESULT put_StopChars(IVSPStopChars* characters) override;
    HRESULT SetStartChars(SAFEARRAY** characters) override;
    HRESULT GetStartChars(SAFEARRAY** characters) override;

    // For the collections and item views.
    CRITICAL_SECTION& ObjectLock() { return m_lock; }
    PortSettings& Record() { return m_record; }
    // Each cache: one reference on every attached view, at most one view per index.
    std::vector<std::pair<LONG, VSPStopChar*>>& StopCharViews() { return m_stopCharViews; }
    std::vector<std::pair<LONG, VSPDestinationEntry*>>& DestinationViews() {
        return m_destinationViews;
    }
    // Takes a view out of its cache (the view is being detached, the parent's lock is held).
    void ForgetView(const ItemViewBase* view);

private:
    explicit VSPortConfig(const PortSettings& record);
    ~VSPortConfig();

    // The scalar properties' reads and writes of one record field, each under the lock; a get
    // without a place for its value is E_INVALIDARG.
    template <typename Value, typename Field> HRESULT GetNumber(const Field& field, Value* value);
    HRESULT GetFlag(const DWORD& field, VARIANT_BOOL* value);
    template <typename Field> HRESULT PutNumber(Field* field, LONG value);
    HRESULT PutFlag(DWORD* field, VARIANT_BOOL value);
    // E_INVALIDARG outside 0 to `highest`.
    HRESULT PutInRange(DWORD* field, LONG value, LONG highest);

    volatile LONG m_references = 1;
    CRITICAL_SECTION m_lock;
    PortSettings m_record;
    std::vector<std::pair<LONG, VSPStopChar*>> m_stopCharViews;
    std::vector<std::pair<LONG, VSPDestinationEntry*>> m_destinationViews;
};

} // namespace portman
