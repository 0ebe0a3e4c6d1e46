/*
 * Runs compiled expressions through two machines: CConfigExprMachine, which evaluates them to a
 * number or a string, and CConfigExprExtractMinMaxMachine, which reads a validator for the range
 * of values it accepts for its own setting. The fixture's Compile puts the code's literals into
 * x's pool and marks the pool. Evaluate and Extract each run a machine on that pool and trim it
 * back to the mark once the result has been read, so strings made during a run do not build up.
 * The tables cover evaluation, with 32-bit wrapping, 0 for division by zero and for INT_MIN / -1,
 * and strings, and they cover range extraction and its flags.
 */
#include "applet/common/config_ex.h"
#include "applet/common/expr_compiler.h"
#include "applet/common/expr_minmax_machine.h"
#include "applet/common/value_conversion.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <string>

namespace vsp::test {
namespace {

// x an INT setting, y another INT, s a STRING; expressions are compiled into x's code and pool.
class ExprMachineTest : public ::testing::Test {
protected:
    // x is the setting whose value Extract treats as the range target.
    ExprMachineTest() {
        m_x = m_settings.AddItem("x", CFG_INT);
        m_settings.AddItem("y", CFG_INT);
        m_settings.AddItem("s", CFG_STRING);
    }

    ExprCode Compile(const char* text) {
        ExprCode code;
        CExprCompiler compiler;
        // Literals go into x's pool, the same pool the machines later run on.
        compiler.Compile(text, &code, &m_x->GetStringPool(),
                         [this](LPCSTR name) { return m_settings.FindItem(name); });
        // Marks the pool after the literals, so a trim keeps them and drops only the strings a run
        // adds.
        m_x->MarkStringPool();
        return code;
    }

    void Set(const char* name, int value) { m_settings.SetInt(name, value); }

    // The result of text as the evaluator gives it: a number's decimal text or a string.
    std::string Evaluate(const char* text) {
        ExprCode code = Compile(text);
        CConfigExprMachine machine(&m_x->GetStringPool());
        // Copies the result before the trim, since a computed string may live past the mark and be
        // dropped.
        std::string result(machine.TextOf(machine.Execute(code)));
        m_x->TrimStringPool();
        return result;
    }

    struct Range {
        DWORD flags;
        int min;
        int max;
    };
    Range Extract(const char* validator) {
        ExprCode code = Compile(validator);
        CConfigExprExtractMinMaxMachine machine(&m_x->GetStringPool());
        // The -999 sentinels show which ends Extract left unwritten.
        ExprValue min = ExprValue::Number(-999);
        ExprValue max = ExprValue::Number(-999);
        // Extract runs the validator with x's current value as the target.
        DWORD flags = machine.Extract(m_x->GetValue(), code, &min, &max);
        Range range{flags, machine.IntOf(min), machine.IntOf(max)};
        m_x->TrimStringPool();
        return range;
    }

    CConfigEx m_settings;
    CConfigItem* m_x = nullptr;
};

TEST_F(ExprMachineTest, ValidatorYieldsItsMessage) {
    const char* validator = R"(x>100 ? "too big" : "")";
    Set("x", 150);
    EXPECT_EQ(Evaluate(validator), "too big");
    Set("x", 50);
    EXPECT_EQ(Evaluate(validator), "");
}

struct EvalCase {
    const char* text;
    const char* result;
};

void PrintTo(const EvalCase& c, std::ostream* out) {
    *out << SafeLabel(c.text);
}

class ExprEvalTest : public ExprMachineTest, public ::testing::WithParamInterface<EvalCase> {};

TEST_P(ExprEvalTest, Evaluates) {
    // With x 7 and y -3: x + y * 2 is 7 - 6 = 1, x / y truncates to -2, and -x / 2 is -3. In x & 3
    // | 8 ^ 1, 7 & 3 is 3 and 8 ^ 1 is 9, and 3 | 9 is 11, so ^ binds tighter than |.
    Set("x", 7);
    Set("y", -3);
    m_settings.SetString("s", "abc");
    EXPECT_EQ(Evaluate(GetParam().text), GetParam().result) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExprEvalTest,
    ::testing::Values(
        EvalCase{"x + y * 2", "1"}, EvalCase{"x / y", "-2"}, EvalCase{"-x / 2", "-3"},
        EvalCase{"x - - y", "4"}, EvalCase{"+y", "-3"}, EvalCase{"!x", "0"}, EvalCase{"!0", "1"},
        EvalCase{"x & 3 | 8 ^ 1", "11"}, EvalCase{"x > y", "1"}, EvalCase{"y >= x", "0"},
        EvalCase{"x == 7", "1"}, EvalCase{"x != 7", "0"}, EvalCase{"y < 0 && x <= 7", "1"},
        EvalCase{"0 || y", "1"}, EvalCase{"'a' + 1", "98"},
        // Arithmetic wraps at 32 bits; division by zero and INT_MIN / -1 give 0.
        EvalCase{"2147483647 + 1", "-2147483648"}, EvalCase{"65536 * 65536", "0"},
        EvalCase{"-2147483647 - 2", "2147483647"}, EvalCase{"-(-2147483647 - 1)", "-2147483648"},
        EvalCase{"x / 0", "0"}, EvalCase{"(-2147483647 - 1) / -1", "0"},
        // SELECT evaluates both branches: a division by zero in the other one is harmless.
        EvalCase{R"(x ? "ok" : "" + "" )", "ok"}, EvalCase{"x ? 1 : 10 / (x - 7)", "1"},
        // Strings.
        EvalCase{R"(s + "-" + s)", "abc-abc"}, EvalCase{R"(s == "abc")", "1"},
        EvalCase{R"(s == "ABC")", "0"}, EvalCase{R"(s < "abd")", "1"}, EvalCase{R"(s >= "b")", "0"},
        EvalCase{R"(!"")", "1"}, EvalCase{R"(!s)", "0"}, EvalCase{R"("" || s)", "1"},
        EvalCase{R"(s ? s : "none")", "abc"},
        EvalCase{R"(x > 5 ? "big " + s : "small")", "big abc"}),
    vsp::test::PrintedName());

// -1 stored in a DWORD is 4294967295, which is above the signed range, so it reads as 2147483647.
TEST_F(ExprMachineTest, SettingReadsAsNumberThroughWindowsAtol) {
    CConfigItem* d = m_settings.AddItem("d", CFG_DWORD);
    ValueFromInt(-1, d->GetValue()->GetData(), CFG_DWORD);
    // A DWORD above the signed range reads as Windows' atol reads its text: clamped.
    EXPECT_EQ(Evaluate("d + 0"), "2147483647");
    EXPECT_EQ(Evaluate("d == 2147483647"), "1");
}

TEST_F(ExprMachineTest, ConcatenationLeavesThePoolAsItWas) {
    m_settings.SetString("s", "abc");
    // Two concatenations, so each run adds two strings past the mark.
    ExprCode code = Compile(R"(s + "x" + s)");
    size_t marked = m_x->GetStringPool().size();
    for (int run = 0; run < 3; ++run) {
        CConfigExprMachine machine(&m_x->GetStringPool());
        EXPECT_STREQ(machine.TextOf(machine.Execute(code)), "abcxabc");
        EXPECT_EQ(m_x->GetStringPool().size(), marked + 2);
        m_x->TrimStringPool();
        // After the trim the pool is back at the mark, so the next run starts from the same size.
        EXPECT_EQ(m_x->GetStringPool().size(), marked);
    }
}

struct RangeCase {
    const char* validator;
    DWORD flags;
    int min;
    int max;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << SafeLabel(c.validator);
}

class ExprRangeTest : public ExprMachineTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ExprRangeTest, ExtractsTheAcceptedRange) {
    const RangeCase& c = GetParam();
    // y is 50, the bound that x>y reads.
    Set("y", 50);
    Range range = Extract(c.validator);
    EXPECT_EQ(range.flags, c.flags) << c.validator;
    // An end whose flag is clear must keep its -999 sentinel.
    if (c.flags & EXPR_RANGE_MIN)
        EXPECT_EQ(range.min, c.min) << c.validator;
    else
        EXPECT_EQ(range.min, -999) << c.validator;
    if (c.flags & EXPR_RANGE_MAX)
        EXPECT_EQ(range.max, c.max) << c.validator;
    else
        EXPECT_EQ(range.max, -999) << c.validator;
}

constexpr DWORD kMin = EXPR_RANGE_MIN;
constexpr DWORD kMax = EXPR_RANGE_MAX;
constexpr DWORD kMinIn = EXPR_RANGE_MIN_INCLUSIVE;
constexpr DWORD kMaxIn = EXPR_RANGE_MAX_INCLUSIVE;

// A message in the false branch, as in x>=5 ? "" : "bad", bounds what is accepted: here a minimum
// of 5. With <= and >=, or with the operands swapped as in 3>=x, the end is not allowed itself. Of
// two bounds on the same side the tighter one wins (10 over 20). x>y uses y's current 50, and x>5
// && y>10 counts only because 50>10 holds. x+1 and x>x give nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ExprRangeTest,
    ::testing::Values(RangeCase{R"(x>100 ? "bad" : "")", kMax | kMaxIn, 0, 100},
                      // Both ends of the accepted range, each allowed itself.
                      RangeCase{R"(x<0 || x>100 ? "bad" : "")", kMin | kMinIn | kMax | kMaxIn, 0,
                                100},
                      RangeCase{R"(x<=0 || x>=100 ? "bad" : "")", kMin | kMax, 0, 100},
                      RangeCase{R"(x>=5 ? "" : "bad")", kMin | kMinIn, 5, 0},
                      RangeCase{R"(x==0 ? "bad" : "")", 0, 0, 0},
                      RangeCase{R"(x>10 || x>20 ? "bad" : "")", kMax | kMaxIn, 0, 10},
                      RangeCase{R"(x<10 || x<20 ? "bad" : "")", kMin | kMinIn, 20, 0},
                      RangeCase{R"(!x>5 ? "bad" : "")", kMax | kMaxIn, 0, 5},
                      RangeCase{R"(-x>5 ? "bad" : "")", kMax | kMaxIn, 0, 5},
                      RangeCase{R"(100<x ? "bad" : "")", kMax | kMaxIn, 0, 100},
                      RangeCase{R"(3>=x ? "bad" : "")", kMin, 3, 0},
                      RangeCase{R"(x>y ? "bad" : "")", kMax | kMaxIn, 0, 50},
                      RangeCase{R"(x+1>5 ? "bad" : "")", 0, 0, 0},
                      RangeCase{R"(x>x ? "bad" : "")", 0, 0, 0},
                      RangeCase{R"(x>5 ? "" : "")", 0, 0, 0},
                      RangeCase{R"(x>5 && y>10 ? "bad" : "")", kMax | kMaxIn, 0, 5},
                      RangeCase{R"(x>5 && y>100 ? "bad" : "")", 0, 0, 0},
                      RangeCase{R"(y ? (x<1 ? "low" : x>9 ? "high" : "") : "")",
                                kMin | kMinIn | kMax | kMaxIn, 1, 9}),
    vsp::test::PrintedName());

TEST_F(ExprMachineTest, ExtractionStopsForkingAtItsLimit) {
    // Far more comparisons with the target than the extraction forks for: the run stays bounded.
    std::string validator;
    // 40 groups of two comparisons with x each, 80 in all, far past the extraction's fork depth.
    for (int bound = 1; bound <= 40; ++bound)
        validator += "x==" + std::to_string(bound) + " || x>" + std::to_string(bound * 10) + " || ";
    validator += R"(0 ? "bad" : "")";
    Range range = Extract(validator.c_str());
    EXPECT_EQ(range.flags & kMax, kMax);
    // The maximum is 10, from the first x>10, so the comparisons beyond the fork depth do not
    // change it.
    EXPECT_EQ(range.max, 10);
}

} // namespace
} // namespace vsp::test
