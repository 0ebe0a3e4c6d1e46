#pragma once
// The component object of Sct: ISCT over the component's working (sct_core.h), and its
// events to the sinks advised on the event interface's connection point. Texts of the
// program's own (UTF-8) cross as BSTR.

#include "configurator/sct/sct_core.h"
#include "configurator/sct/sct_interfaces.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_table.h"

#include <atomic>

namespace sct {

// Live objects and server locks of the module, for DllCanUnloadNow.
void AddModuleReference();
void RemoveModuleReference();
long ModuleReferences();

class SctObject final : public vsp::com::DispatchImpl<ISCT>, public IConnectionPointContainer {
public:
    // A new object, answering `iid`.
    static HRESULT Create(REFIID iid, void** object);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Init() override;
    HRESULT Done() override;
    HRESULT ChangeIp(BSTR mac, BSTR ip, BSTR newIp, BSTR password, VARIANT_BOOL* result) override;
    HRESULT Unused10() override { return E_NOTIMPL; }
    HRESULT Unused11() override { return E_NOTIMPL; }
    HRESULT Unused12() override { return E_NOTIMPL; }
    HRESULT Unused13() override { return E_NOTIMPL; }
    HRESULT GetConfig(BSTR ip, TConfigOmbrel* record, VARIANT_BOOL* result) override;
    HRESULT SetConfig(const TConfigOmbrel* record, BSTR ip, BSTR loginPassword,
                      VARIANT_BOOL* result) override;
    HRESULT BlinkLed(BSTR ip, VARIANT_BOOL* result) override;
    HRESULT Broadcast() override;
    HRESULT GetVersion(BSTR* text) override;
    HRESULT Unused19() override { return E_NOTIMPL; }
    HRESULT SelectItem(LONG index) override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

private:
    SctObject();
    ~SctObject();

    std::atomic<ULONG> m_references{1};
    SctCore m_core;
    vsp::com::ConnectionPoint m_events{this, DIID_ISCTEvents};
};

} // namespace sct
