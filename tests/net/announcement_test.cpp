// The emulated device servers' announcements: a limited broadcast of a machine whose policy
// reads the folder reaches every emulator that announced itself and still runs, and no other.

#include "platform/net/announcement.h"
#include "platform/net/policy.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace vsp::net {
namespace {

std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> addresses) {
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

std::vector<std::uint32_t> BroadcastTargetsOf(const Policy& policy) {
    std::vector<std::uint32_t> targets;
    for (const Endpoint& target : policy.RouteDatagram({kLimitedBroadcast, 65535}).targets) {
        EXPECT_EQ(target.port, 65535);
        targets.push_back(target.address);
    }
    return Sorted(targets);
}

TEST(Announcements, ABroadcastReachesEveryEmulatorThatAnnouncedItselfWhileItRuns) {
    test::TempFolder session;
    std::filesystem::path folder = session.Path() / "devices";
    const std::uint32_t first = MakeAddress(127, 0, 0, 9);
    const std::uint32_t second = MakeAddress(127, 1, 2, 3);
    Policy policy;
    policy.SetBroadcastTargets({MakeAddress(127, 0, 0, 2), first});
    EXPECT_EQ(BroadcastTargetsOf(policy), Sorted({MakeAddress(127, 0, 0, 2), first}))
        << "a policy that reads no folder";
    policy.SetAnnouncementFolder(folder);
    EXPECT_EQ(BroadcastTargetsOf(policy), Sorted({MakeAddress(127, 0, 0, 2), first}))
        << "no folder yet";

    {
        Announcement one(folder, first);
        Announcement two(folder, second);
        ASSERT_TRUE(one.Announced()) << one.Error();
        ASSERT_TRUE(two.Announced()) << two.Error();
        // An address given and announced is sent to once.
        EXPECT_EQ(BroadcastTargetsOf(policy), Sorted({MakeAddress(127, 0, 0, 2), first, second}));
        EXPECT_EQ(Sorted(AnnouncedAddresses(folder)), Sorted({first, second}));

        Announcement again(folder, second);
        EXPECT_FALSE(again.Announced());
        EXPECT_NE(again.Error().find("127.1.2.3"), std::string::npos) << again.Error();
    }
    // Withdrawn with the emulators.
    EXPECT_EQ(AnnouncedAddresses(folder), std::vector<std::uint32_t>{});
    EXPECT_EQ(BroadcastTargetsOf(policy), Sorted({MakeAddress(127, 0, 0, 2), first}));

    // Host mode sends a real broadcast; the announcements are loopback mode's.
    Policy host(Mode::Host);
    host.SetAnnouncementFolder(folder);
    Announcement one(folder, first);
    Route route = host.RouteDatagram({kLimitedBroadcast, 65535});
    ASSERT_EQ(route.targets.size(), 1u);
    EXPECT_EQ(route.targets[0].address, kLimitedBroadcast);
}

// Files of emulators that were killed (nobody holds their lock), files that name no loopback
// address, and anything else in the folder count for nothing.
TEST(Announcements, OnlyRunningEmulatorsOnLoopbackCount) {
    test::TempFolder session;
    std::filesystem::path folder = session.Path() / "devices";
    Announcement running(folder, MakeAddress(127, 0, 0, 7));
    ASSERT_TRUE(running.Announced()) << running.Error();
    for (const char* name : {"127.0.0.8", "10.0.0.1", "255.255.255.255", "notes.txt", "127.0.0"})
        std::ofstream(folder / name) << "";
    std::filesystem::create_directory(folder / "127.0.0.10");
    EXPECT_EQ(AnnouncedAddresses(folder), std::vector<std::uint32_t>{MakeAddress(127, 0, 0, 7)});

    // A new emulator on a killed one's address takes its file over.
    Announcement successor(folder, MakeAddress(127, 0, 0, 8));
    ASSERT_TRUE(successor.Announced()) << successor.Error();
    EXPECT_EQ(Sorted(AnnouncedAddresses(folder)),
              Sorted({MakeAddress(127, 0, 0, 7), MakeAddress(127, 0, 0, 8)}));

    Announcement outside(folder, MakeAddress(10, 0, 0, 1));
    EXPECT_FALSE(outside.Announced());
}

TEST(Announcements, AreBounded) {
    test::TempFolder session;
    std::filesystem::path folder = session.Path() / "devices";
    std::vector<Announcement> announcements;
    for (std::uint32_t i = 0; i < kMostAnnouncements + 10; ++i) {
        announcements.emplace_back(folder, MakeAddress(127, 5, static_cast<std::uint8_t>(i >> 8),
                                                       static_cast<std::uint8_t>(i)));
        ASSERT_TRUE(announcements.back().Announced()) << announcements.back().Error();
    }
    EXPECT_EQ(AnnouncedAddresses(folder).size(), kMostAnnouncements);
}

} // namespace
} // namespace vsp::net
