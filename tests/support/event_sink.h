#pragma once
// An event sink for tests: an IDispatch, living on the test's stack, that answers for one
// event interface (and IDispatch) and keeps every call it receives with its arguments in call
// order, so that a test checks which events arrived, with what, and how many references the
// source still holds on it.

#include "platform/com/dispatch.h"

#include <utility>
#include <vector>

namespace vsp::test {

struct ReceivedEvent {
    DISPID member = DISPID_UNKNOWN;
    WORD flags = 0;
    std::vector<com::Variant> arguments; // first first
};

class EventSink final : public IDispatch {
public:
    // `answers` false: the sink offers no events interface at all (only IUnknown).
    explicit EventSink(const IID& eventIid, bool answers = true)
        : m_eventIid(eventIid), m_answers(answers) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        bool events = m_answers && (iid == IID_IDispatch || iid == m_eventIid);
        if (iid != IID_IUnknown && !events) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT*,
                   EXCEPINFO*, UINT*) override {
        ReceivedEvent event{member, flags, {}};
        for (UINT i = parameters->cArgs; i-- > 0;) {
            com::Variant argument;
            VariantCopy(argument.Get(), &parameters->rgvarg[i]);
            event.arguments.push_back(std::move(argument));
        }
        events.push_back(std::move(event));
        return S_OK;
    }

    std::vector<ReceivedEvent> events;
    ULONG references = 0;

private:
    IID m_eventIid;
    bool m_answers;
};

} // namespace vsp::test
