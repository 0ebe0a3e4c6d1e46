// Connection points: sinks advised on an object's event interface receive its events by
// DISPID with their arguments, in order, until they are unadvised.

#include "platform/base/text.h"
#include "platform/com/connection_point.h"
#include "tests/support/event_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace vsp::test {
namespace {

using com::ComPtr;
using com::Variant;

// The one interface id FindConnectionPoint answers; the sinks below are created for it too.
constexpr IID kEventsIid = {0x6A1C0101, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// An object with one event interface; it lives on the stack of the test.
class Source final : public IConnectionPointContainer {
public:
    // Only IUnknown and IConnectionPointContainer are answered, and both use the same pointer.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid != IID_IUnknown && iid != IConnectionPointContainer::kIid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IConnectionPointContainer*>(this);
        return S_OK;
    }
    // The counts are a constant 1 because the object lives on the test's stack and must never
    // delete itself.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Only kEventsIid has a point; any other id clears *point and gives CONNECT_E_NOCONNECTION.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        *point = nullptr;
        if (iid != kEventsIid)
            return CONNECT_E_NOCONNECTION;
        *point = &m_point;
        return S_OK;
    }

    // The point is given its container and the id it reports through GetConnectionInterface.
    com::ConnectionPoint m_point{this, kEventsIid};
};

// "dispid(arguments)" for each event the sink received, numbers and texts as they came.
std::vector<std::string> Received(const EventSink& sink) {
    // Builds, for example, "1(aa:bb,7)" for member 1 fired with a text and a number. Arguments
    // other than VT_I4 or VT_BSTR show as "?", and flags other than DISPATCH_METHOD append " not a
    // method".
    std::vector<std::string> texts;
    for (const ReceivedEvent& event : sink.events) {
        std::string text = std::to_string(event.member) + "(";
        for (size_t i = 0; i < event.arguments.size(); ++i) {
            const VARIANT* argument = event.arguments[i].Get();
            text += i > 0 ? "," : "";
            text += argument->vt == VT_I4     ? std::to_string(argument->lVal)
                    : argument->vt == VT_BSTR ? Utf8(com::View(argument->bstrVal))
                                              : "?";
        }
        texts.push_back(text + (event.flags == DISPATCH_METHOD ? ")" : ") not a method"));
    }
    return texts;
}

TEST(ConnectionPointTest, AdvisedSinksReceiveEventsUntilUnadvised) {
    Source source;
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(source.FindConnectionPoint(kEventsIid, point.Receive()), S_OK);
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kEventsIid);

    EventSink first(kEventsIid);
    EventSink second(kEventsIid);
    DWORD firstCookie = 0;
    DWORD secondCookie = 0;
    ASSERT_EQ(point->Advise(&first, &firstCookie), S_OK);
    ASSERT_EQ(point->Advise(&second, &secondCookie), S_OK);
    // Each Advise gets its own cookie, so each sink can be unadvised alone.
    EXPECT_NE(firstCookie, secondCookie);
    EXPECT_EQ(first.references, 1u); // the point holds each sink

    // Fire takes the arguments in call order, and the sinks record them in that order.
    source.m_point.Fire(1, {Variant(u"aa:bb"), Variant(LONG{7})});
    ASSERT_EQ(point->Unadvise(firstCookie), S_OK);
    // Unadvise releases the first sink, so it misses event 2 while the second gets both events.
    EXPECT_EQ(first.references, 0u);
    source.m_point.Fire(2, {Variant(LONG{15}), Variant(LONG{3})});

    EXPECT_EQ(Received(first), std::vector<std::string>({"1(aa:bb,7)"}));
    EXPECT_EQ(Received(second), std::vector<std::string>({"1(aa:bb,7)", "2(15,3)"}));
    source.m_point.UnadviseAll();
    EXPECT_EQ(second.references, 0u);
}

TEST(ConnectionPointTest, RefusesWhatItCannotKeep) {
    Source source;
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(source.FindConnectionPoint(IID_IDispatch, point.Receive()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(source.FindConnectionPoint(kEventsIid, point.Receive()), S_OK);

    DWORD cookie = 99;
    // A sink built with false is refused with CONNECT_E_CANNOTCONNECT, and the cookie is zeroed
    // rather than left at 99.
    EventSink deaf(kEventsIid, false);
    EXPECT_EQ(point->Advise(&deaf, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);

    EventSink many(kEventsIid);
    // The same sink may be advised repeatedly, each time filling a slot, until kMaxSinks are held;
    // the next Advise gets CONNECT_E_ADVISELIMIT.
    for (size_t i = 0; i < com::ConnectionPoint::kMaxSinks; ++i)
        ASSERT_EQ(point->Advise(&many, &cookie), S_OK);
    EXPECT_EQ(point->Advise(&many, &cookie), CONNECT_E_ADVISELIMIT);
    source.m_point.UnadviseAll();
    // Every slot's reference is released, so the sink's count returns to zero.
    EXPECT_EQ(many.references, 0u);
}

} // namespace
} // namespace vsp::test
