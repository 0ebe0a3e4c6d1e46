// The knobs that make replies late, swapped, repeated or refused for one command, as a device
// server that answers after its client gave up would.

#include "tests/dsemu/peer.h"

#include <gtest/gtest.h>

namespace dsemu::test {
namespace {

struct OrderCase {
    const char* what;
    Knobs knobs;
    // Every reply to the requests PPR1 to PPR4, in the order they arrive; the rest is held.
    std::vector<std::string> replies;
};

class ReplyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ReplyOrder, FollowsTheKnobs) {
    const OrderCase& c = GetParam();
    auto emulator = StartEmulator(TestConfig());
    emulator->SetKnobs(c.knobs);
    UdpPeer peer;
    for (int value = 1; value <= 4; ++value) {
        peer.Send(CommandEndpoint(*emulator), "PPR" + std::to_string(value));
        // One request after the other, as a client that waits for each.
        ASSERT_TRUE(emulator->WaitForFrames(Channel::Command, Direction::Received,
                                            static_cast<std::uint64_t>(value), kWait));
    }
    std::vector<std::string> replies;
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
        std::optional<Datagram> reply = peer.Receive();
        ASSERT_TRUE(reply.has_value()) << "reply " << i;
        replies.push_back(ToText(reply->bytes));
    }
    EXPECT_EQ(replies, c.replies);
    EXPECT_TRUE(peer.Silent());
}

Knobs Lagging() {
    Knobs knobs;
    knobs.replyLag = 1;
    return knobs;
}
Knobs Swapping() {
    Knobs knobs;
    knobs.swapReplies = true;
    return knobs;
}
Knobs Doubling() {
    Knobs knobs;
    knobs.duplicateReplies = 1;
    return knobs;
}
Knobs RefusingParityLate() {
    Knobs knobs = Lagging();
    knobs.replyLetterFor["PPR"] = 'C';
    return knobs;
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, ReplyOrder,
    ::testing::Values(OrderCase{"none", Knobs{}, {"A1", "A2", "A3", "A4"}},
                      OrderCase{"lag", Lagging(), {"A1", "A2", "A3"}},
                      OrderCase{"swap", Swapping(), {"A2", "A1", "A4", "A3"}},
                      OrderCase{
                          "twice", Doubling(), {"A1", "A1", "A2", "A2", "A3", "A3", "A4", "A4"}},
                      OrderCase{"refused_late", RefusingParityLate(), {"C1", "C2", "C3"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.what); });

TEST(DsemuKnobs, ALetterForOneCommandLeavesTheOthers) {
    auto emulator = StartEmulator(TestConfig());
    Knobs knobs;
    knobs.replyLetterFor["PBR"] = 'C';
    emulator->SetKnobs(knobs);
    UdpPeer peer;
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "PBR3"), "C3");
    EXPECT_EQ(peer.Ask(CommandEndpoint(*emulator), "PPR0"), "A0");
}

} // namespace
} // namespace dsemu::test
