// Which request a device server's reply carries the value of: a setting's reply may carry the
// value now in force, a read's carries the input's level, and a reply without a number carries
// nothing. A value carried ties a reply to a request only where the device server is known to
// echo (onfly_control.h); here is what counts as carrying one.

#include "driver/core/onfly/onfly_commands.h"
#include "tests/portcore/test_port.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CarryCase {
    const char* what;
    std::string reply;
    std::uint32_t command;
    std::int32_t value;
    bool carries;
};

class ReplyValues : public ::testing::TestWithParam<CarryCase> {};

TEST_P(ReplyValues, WhatAReplyCarries) {
    const CarryCase& c = GetParam();
    OnFlyReply reply;
    ASSERT_TRUE(ReadOnFlyReply(
        std::span(reinterpret_cast<const std::uint8_t*>(c.reply.data()), c.reply.size()), reply));
    EXPECT_EQ(ReplyCarriesValue(reply, c.command, c.value), c.carries);
}

INSTANTIATE_TEST_SUITE_P(
    OnFly, ReplyValues,
    ::testing::Values(CarryCase{"same_value", "A3", kCommandBaudRate, 3, true},
                      CarryCase{"other_value", "A3", kCommandParity, 0, false},
                      CarryCase{"refusal_with_its_value", "C7", kCommandBaudRate, 7, true},
                      CarryCase{"refusal_with_another_value", "C7", kCommandBaudRate, 3, false},
                      CarryCase{"refusal_without_value", "C", kCommandParity, 2, false},
                      CarryCase{"success_without_value", "A", kCommandPinReports, 20, false},
                      CarryCase{"text_is_no_value", "Aok", kCommandDataBits, 1, false},
                      CarryCase{"read_dsr_level", "A0", kCommandReadDsr, 0, false},
                      CarryCase{"read_cts_level", "A1", kCommandReadCts, 0, false},
                      CarryCase{"blank_before_value", "a 20", kCommandPinReports, 20, true},
                      CarryCase{"fixed_number_like_the_value", "A0", kCommandSetDtr, 0, true},
                      CarryCase{"fixed_number_unlike_the_value", "A0", kCommandSetDtr, 1, false}),
    portcore_test::CaseName());

} // namespace
