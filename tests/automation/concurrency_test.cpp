// Two threads add, configure, list and remove ports through one manager and through port
// objects they share, for a bounded number of rounds: nothing deadlocks and the list ends
// empty.

#include "platform/kernel/rtl.h"
#include "tests/automation/portman_fixture.h"

#include <future>

namespace portman_test {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 4;
// A deadlock shows as a thread that does not finish in this time.
constexpr auto kLimit = 100s;

class ConcurrencyTest : public PortManTest {};

TEST_F(ConcurrencyTest, TwoThreadsAddingAndRemovingDoNotDeadlock) {
    ComPtr<IDispatch> manager = CreateManager();
    auto work = [&](int thread) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        int failures = 0;
        for (int round = 0; round < kRounds; ++round) {
            std::u16string name = u"COM" + vsp::Utf16(std::to_string(10 + thread * 10 + round));
            ComPtr<IDispatch> config = Object(Get(manager.Get(), u"GetDefaultConfig"));
            Put(config.Get(), u"Name", Variant(name));
            CallResult added =
                Call(manager.Get(), u"Add", DISPATCH_METHOD, {Variant(config.Get())});
            if (added.result != S_OK) {
                ++failures;
                continue;
            }
            ComPtr<IDispatch> port = Object(added.value);
            // The other thread's ports come and go meanwhile.
            Call(manager.Get(), u"Count", DISPATCH_PROPERTYGET);
            Call(manager.Get(), u"Item", DISPATCH_PROPERTYGET, {Variant(0)});
            ComPtr<IDispatch> settings = Object(Get(port.Get(), u"Config"));
            Put(settings.Get(), u"MaxDelay", Variant(round));
            if (Put(port.Get(), u"Config", Variant(settings.Get())).result != S_OK)
                ++failures;
            Call(manager.Get(), u"ReenumeratePorts", DISPATCH_METHOD);
            if (Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(name)}).result != S_OK)
                ++failures;
        }
        CoUninitialize();
        return failures;
    };
    std::future<int> first = std::async(std::launch::async, work, 0);
    std::future<int> second = std::async(std::launch::async, work, 1);
    bool finished = first.wait_for(kLimit) == std::future_status::ready &&
                    second.wait_for(kLimit) == std::future_status::ready;
    if (!finished) {
        ADD_FAILURE() << "the threads did not finish: a deadlock";
        std::abort(); // the threads cannot be ended otherwise
    }
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
    EXPECT_EQ(Number(Get(manager.Get(), u"Count")), 0);
    EXPECT_TRUE(PortNodes().empty());
}

// One thread renames a port back and forth while another looks ports up by name: each lookup
// finds the port under the name it had at that moment or finds nothing, and the last name is
// the one the list answers to.
TEST_F(ConcurrencyTest, ALookupByNameWhileThePortIsRenamedSeesOneNameOrTheOther) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> config = Object(Get(manager.Get(), u"GetDefaultConfig"));
    Put(config.Get(), u"Name", Variant(u"COM30"));
    CallResult added = Call(manager.Get(), u"Add", DISPATCH_METHOD, {Variant(config.Get())});
    ASSERT_EQ(added.result, S_OK);
    ComPtr<IDispatch> port = Object(added.value);
    const std::u16string names[] = {u"COM31", u"COM30"};
    constexpr int kRenames = 6;

    auto rename = [&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        int failures = 0;
        for (int round = 0; round < kRenames; ++round) {
            ComPtr<IDispatch> settings = Object(Get(port.Get(), u"Config"));
            Put(settings.Get(), u"Name", Variant(names[round % 2]));
            if (Put(port.Get(), u"Config", Variant(settings.Get())).result != S_OK)
                ++failures;
        }
        CoUninitialize();
        return failures;
    };
    std::future<int> renamer = std::async(std::launch::async, rename);
    int lookups = 0;
    while (renamer.wait_for(0s) != std::future_status::ready && lookups < 10000) {
        for (const std::u16string& name : names)
            Call(manager.Get(), u"Item", DISPATCH_PROPERTYGET, {Variant(name)});
        ++lookups;
    }
    ASSERT_EQ(renamer.wait_for(kLimit), std::future_status::ready) << "a deadlock";
    EXPECT_EQ(renamer.get(), 0);
    EXPECT_EQ(Call(manager.Get(), u"Item", DISPATCH_PROPERTYGET, {Variant(u"COM30")}).result, S_OK);
    EXPECT_NE(Call(manager.Get(), u"Item", DISPATCH_PROPERTYGET, {Variant(u"COM31")}).result, S_OK);
    EXPECT_EQ(Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(u"COM30")}).result, S_OK);
}

} // namespace
} // namespace portman_test
