// The wrapper of the discovery component.

#include "configurator/sct_wrapper.h"

#include "configurator/helpers.h"
#include "configurator/sct/sct_interfaces.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/connection_point.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/sysutils.h"

#include <atomic>
#include <cstdio>

namespace {

// Turns UTF-8 text into a BSTR for the component's calls. Narrow below does the reverse for texts
// the component returns or sends with its events.
vsp::com::Bstr Wide(const std::string& text) {
    return vsp::com::Bstr(vsp::Utf16(text));
}

std::string Narrow(BSTR text) {
    return vsp::Utf8(vsp::com::View(text));
}

// A failed call raises the error in the caller.
void Check(HRESULT result, const char* member) {
    if (SUCCEEDED(result))
        return;
    // The message names the member, as in "Sct.GetConfig: " followed by FailureText's account of
    // the code.
    throw EOleException(std::string("Sct.") + member + ": " + FailureText(result));
}

} // namespace

// Returns false without trying when the program's folder comes out empty.
bool RegisterSctComponent() {
    // The component's own file by its full path, never one found elsewhere by its name.
    std::string folder = vsp::vcl::ExtractFilePath(vsp::vcl::Application->ExeName());
    return !folder.empty() && RegisterComServer(folder + kSctModule);
}

// Receives the component's events by their dispatch identifiers and hands them to the
// wrapper's handlers; the wrapper lets it go before it goes itself.
class TSCT::EventSink final : public IDispatch {
public:
    // Holds a plain pointer to its wrapper. Once Detach clears it, events that still arrive are
    // answered S_OK but reach no handler.
    explicit EventSink(TSCT* owner) : m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

    // All three accepted identifiers give the same IDispatch pointer, each with a reference added.
    // Any other identifier sets *object to null.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID_ISCTEvents) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    // The object deletes itself when its count drops to zero. The count is atomic.
    ULONG Release() override {
        ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    // Events come by identifier only: no type information, no names.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    // Only the two known event identifiers are handled. Any other is answered
    // DISP_E_MEMBERNOTFOUND, and no handler runs.
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        if (parameters == nullptr)
            return E_INVALIDARG;
        if (member == kDispidOnBroadItem)
            return BroadItem(*parameters);
        if (member == kDispidOnProgress)
            return Progress(*parameters);
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    // The argument at `index` in call order (DISPPARAMS hold them last first), converted.
    static bool Argument(const DISPPARAMS& parameters, UINT index, VARTYPE type,
                         vsp::com::Variant* value) {
        if (index >= parameters.cArgs)
            return false;
        // With six arguments, index 0 reads rgvarg[5] and index 5 reads rgvarg[0].
        const VARIANTARG& argument = parameters.rgvarg[parameters.cArgs - 1 - index];
        return SUCCEEDED(VariantChangeType(value->Receive(), &argument, 0, type));
    }

    // Expects exactly six arguments, in the order of TBroadItemEvent's parameters after the
    // sender: four texts, a 32-bit id and a boolean. One argument that will not convert stops the
    // event before the handler runs. Any nonzero boolean counts as true.
    HRESULT BroadItem(const DISPPARAMS& parameters) {
        constexpr UINT kCount = 6;
        vsp::com::Variant values[kCount];
        const VARTYPE types[kCount] = {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_I4, VT_BOOL};
        if (parameters.cArgs != kCount)
            return DISP_E_BADPARAMCOUNT;
        for (UINT i = 0; i < kCount; ++i)
            if (!Argument(parameters, i, types[i], &values[i]))
                return DISP_E_TYPEMISMATCH;
        if (m_owner != nullptr && m_owner->OnBroadItem)
            m_owner->OnBroadItem(m_owner, Narrow(values[0].Get()->bstrVal),
                                 Narrow(values[1].Get()->bstrVal), Narrow(values[2].Get()->bstrVal),
                                 Narrow(values[3].Get()->bstrVal), values[4].Get()->lVal,
                                 values[5].Get()->boolVal != VARIANT_FALSE);
        return S_OK;
    }

    HRESULT Progress(const DISPPARAMS& parameters) {
        vsp::com::Variant max;
        vsp::com::Variant position;
        if (parameters.cArgs != 2)
            return DISP_E_BADPARAMCOUNT;
        // The first argument is the maximum and the second the position; both must convert to
        // 32-bit integers.
        if (!Argument(parameters, 0, VT_I4, &max) || !Argument(parameters, 1, VT_I4, &position))
            return DISP_E_TYPEMISMATCH;
        if (m_owner != nullptr && m_owner->OnProgress)
            m_owner->OnProgress(m_owner, max.Get()->lVal, position.Get()->lVal);
        return S_OK;
    }

    TSCT* m_owner;
    std::atomic<ULONG> m_references{0};
};

TSCT::TSCT(vsp::vcl::TComponent* owner) : TComponent(owner) {}

TSCT::~TSCT() {
    // Disconnects before the component base goes, so no event can reach a half-destroyed wrapper.
    Disconnect();
}

// Order matters. Unadvising first stops the component calling the sink. Detaching next means a
// reference the component still holds cannot call into this object. Only then is the component
// released. A second call finds everything reset and does nothing.
void TSCT::Disconnect() {
    if (m_eventPoint && m_cookie != 0)
        m_eventPoint->Unadvise(m_cookie);
    m_cookie = 0;
    m_eventPoint.Reset();
    if (m_sink)
        m_sink->Detach();
    m_sink.Reset();
    bool hadComponent = static_cast<bool>(m_component);
    m_component.Reset();
    // The library goes with its last object, so that a later start loads it afresh.
    if (hadComponent)
        CoFreeUnusedLibraries();
    // Uninitialises COM only when this object's own CoInitialize succeeded, so the two calls stay
    // paired.
    if (m_comInitialised)
        CoUninitialize();
    m_comInitialised = false;
}

// Every public method comes through here, so the first call of any of them creates the component.
// Members are set only once creation, the connection-point lookup and Advise have all succeeded.
// If any step throws, the local pointers release what was made and the next call starts over.
ISCT& TSCT::Component() {
    if (m_component)
        return *m_component.Get();
    if (!m_comInitialised)
        m_comInitialised = SUCCEEDED(CoInitialize(nullptr));
    vsp::com::ComPtr<ISCT> component;
    Check(CoCreateInstance(CLSID_SCT, nullptr, CLSCTX_INPROC_SERVER, ISCT::kIid,
                           reinterpret_cast<void**>(component.Receive())),
          "SCT");
    auto container = component.As<IConnectionPointContainer>();
    if (!container)
        Check(E_NOINTERFACE, "IConnectionPointContainer");
    vsp::com::ComPtr<IConnectionPoint> point;
    Check(container->FindConnectionPoint(DIID_ISCTEvents, point.Receive()), "Events");
    vsp::com::ComPtr<EventSink> sink(new EventSink(this));
    DWORD cookie = 0;
    Check(point->Advise(sink.Get(), &cookie), "Advise");
    m_component = std::move(component);
    m_eventPoint = std::move(point);
    m_sink = std::move(sink);
    m_cookie = cookie;
    return *m_component.Get();
}

void TSCT::Init() {
    Check(Component().Init(), "Init");
}

void TSCT::Done() {
    Check(Component().Done(), "Done");
}

bool TSCT::ChangeIp(const std::string& mac, const std::string& ip, const std::string& newIp,
                    const std::string& password) {
    // Starts false, so each of these methods returns true only when the component set a nonzero
    // result.
    VARIANT_BOOL result = VARIANT_FALSE;
    Check(Component().ChangeIp(Wide(mac).Get(), Wide(ip).Get(), Wide(newIp).Get(),
                               Wide(password).Get(), &result),
          "ChangeIp");
    return result != VARIANT_FALSE;
}

bool TSCT::GetConfig(const std::string& ip, TConfigOmbrel& record) {
    VARIANT_BOOL result = VARIANT_FALSE;
    Check(Component().GetConfig(Wide(ip).Get(), &record, &result), "GetConfig");
    return result != VARIANT_FALSE;
}

bool TSCT::SetConfig(const TConfigOmbrel& record, const std::string& ip,
                     const std::string& loginPassword) {
    VARIANT_BOOL result = VARIANT_FALSE;
    Check(Component().SetConfig(&record, Wide(ip).Get(), Wide(loginPassword).Get(), &result),
          "SetConfig");
    return result != VARIANT_FALSE;
}

bool TSCT::BlinkLed(const std::string& ip) {
    VARIANT_BOOL result = VARIANT_FALSE;
    Check(Component().BlinkLed(Wide(ip).Get(), &result), "BlinkLed");
    return result != VARIANT_FALSE;
}

void TSCT::Broadcast() {
    Check(Component().Broadcast(), "Broadcast");
}

std::string TSCT::GetVersion() {
    vsp::com::Bstr text;
    Check(Component().GetVersion(text.Receive()), "GetVersion");
    return Narrow(text.Get());
}

void TSCT::SelectItem(int index) {
    Check(Component().SelectItem(index), "SelectItem");
}
