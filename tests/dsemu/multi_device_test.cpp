// Several emulated device servers at once, each on its own loopback address and each owning
// UDP 65535 there, answered by one tool socket the way a discovery sees them.

#include "tests/dsemu/peer.h"

#include <gtest/gtest.h>

#include <set>

namespace dsemu::test {
namespace {

// Five servers, so a missing reply, or one from the wrong device, changes the counted sets below.
constexpr int kDevices = 5;

// Each device gets its own address from TestConfig and a MAC ending in 10 + i. So devices[0] to
// devices[4] carry 0.1.2.3.4.10 to 0.1.2.3.4.14. A failed start already fails the test inside
// StartEmulator.
std::vector<std::unique_ptr<Emulator>> StartDevices() {
    std::vector<std::unique_ptr<Emulator>> devices;
    for (int i = 0; i < kDevices; ++i) {
        Config config = TestConfig();
        config.mac = "0.1.2.3.4." + std::to_string(10 + i);
        devices.push_back(StartEmulator(config));
    }
    return devices;
}

TEST(DsemuSeveralDevices, EachOwnsPort65535OnItsAddressAndAnswersDiscovery) {
    std::vector<std::unique_ptr<Emulator>> devices = StartDevices();
    UdpPeer tool;
    // A broadcast in loopback mode arrives at every device as unicast.
    for (const auto& device : devices)
        tool.Send(CommandEndpoint(*device), "X");
    std::set<std::string> macs;
    std::set<Ipv4> senders;
    for (int i = 0; i < kDevices; ++i) {
        std::optional<Datagram> reply = tool.Receive();
        ASSERT_TRUE(reply.has_value());
        std::string text = ToText(reply->bytes);
        // The MAC sits between the reply letter and the first slash. For "A0.1.2.3.4.12/..." this
        // takes 12 characters from index 1, giving "0.1.2.3.4.12".
        macs.insert(text.substr(1, text.find('/') - 1));
        senders.insert(reply->sender.address);
        EXPECT_EQ(reply->sender.port, kCommandPort);
    }
    // Sets drop duplicates, so two sizes of five prove five different MACs answering from five
    // different addresses.
    EXPECT_EQ(macs.size(), static_cast<std::size_t>(kDevices));
    EXPECT_EQ(senders.size(), static_cast<std::size_t>(kDevices));
    // devices[2] was given 10 + 2, so its MAC must be among the answers.
    EXPECT_TRUE(macs.count("0.1.2.3.4.12"));
}

// The same config means the same address, so the second Start finds UDP 65535 already bound there
// and must name the port in its error.
TEST(DsemuSeveralDevices, ASecondEmulatorOnTheSameAddressIsRefused) {
    Config config = TestConfig();
    auto first = StartEmulator(config);
    Emulator second(config);
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("65535"), std::string::npos) << error;
}

TEST(DsemuSeveralDevices, BroadcastSelectionReachesOnlyTheChosenOne) {
    std::vector<std::unique_ptr<Emulator>> devices = StartDevices();
    UdpPeer tool;
    auto broadcast = [&](const std::string& text) {
        for (const auto& device : devices)
            tool.Send(CommandEndpoint(*device), text);
    };
    // Only devices[3] has MAC 0.1.2.3.4.13 (10 + 3). The other four must ignore a selection that
    // names another MAC.
    broadcast("W0.1.2.3.4.13|1");
    std::optional<Datagram> selected = tool.Receive();
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(ToText(selected->bytes), "A|1");
    EXPECT_EQ(selected->sender, CommandEndpoint(*devices[3]));
    // Silent waits 300 ms, long enough for a stray answer from an unselected device to show up.
    EXPECT_TRUE(tool.Silent());

    // The buzz reaches all five devices, but only the one selected above acts on it and answers.
    broadcast("B|2");
    std::optional<Datagram> buzzed = tool.Receive();
    ASSERT_TRUE(buzzed.has_value());
    EXPECT_EQ(buzzed->sender, CommandEndpoint(*devices[3]));
    EXPECT_TRUE(tool.Silent());
    // Both the selected device and an unselected one are checked, to show the buzz stayed on
    // devices[3].
    EXPECT_EQ(devices[3]->Snapshot().buzzes, 1u);
    EXPECT_EQ(devices[0]->Snapshot().buzzes, 0u);
}

TEST(DsemuSeveralDevices, StopWithTrafficInFlightEndsEveryDevice) {
    std::vector<std::unique_ptr<Emulator>> devices = StartDevices();
    UdpPeer tool;
    // Twenty rounds leave up to 100 status requests queued or being answered while Stop runs.
    for (int round = 0; round < 20; ++round) {
        for (const auto& device : devices)
            tool.Send(CommandEndpoint(*device), "X");
    }
    for (auto& device : devices)
        device->Stop();
    for (auto& device : devices)
        EXPECT_FALSE(device->Running());
    // The addresses are free again.
    for (auto& device : devices)
        EXPECT_TRUE(device->Start());
}

} // namespace
} // namespace dsemu::test
