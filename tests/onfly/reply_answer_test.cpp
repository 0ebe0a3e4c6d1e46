// Which request a device server's reply can answer: a setting's reply carries the value now in
// force, a read's the input's level, and a reply without a number could answer any request.

#include "driver/core/onfly_commands.h"
#include "tests/portcore/test_port.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AnswerCase {
    const char* what;
    std::string reply;
    std::uint32_t command;
    std::int32_t value;
    bool answers;
};

class ReplyAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReplyAnswers, TheRequestsItCanBeFor) {
    const AnswerCase& c = GetParam();
    OnFlyReply reply;
    ASSERT_TRUE(ReadOnFlyReply(
        std::span(reinterpret_cast<const std::uint8_t*>(c.reply.data()), c.reply.size()), reply));
    EXPECT_EQ(ReplyCanAnswer(reply, c.command, c.value), c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    OnFly, ReplyAnswers,
    ::testing::Values(AnswerCase{"same_value", "A3", kCommandBaudRate, 3, true},
                      AnswerCase{"other_value", "A3", kCommandParity, 0, false},
                      AnswerCase{"refusal_with_its_value", "C7", kCommandBaudRate, 7, true},
                      AnswerCase{"refusal_with_another_value", "C7", kCommandBaudRate, 3, false},
                      AnswerCase{"refusal_without_value", "C", kCommandParity, 2, true},
                      AnswerCase{"success_without_value", "A", kCommandPinReports, 20, true},
                      AnswerCase{"text_is_no_value", "Aok", kCommandDataBits, 1, true},
                      AnswerCase{"read_dsr_any_level", "A1", kCommandReadDsr, 0, true},
                      AnswerCase{"read_cts_any_level", "A0", kCommandReadCts, 0, true},
                      AnswerCase{"blank_before_value", "a 20", kCommandPinReports, 20, true},
                      AnswerCase{"line_value", "A1", kCommandSetDtr, 0, false}),
    portcore_test::CaseName());

} // namespace
