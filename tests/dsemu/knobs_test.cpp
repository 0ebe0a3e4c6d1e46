// The fault knobs: dropped, delayed, re-lettered and withheld replies, and a slow reboot.

#include "tests/dsemu/peer.h"

#include <gtest/gtest.h>

namespace dsemu::test {
namespace {

TEST(DsemuKnobs, DropEveryNthReply) {
    auto emulator = StartEmulator(TestConfig());
    Knobs knobs;
    knobs.dropEveryNthReply = 3;
    emulator->SetKnobs(knobs);
    UdpPeer peer;
    std::vector<std::string> answered;
    for (int i = 1; i <= 6; ++i) {
        std::optional<std::string> reply =
            peer.Ask(CommandEndpoint(*emulator), "PBR" + std::to_string(i), 400ms);
        answered.push_back(reply.value_or("-"));
    }
    EXPECT_EQ(answered, (std::vector<std::string>{"A1", "A2", "-", "A4", "A5", "-"}));
    EXPECT_EQ(emulator->FrameCount(Channel::Command, Direction::Received), 6u);
    EXPECT_EQ(emulator->FrameCount(Channel::Command, Direction::Sent), 4u);
}

TEST(DsemuKnobs, DelayedRepliesComeNoSoonerThanTheDelay) {
    auto emulator = StartEmulator(TestConfig());
    Knobs knobs;
    knobs.replyDelay = 300ms;
    emulator->SetKnobs(knobs);
    UdpPeer peer;
    auto sent = std::chrono::steady_clock::now();
    std::optional<std::string> reply = peer.Ask(CommandEndpoint(*emulator), "PBR3");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, "A3");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
}

TEST(DsemuKnobs, AGivenLetterReplacesTheStatusLetter) {
    auto emulator = StartEmulator(TestConfig());
    Knobs knobs;
    knobs.replyLetter = 'D';
    emulator->SetKnobs(knobs);
    UdpPeer peer;
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "PBR3"), "D3");
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "GBR|4"), "D3|4");
}

TEST(DsemuKnobs, AMuteDeviceAnswersNothingAndReportsNothing) {
    auto emulator = StartEmulator(TestConfig());
    UdpPeer peer;
    ASSERT_EQ(peer.Ask(CommandEndpoint(*emulator), "PNB20"), "A20");
    Knobs knobs;
    knobs.mute = true;
    emulator->SetKnobs(knobs);
    peer.Send(CommandEndpoint(*emulator), "X");
    EXPECT_TRUE(peer.Silent());
    emulator->SetPin(2, 1);
    EXPECT_TRUE(peer.Silent());
    // It still hears: the request is in its log.
    EXPECT_EQ(emulator->FrameCount(Channel::Command, Direction::Received), 2u);
    emulator->SetKnobs(Knobs{});
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "PG2"), "A1");
}

TEST(DsemuKnobs, ASlowRebootLeavesTheDeviceDeafUntilItIsUp) {
    auto emulator = StartEmulator(TestConfig());
    Knobs knobs;
    knobs.rebootTime = 1500ms;
    emulator->SetKnobs(knobs);
    UdpPeer peer;
    peer.Send(CommandEndpoint(*emulator), "E");
    ASSERT_TRUE(emulator->WaitForFrames(Channel::Command, Direction::Received, 1, kWait));
    peer.Send(CommandEndpoint(*emulator), "X");
    EXPECT_TRUE(peer.Silent());
    ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().reboots == 1; }, kWait));
    EXPECT_TRUE(peer.Ask(CommandEndpoint(*emulator), "X").has_value());
}

} // namespace
} // namespace dsemu::test
