// Sct as an automation component: the program registers the module beside it at every start,
// and the component's events reach an advised sink through its connection point.

#include "configurator/sct/sct_interfaces.h"
#include "configurator/sct_wrapper.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/connection_point.h"
#include "platform/vcl/sysutils.h"
#include "platform/win32/registry.h"
#include "tests/configurator/configurator_fixture.h"
#include "tests/support/event_sink.h"

#include <gtest/gtest.h>

namespace configurator_test {
namespace {

using vsp::com::ComPtr;

// The registry key whose default value names the module loaded in process for the component's
// class; the test plants a value here and then reads back what the program's start wrote.
constexpr char kServerKey[] = "CLSID\\{5C7A2E41-91D3-4B6F-8E12-3F0A6C9D2B71}\\InprocServer32";

// Returns "(no key)" when the key cannot be opened and "(none)" when its default value cannot be
// read, so a failed comparison prints a telling text.
std::string RegisteredServer() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "(no key)";
    // Zero-filled so that a stored value shorter than the buffer reads as a terminated string even
    // if it was stored without its terminating zero.
    char buffer[1024] = {};
    DWORD size = sizeof buffer;
    LONG result =
        RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? buffer : "(none)";
}

// Any variant that is not a string becomes "?", so a wrongly typed argument shows up in the
// compared text.
std::string Text(const vsp::com::Variant& value) {
    const VARIANT* raw = value.Get();
    return raw->vt == VT_BSTR ? vsp::Utf8(vsp::com::View(raw->bstrVal)) : "?";
}

// The converters announced, "MAC IP id N valid", and the progress steps, each (Max, Pos).
struct Announced {
    std::vector<std::string> items;
    std::vector<std::pair<LONG, LONG>> progress;
    std::vector<DISPID> unexpected;
};

// An event lands in `unexpected` unless it is one of the two known members with exactly the
// argument types checked here, so a known member with the wrong arguments is caught as well.
Announced Decode(const vsp::test::EventSink& sink) {
    Announced announced;
    for (const vsp::test::ReceivedEvent& event : sink.events) {
        const auto& a = event.arguments;
        // The third and fourth arguments are not read; for MAC 0.1.2.3.4.5, id 0 and a true sixth
        // argument the item reads "0.1.2.3.4.5 <ip> id 0 valid".
        if (event.member == kDispidOnBroadItem && a.size() == 6 && a[4].Get()->vt == VT_I4 &&
            a[5].Get()->vt == VT_BOOL)
            announced.items.push_back(
                Text(a[0]) + " " + Text(a[1]) + " id " + std::to_string(a[4].Get()->lVal) +
                (a[5].Get()->boolVal != VARIANT_FALSE ? " valid" : " not valid"));
        else if (event.member == kDispidOnProgress && a.size() == 2 && a[0].Get()->vt == VT_I4 &&
                 a[1].Get()->vt == VT_I4)
            announced.progress.emplace_back(a[0].Get()->lVal, a[1].Get()->lVal);
        else
            announced.unexpected.push_back(event.member);
    }
    return announced;
}

using SctComponentTest = ConfiguratorTest;

TEST_F(SctComponentTest, StartRegistersTheModuleBesideTheProgramAndEventsArriveByItsPoint) {
    // A registration left from elsewhere names another file: the start replaces it.
    HKEY stale = nullptr;
    // The key is created, or opened if it exists, and its default value is pointed at another
    // file, which shows that the start overwrites an existing registration instead of writing only
    // when none is there.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                              &stale, nullptr),
              ERROR_SUCCESS);
    const char other[] = "C:\\WINDOWS\\system32\\Sct.dll";
    // `sizeof other` counts the terminating zero, which is stored with the string.
    ASSERT_EQ(RegSetValueExA(stale, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(other),
                             sizeof other),
              ERROR_SUCCESS);
    RegCloseKey(stale);

    ASSERT_NE(StartMain(), nullptr);
    std::string beside = vsp::vcl::ExtractFilePath(m_application->ExeName()) + kSctModule;
    ASSERT_EQ(beside.front(), '/');
    EXPECT_EQ(RegisteredServer(), beside);
    // The wrapper's events reached the window: the converter is listed.
    ASSERT_EQ(RowOf(Converter()), 0);

    // The inner block releases every interface and destroys the sink before `CoUninitialize` runs.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    {
        ComPtr<ISCT> component;
        ASSERT_EQ(CoCreateInstance(CLSID_SCT, nullptr, CLSCTX_INPROC_SERVER, ISCT::kIid,
                                   reinterpret_cast<void**>(component.Receive())),
                  S_OK);
        auto container = component.As<IConnectionPointContainer>();
        ASSERT_TRUE(container);
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(DIID_ISCTEvents, point.Receive()), S_OK);
        vsp::test::EventSink sink(DIID_ISCTEvents);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

        // The sink is read as soon as `Broadcast` returns, so the component's events must be
        // delivered by then.
        ASSERT_EQ(component->Init(), S_OK);
        ASSERT_EQ(component->Broadcast(), S_OK);
        Announced announced = Decode(sink);
        std::string mac = Converter().Snapshot().mac;
        EXPECT_EQ(
            announced.items,
            std::vector<std::string>({mac + " " + Converter().Configuration().ip + " id 0 valid"}));
        ASSERT_FALSE(announced.progress.empty());
        // Together with the loop below, which requires positions 1, 2, 3 and so on, a last step of
        // (15, 15) means exactly fifteen progress events.
        EXPECT_EQ(announced.progress.back(), std::make_pair(LONG{15}, LONG{15}));
        for (size_t i = 0; i < announced.progress.size(); ++i)
            EXPECT_EQ(announced.progress[i].second, static_cast<LONG>(i + 1));
        EXPECT_TRUE(announced.unexpected.empty());

        // Unadvised, the sink hears nothing more and is let go.
        ASSERT_EQ(point->Unadvise(cookie), S_OK);
        // After `Unadvise` the connection point must have given back every reference it took to
        // the sink.
        EXPECT_EQ(sink.references, 0u);
        sink.events.clear();
        ASSERT_EQ(component->Broadcast(), S_OK);
        EXPECT_TRUE(sink.events.empty());
        EXPECT_EQ(component->Done(), S_OK);
    }
    CoUninitialize();
}

} // namespace
} // namespace configurator_test
