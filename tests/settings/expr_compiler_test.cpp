/*
 * Checks CExprCompiler, which turns expression text into postfix ExprCode and a string pool and
 * returns the expression's result type, resolving setting names through a callback into the
 * fixture's settings. The fixture's Compile renders the code as a listing through Listing, and
 * ErrorOf catches CCompilerException and renders its number, message and line. Two tables cover
 * the listings, where a conditional's two branches come before its condition and its SELECT, and
 * the numbered errors. Further tests bound the nesting depth, append to existing code and pool,
 * and format the exception's message.
 */
#include "applet/common/config_ex.h"
#include "applet/common/expr_compiler.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace vsp::test {
namespace {

// Settings that expressions can name: x and y integers, s a string, bin binary, g a group.
class ExprCompilerTest : public ::testing::Test {
protected:
    // Names the expressions may use are x and y (numbers), s (string), bin (binary) and g (group);
    // any other name resolves to null, which gives error 104.
    ExprCompilerTest() {
        m_settings.AddItem("x", CFG_INT);
        m_settings.AddItem("y", CFG_BYTE);
        m_settings.AddItem("s", CFG_STRING);
        m_settings.AddItem("bin", CFG_BINARY);
        m_settings.AddItem("g", CFG_GROUP);
    }

    // The expression's type and listing.
    std::pair<int, std::string> Compile(const char* text) {
        // Fresh code and a fresh pool each call, so the listing shows this expression alone.
        ExprCode code;
        ExprStringPool pool;
        CExprCompiler compiler;
        int type = compiler.Compile(text, &code, &pool,
                                    [this](LPCSTR name) { return m_settings.FindItem(name); });
        return {type, Listing(code, pool)};
    }

    // The compiler's error for text, as "number: message @line".
    std::string ErrorOf(const char* text) {
        // Returns "compiled" when no exception is thrown, so one string comparison checks both
        // success and failure.
        try {
            Compile(text);
        } catch (const CCompilerException& exception) {
            return std::to_string(exception.GetNumber()) + ": " +
                   std::string(exception.GetMessage()) + " @" + std::to_string(exception.GetLine());
        }
        return "compiled";
    }

    CConfigEx m_settings;
};

struct ListingCase {
    const char* text;
    int type;
    const char* listing;
};

void PrintTo(const ListingCase& c, std::ostream* out) {
    *out << SafeLabel(c.text);
}

class ExprListingTest : public ExprCompilerTest,
                        public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ExprListingTest, EmitsInstructionsInExecutionOrder) {
    // Listing prints each pushed literal and setting name followed by the operators in the order
    // they run.
    auto [type, listing] = Compile(GetParam().text);
    EXPECT_EQ(type, GetParam().type) << GetParam().text;
    EXPECT_EQ(listing, GetParam().listing) << GetParam().text;
}

// In the first case the branches "too big" and "" are pushed first, then x and 10 for GT, and
// SELECT picks one. & binds tighter than |, && tighter than ||, and * and / tighter than + and -.
// Strings compare with STR operators, character escapes become their codes ('\n' is 10, '\'' is
// 39), the listing shows string text unescaped, and a number too big for 32 bits is clamped to
// 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Table, ExprListingTest,
    ::testing::Values(
        ListingCase{R"(x>10 ? "too big" : "")", EXPR_STRING,
                    R"(PUSH "too big" PUSH "" PUSH x PUSH 10 GT SELECT)"},
        // Nested conditionals: each one's branches stand before its condition.
        ListingCase{R"(x ? "a" : y ? "b" : "c")", EXPR_STRING,
                    R"(PUSH "a" PUSH "b" PUSH "c" PUSH y SELECT PUSH x SELECT)"},
        ListingCase{R"((x ? y : 2) ? "a" : "b")", EXPR_STRING,
                    R"(PUSH "a" PUSH "b" PUSH y PUSH 2 PUSH x SELECT SELECT)"},
        ListingCase{R"(x ? (y ? "p" : "q") : "r")", EXPR_STRING,
                    R"(PUSH "p" PUSH "q" PUSH y SELECT PUSH "r" PUSH x SELECT)"},
        ListingCase{"!x", EXPR_NUMBER, "PUSH x NOT"}, ListingCase{"-x", EXPR_NUMBER, "PUSH x NEG"},
        ListingCase{"- - 5", EXPR_NUMBER, "PUSH 5 NEG NEG"},
        ListingCase{"+x", EXPR_NUMBER, "PUSH x POS"}, ListingCase{"!s", EXPR_NUMBER, "PUSH s NOT"},
        ListingCase{"'A'", EXPR_NUMBER, "PUSH 65"},
        ListingCase{R"('\n' + '\'')", EXPR_NUMBER, "PUSH 10 PUSH 39 ADD"},
        ListingCase{"x ^ 1", EXPR_NUMBER, "PUSH x PUSH 1 BITXOR"},
        ListingCase{"x | y & 3", EXPR_NUMBER, "PUSH x PUSH y PUSH 3 BITAND BITOR"},
        ListingCase{"x || y && !x", EXPR_NUMBER, "PUSH x PUSH y PUSH x NOT AND OR"},
        ListingCase{"1 - 2 - 3", EXPR_NUMBER, "PUSH 1 PUSH 2 SUB PUSH 3 SUB"},
        ListingCase{"1 + 2 * 3 / x", EXPR_NUMBER, "PUSH 1 PUSH 2 PUSH 3 MUL PUSH x DIV ADD"},
        ListingCase{"(x < y) < 1", EXPR_NUMBER, "PUSH x PUSH y LT PUSH 1 LT"},
        ListingCase{"(x>=1) == 0", EXPR_NUMBER, "PUSH x PUSH 1 GE PUSH 0 EQ"},
        ListingCase{R"("a" + "b")", EXPR_STRING, R"(PUSH "a" PUSH "b" CONCAT)"},
        ListingCase{R"(s <= "m")", EXPR_NUMBER, R"(PUSH s PUSH "m" STRLE)"},
        ListingCase{R"(s != "" || "x\"y" == s)", EXPR_NUMBER,
                    R"(PUSH s PUSH "" STRNE PUSH "x"y" PUSH s STREQ OR)"},
        ListingCase{"s || x", EXPR_NUMBER, "PUSH s PUSH x OR"},
        ListingCase{"99999999999", EXPR_NUMBER, "PUSH 2147483647"},
        ListingCase{"\n x \n", EXPR_NUMBER, "PUSH x"}),
    vsp::test::PrintedName());

struct ErrorCase {
    const char* text;
    const char* error;
};

// Labels each error case by its text, passed through SafeLabel.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << SafeLabel(c.text);
}

class ExprErrorTest : public ExprCompilerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ExprErrorTest, ThrowsTheNumberedError) {
    // Each case's text must throw the listed error, rendered by ErrorOf as number, message and
    // line.
    EXPECT_EQ(ErrorOf(GetParam().text), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExprErrorTest,
    ::testing::Values(
        ErrorCase{R"("open)", "2: newline in constant @1"},
        ErrorCase{"\"a\nb\"", "2: newline in constant @1"},
        ErrorCase{R"("trailing\)", "2: newline in constant @1"},
        ErrorCase{"''", "3: empty character constant @1"},
        ErrorCase{"'ab'", "2: newline in constant @1"}, ErrorCase{"'", "2: newline in constant @1"},
        ErrorCase{"'\"'", "2: newline in constant @1"},
        ErrorCase{"(x", "11: right parenthes expected @1"},
        ErrorCase{"",
                  "12: primary expected (number, character, literal, identifier, l-parenthes) @1"},
        ErrorCase{"x + ",
                  "12: primary expected (number, character, literal, identifier, l-parenthes) @1"},
        ErrorCase{"~x",
                  "12: primary expected (number, character, literal, identifier, l-parenthes) @1"},
        ErrorCase{"a < b < c", "104: unknown setting @1"},
        ErrorCase{"x < y < x", "13: expecting end of expression @1"},
        ErrorCase{"(x))", "13: expecting end of expression @1"},
        ErrorCase{"x ~~ y", "13: expecting end of expression @1"},
        ErrorCase{"x = 1", "13: expecting end of expression @1"},
        ErrorCase{"x $", "13: expecting end of expression @1"},
        ErrorCase{"\n\nx y", "13: expecting end of expression @3"},
        ErrorCase{R"(x ? 1 : "s")", "101: conditional statement type mismatch @1"},
        ErrorCase{"x ? 1 2", "101: invalid conditional statement syntax @1"},
        ErrorCase{R"(x + "s")", "102: unable to find + or - operator @1"},
        ErrorCase{R"(s < 1)", "102: unable to find relation operator @1"},
        ErrorCase{R"("a" * 2)", "102: unable to find * or / operator @1"},
        ErrorCase{R"(-"a")", "102: unable to find unary operator @1"},
        // Bitwise operators take numbers only.
        ErrorCase{R"(s & 1)", "102: unable to find &, | or ^ operator @1"},
        ErrorCase{R"("a" | "b")", "102: unable to find &, | or ^ operator @1"},
        ErrorCase{R"(x ^ s)", "102: unable to find &, | or ^ operator @1"},
        ErrorCase{"bin > 1", "103: unsupported value type of identifier @1"},
        ErrorCase{"g", "103: unsupported value type of identifier @1"},
        ErrorCase{"nobody", "104: unknown setting @1"}),
    vsp::test::PrintedName());

TEST_F(ExprCompilerTest, NestingIsBounded) {
    // kMaxNesting-1 parentheses around x still compile; wrapping them once more reaches the limit
    // and fails with error 105.
    std::string nested(CExprCompiler::kMaxNesting - 1, '(');
    nested += "x" + std::string(CExprCompiler::kMaxNesting - 1, ')');
    EXPECT_EQ(ErrorOf(nested.c_str()), "compiled");
    std::string deeper = "(" + nested + ")";
    EXPECT_EQ(ErrorOf(deeper.c_str()), "105: expression nested too deeply @1");

    // 100000 unary minuses count toward the same depth limit as parentheses.
    std::string negations(100000, '-');
    negations += "x";
    EXPECT_EQ(ErrorOf(negations.c_str()), "105: expression nested too deeply @1");
    // 5000 chained conditionals, each nested in the previous one's false branch, also hit the
    // depth limit.
    std::string conditionals;
    for (int level = 0; level < 5000; ++level)
        conditionals += "x ? 1 : ";
    conditionals += "0";
    EXPECT_EQ(ErrorOf(conditionals.c_str()), "105: expression nested too deeply @1");
}

TEST_F(ExprCompilerTest, AppendsAfterExistingCodeAndPoolsLiterals) {
    ExprCode code;
    // The pool already holds one string, which the compiler must keep at index 0.
    ExprStringPool pool{CString("earlier")};
    CExprCompiler compiler;
    auto resolve = [this](LPCSTR name) { return m_settings.FindItem(name); };
    compiler.Compile(R"("a")", &code, &pool, resolve);
    // The second compile appends its code after the first, so the listing shows both expressions
    // one after the other.
    compiler.Compile(R"(x ? "b" : "c")", &code, &pool, resolve);
    EXPECT_EQ(Listing(code, pool), R"(PUSH "a" PUSH "b" PUSH "c" PUSH x SELECT)");
    // Four entries: "earlier" plus one each for "a", "b" and "c".
    ASSERT_EQ(pool.size(), 4u);
    EXPECT_STREQ(pool[0], "earlier");
}

TEST(CompilerException, FormatsItsMessage) {
    CCompilerException exception(12, 3, "primary expected");
    char buffer[64];
    ASSERT_TRUE(exception.GetErrorMessage(buffer, sizeof buffer));
    // The message takes the form "line L: error NNNN: message", with the error number padded to
    // four digits.
    EXPECT_STREQ(buffer, "line 3: error 0012: primary expected");
    char small[8];
    // A buffer of 8 still succeeds, holding the first 7 characters and the terminator.
    ASSERT_TRUE(exception.GetErrorMessage(small, sizeof small));
    EXPECT_STREQ(small, "line 3:");
    // The exception derives from CException, as RUNTIME_CLASS checks.
    EXPECT_TRUE(exception.IsKindOf(RUNTIME_CLASS(CException)));
}

} // namespace
} // namespace vsp::test
