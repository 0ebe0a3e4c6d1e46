// The fault knobs: dropped, delayed, re-lettered and withheld replies, and a slow reboot; and
// the device servers the protocol allows: the wording of on-the-fly replies, unanswered and lost
// commands, a data port that takes TCP data at a serial line's pace.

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

struct WordingCase {
    const char* name;
    ReplyForm form;
    std::vector<std::string> replies; // to PBR3, PG2, PS31, PBR99, GBR|4
};

class ReplyWording : public ::testing::TestWithParam<WordingCase> {};

// On-the-fly replies only: the management reply to GBR keeps its wording.
TEST_P(ReplyWording, OnTheFlyRepliesAreWordedAsTheFormSays) {
    Config config = TestConfig();
    config.knobs.replyForm = GetParam().form;
    config.knobs.fixedReplyNumber = 0;
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    std::vector<std::string> replies;
    for (const char* request : {"PBR3", "PG2", "PS31", "PBR99", "GBR|4"})
        replies.push_back(peer.Ask(CommandEndpoint(*emulator), request).value_or("-"));
    EXPECT_EQ(replies, GetParam().replies);
    // The device took the setting whatever its reply said.
    EXPECT_EQ(emulator->Snapshot().baudIndex, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReplyWording,
    ::testing::Values(
        WordingCase{"Echo", ReplyForm::Echo, {"A3", "A0", "A1", "C", "A3|4"}},
        WordingCase{"FixedNumber", ReplyForm::FixedNumber, {"A0", "A0", "A0", "C0", "A3|4"}},
        WordingCase{"BareLetter", ReplyForm::BareLetter, {"A", "A", "A", "C", "A3|4"}}),
    [](const ::testing::TestParamInfo<WordingCase>& info) { return info.param.name; });

TEST(DsemuKnobs, TheFirstCommandsGoUnansweredAsIfLost) {
    Config config = TestConfig();
    config.knobs.ignoreFirstCommands = 2;
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "PG2", 300ms), std::nullopt);
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "X", 2000ms).value_or("-").substr(0, 1), "A");
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "PG4", 300ms), std::nullopt);
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "PG2"), "A0");
    // Heard all the same.
    EXPECT_EQ(emulator->FrameCount(Channel::Command, Direction::Received), 4u);
}

TEST(DsemuKnobs, EveryNthDatagramIsLostUnheard) {
    Config config = TestConfig();
    config.knobs.loseEveryNthDatagram = 2;
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    std::vector<std::string> answered;
    for (int i = 1; i <= 4; ++i)
        answered.push_back(
            peer.Ask(CommandEndpoint(*emulator), "PBR" + std::to_string(i), 400ms).value_or("-"));
    EXPECT_EQ(answered, (std::vector<std::string>{"A1", "-", "A3", "-"}));
    EXPECT_EQ(emulator->FrameCount(Channel::Command, Direction::Received), 2u);
}

// A tenth of a second's worth at a time: 2000 bytes at 10000 bytes a second take at least a
// tenth of a second past the first slice, and the link holds the rest back meanwhile.
TEST(DsemuKnobs, TcpDataAreTakenAtTheReadRate) {
    Config config = TestConfig();
    config.transport = Transport::Tcp;
    config.knobs.dataReadRate = 10000;
    auto emulator = StartEmulator(config);
    TcpPeer peer(DataEndpoint(*emulator));
    ASSERT_TRUE(peer.Connected());
    auto start = std::chrono::steady_clock::now();
    peer.Send(Bytes(2000, 'x'));
    ASSERT_TRUE(emulator->WaitForBytes(Channel::DataTcp, Direction::Received, 2000, kWait));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_GE(emulator->FrameCount(Channel::DataTcp, Direction::Received), 2u);
}

} // namespace
} // namespace dsemu::test
