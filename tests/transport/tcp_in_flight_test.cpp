// The bound on what a TCP connection carries unacknowledged follows the peer's pace: it
// doubles when the peer acknowledged a whole bound within a second, becomes a second's worth
// of acknowledgement once a second has passed, and stays between its least and its most.

#include "driver/core/transport/transport_tcp_in_flight.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PaceCase {
    std::string what;
    std::uint64_t acknowledged; // by the peer, `at` ms after the connection's start
    std::uint32_t at;
    std::uint32_t bound; // the bound then
};

class InFlightPace : public testing::TestWithParam<PaceCase> {};

TEST_P(InFlightPace, SetsTheBound) {
    CTcpInFlightBound bound(1000);
    EXPECT_EQ(bound.Bytes(), 32768u);
    bound.Follow(GetParam().acknowledged, 1000 + GetParam().at);
    EXPECT_EQ(bound.Bytes(), GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InFlightPace,
    testing::Values(PaceCase{"a_whole_bound_within_a_second_doubles_it", 32768, 500, 65536},
                    PaceCase{"less_within_a_second_keeps_it", 20000, 500, 32768},
                    PaceCase{"a_second_gives_its_worth", 100000, 2000, 50000},
                    PaceCase{"never_below_the_least", 10000, 1000, 32768},
                    PaceCase{"never_above_the_most", 8000000, 1000, 4194304}),
    [](const testing::TestParamInfo<PaceCase>& info) { return info.param.what; });

TEST(InFlightBound, GrowsStepByStepWithAFastPeer) {
    CTcpInFlightBound bound(0);
    bound.Follow(32768, 100);
    EXPECT_EQ(bound.Bytes(), 65536u);
    // Measured again from the last step: another whole bound doubles it once more.
    bound.Follow(32768 + 65536, 200);
    EXPECT_EQ(bound.Bytes(), 131072u);
    // Less than a bound since the last step: it stays.
    bound.Follow(32768 + 65536 + 1000, 300);
    EXPECT_EQ(bound.Bytes(), 131072u);
}

} // namespace
