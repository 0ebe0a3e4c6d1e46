/*
 * Exercises the loading of settings description text into a CConfigEx, both from a file written to
 * a temporary folder and from text in memory. It checks the items that loading builds: types,
 * defaults, editors, spin steps, choices, markers, and status and validator expressions evaluated
 * against current values. Within each test the fixture's folder, settings object and error string
 * are shared by every step, and each later load replaces what an earlier one built. The failure
 * table reloads a valid description before each bad one, which shows that a failed load leaves no
 * items behind. Further tests drive SplitDescriptionLine and ParseDescriptionLine on single lines,
 * and the item accessors on settings added without a description.
 */
#include "applet/common/config_ex.h"
#include "applet/common/config_value.h"
#include "applet/common/expr_minmax_machine.h"
#include "applet/common/sdf_line.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace vsp::test {
namespace {

// A description with a group, an INT with spin buttons and a validator, a BYTE with choices
// and a STRING whose status depends on another setting.
constexpr char kSerialDescription[] =
    "T=GROUP;D=Serial line;\r\n"
    "T=INT;I=Baud;D=Baud rate;E=1;X=9600;C=EDIT/SPIN/1/100/3/1000;MAXLEN=6;"
    "V=Baud<300 || Baud>115200 ? \"Baud rate must be 300 to 115200\" : \"\";\r\n"
    "T=BYTE;I=Parity;D=Parity;X=0;C=STATIC;O=None/0/Odd/1/Even/2;\r\n"
    "T=STRING;I=Name;D=Port name;X=COM5;F=*R;S=Parity==0 ? \"I\" : \"\";\r\n"
    "\r\n"
    "T=this line is after the end and never read\r\n";

// Each test gets a fresh temporary folder and settings object; one settings object takes every
// load in the test, and each Load or LoadText replaces the items the previous one built.
class DescriptionFileTest : public ::testing::Test {
protected:
    // Writes text under name in the fixture's folder and returns the file's path, which Load then
    // takes as a C string.
    std::string Write(const std::string& text, const char* name = "test.sdf") {
        return WriteFile(m_folder.Path().string(), name, text);
    }

    TempFolder m_folder;
    // Reused across loads within a test, so a test can check that a failing load empties what an
    // earlier successful load built.
    CConfigEx m_settings;
    // Receives the message of a failed load; the asserts stream it so that a failure shows why
    // loading stopped.
    CString m_error;
};

TEST_F(DescriptionFileTest, LoadsEveryKindOfLine) {
    // Passing m_error makes a failed load explain itself in the assertion output.
    ASSERT_TRUE(m_settings.Load(Write(kSerialDescription).c_str(), &m_error)) << m_error;
    // Four items are built: group, Baud, Parity and Name. The empty line ends the description, so
    // the line after it is never parsed.
    ASSERT_EQ(m_settings.GetItems().size(), 4u);

    const CConfigItem& group = *m_settings.GetItems()[0];
    EXPECT_EQ(group.GetType(), CFG_GROUP);
    // A group carries no value, only a description.
    EXPECT_EQ(group.GetValue(), nullptr);
    EXPECT_STREQ(group.GetDescription(), "Serial line");

    CConfigItem* baud = m_settings.FindItem("Baud");
    ASSERT_NE(baud, nullptr);
    EXPECT_EQ(baud->GetType(), CFG_INT);
    EXPECT_EQ(m_settings.GetInt("Baud", 0), 9600);
    // E=1 on the Baud line gives an indent of 1.
    EXPECT_EQ(baud->GetIndent(), 1);
    EXPECT_EQ(baud->GetEditor(), CfgEditor::Edit);
    EXPECT_EQ(baud->GetMaxLength(), 6);
    // C=EDIT/SPIN/1/100/3/1000 gives the Edit editor, the spin flag and the numbers read in pairs,
    // (1,100) and (3,1000), as nSec and nInc of two steps.
    EXPECT_EQ(baud->GetFlags(), CFG_ITEM_SPIN);
    ASSERT_EQ(baud->GetSpinSteps().size(), 2u);
    EXPECT_EQ(baud->GetSpinSteps()[1].nSec, 3u);
    EXPECT_EQ(baud->GetSpinSteps()[1].nInc, 1000u);
    // With the default 9600 the condition Baud<300 || Baud>115200 is false, so the validator
    // yields the empty string.
    EXPECT_STREQ(baud->EvalValidator(), "");
    // 200 is below 300, so the condition holds and the validator now yields its message.
    m_settings.SetInt("Baud", 200);
    EXPECT_STREQ(baud->EvalValidator(), "Baud rate must be 300 to 115200");

    CConfigItem* parity = m_settings.FindItem("Parity");
    EXPECT_EQ(parity->GetEditor(), CfgEditor::Static);
    // O=None/0/Odd/1/Even/2 is read as three name and value pairs, which sets the choices flag.
    EXPECT_EQ(parity->GetFlags(), CFG_ITEM_CHOICES);
    ASSERT_EQ(parity->GetChoices().size(), 3u);
    // The display text is the name of the choice whose value equals the current value; 7 matches
    // none of 0, 1 and 2, so its number is shown instead.
    EXPECT_STREQ(parity->GetDisplayText(), "None");
    m_settings.SetInt("Parity", 2);
    EXPECT_STREQ(parity->GetDisplayText(), "Even");
    m_settings.SetInt("Parity", 7);
    EXPECT_STREQ(parity->GetDisplayText(), "7");

    CConfigItem* name = m_settings.FindItem("Name");
    EXPECT_STREQ(m_settings.GetString("Name", ""), "COM5");
    // F=*R gives the item both the '*' and the 'R' markers.
    EXPECT_TRUE(name->HasMarker('*'));
    EXPECT_TRUE(name->HasMarker('R'));
    // Parity is still 7 here, so Parity==0 is false and the status is empty; setting Parity to 0
    // makes it "I".
    EXPECT_STREQ(name->EvalStatus(), "");
    m_settings.SetInt("Parity", 0);
    EXPECT_STREQ(name->EvalStatus(), "I");
}

TEST_F(DescriptionFileTest, ValidatorGivesTheSpinRange) {
    // LoadText parses the same description from memory, with no file involved.
    ASSERT_TRUE(m_settings.LoadText(kSerialDescription, &m_error)) << m_error;
    CConfigItem* baud = m_settings.FindItem("Baud");
    // The machine works on the item's own string pool, where the validator's literals live.
    CConfigExprExtractMinMaxMachine machine(&baud->GetStringPool());
    ExprValue min;
    ExprValue max;
    // Extract runs the validator code with the item's value as its target and writes whichever
    // ends of the accepted range it finds into min and max, returning which ones it found.
    DWORD flags = machine.Extract(baud->GetValue(), baud->GetValidatorCode(), &min, &max);
    // Drops the strings the run added past the pool's mark, so the pool is back to the size it had
    // before the run.
    baud->TrimStringPool();
    // Baud<300 || Baud>115200 bounds both ends, so the accepted range runs from 300 to 115200,
    // each end allowed itself.
    EXPECT_EQ(flags, 0xFu);
    EXPECT_EQ(machine.IntOf(min), 300);
    EXPECT_EQ(machine.IntOf(max), 115200);
}

TEST_F(DescriptionFileTest, FailuresReportTheirMessageAndLeaveNothing) {
    struct {
        const char* text;
        const char* error; // %s stands for nothing; the line numbers are the file's
    } cases[] = {
        {"T=INT;I=a;\nT=int;I=x;\n", "Error at line 2: \"T=int;I=x;\""},
        {"T=INT; I=x;\n", "Error at line 1: \"T=INT; I=x;\""},
        {"I=x;\n", "Error at line 1: \"I=x;\""},
        {"T=WORD;I=w;C=EDIT/SPIN/1/0;\n", "Error at line 1: \"T=WORD;I=w;C=EDIT/SPIN/1/0;\""},
        {"T=WORD;I=w;C=COMBO;\n", "Error at line 1: \"T=WORD;I=w;C=COMBO;\""},
        {"T=BYTE;I=b;O=Off/x;\n", "Error at line 1: \"T=BYTE;I=b;O=Off/x;\""},
        {"T=BYTE;I=b;M=COLORDLG;\n", "Error at line 1: \"T=BYTE;I=b;M=COLORDLG;\""},
        {"T=INT;I=a;\nT=INT;I=b;S=nobody ? \"I\" : \"\";\n",
         "Invalid status expression at line 2: \"nobody ? \"I\" : \"\"\""},
        {"T=INT;I=a;S=a>1;\n", "Invalid status expression at line 1: \"a>1\""},
        {"T=INT;I=a;V=a>1 ? \"x\" 1;\n",
         "Invalid validator expression at line 1: \"a>1 ? \"x\" 1\""},
        {"T=STRING;I=s;V=s & 1 ? \"x\" : \"\";\n",
         "Invalid validator expression at line 1: \"s & 1 ? \"x\" : \"\"\""},
        // Text from the file is never a format.
        {"T=INT;I=%s%n%d;X=%s;\nT=%n%s;\n", "Error at line 2: \"T=%n%s;\""},
    };
    // Cases: a lower-case type, a space before a key, a line with no type, a zero spin step, an
    // unknown editor, a non-numeric choice value for a BYTE, an unknown method, and status or
    // validator expressions that name an unknown setting, have the wrong result type or break the
    // grammar.
    for (const auto& c : cases) {
        // A valid description is loaded first, so each failure must be seen to clear items that
        // really exist.
        ASSERT_TRUE(m_settings.LoadText(kSerialDescription, nullptr));
        ASSERT_FALSE(m_settings.Load(Write(c.text).c_str(), &m_error)) << c.text;
        // Line errors quote the whole offending line with its line number counted from 1;
        // expression errors quote only the expression.
        EXPECT_STREQ(m_error, c.error) << c.text;
        // A failed load keeps nothing it had parsed before the bad line, nor anything from the
        // earlier load.
        EXPECT_TRUE(m_settings.GetItems().empty()) << c.text;
        EXPECT_EQ(m_settings.FindItem("Baud"), nullptr) << c.text;
        // The same text fails from memory too, and a null error pointer is accepted.
        EXPECT_FALSE(m_settings.LoadText(c.text, nullptr)) << c.text;
    }

    // Loading a path that does not exist fails with a message naming the path.
    std::string missing = m_folder.Path().string() + "/missing.sdf";
    ASSERT_FALSE(m_settings.Load(missing.c_str(), &m_error));
    EXPECT_STREQ(m_error, ("Error opening file " + missing).c_str());
}

// A validator may compare its setting more often than a range extraction forks: it loads and
// evaluates in full, and the comparisons within the extraction's fork depth decide the range.
TEST_F(DescriptionFileTest, AValidatorComparingMoreOftenThanTheExtractionForksLoads) {
    // Builds kMaxForks comparisons x>1000, x>1001 and so on, then one more, x<5, which puts the
    // last comparison one past the fork depth.
    std::string validator;
    for (int bound = 0; bound < CConfigExprExtractMinMaxMachine::kMaxForks; ++bound)
        validator += "x>" + std::to_string(1000 + bound) + " || ";
    validator += "x<5 ? \"bad\" : \"\"";
    // The long validator loads and is compiled whole, whatever the extraction's fork depth.
    ASSERT_TRUE(m_settings.LoadText("T=INT;I=x;V=" + validator + ";\n", &m_error)) << m_error;
    CConfigItem* x = m_settings.FindItem("x");
    ASSERT_NE(x, nullptr);
    // 3 trips x<5, 500 trips nothing, and 2000 trips x>1000; evaluation sees every comparison,
    // including the one past the fork depth.
    for (auto [value, message] : {std::pair{3, "bad"}, {500, ""}, {2000, "bad"}}) {
        m_settings.SetInt("x", value);
        EXPECT_STREQ(x->EvalValidator(), message) << value;
    }

    // The last comparison lies beyond the fork depth: the range has its maximum only.
    CConfigExprExtractMinMaxMachine extractor(&x->GetStringPool());
    // The -1 sentinels show that min stays unwritten when only the maximum is found.
    ExprValue min = ExprValue::Number(-1);
    ExprValue max = ExprValue::Number(-1);
    EXPECT_EQ(extractor.Extract(x->GetValue(), x->GetValidatorCode(), &min, &max),
              EXPR_RANGE_MAX | EXPR_RANGE_MAX_INCLUSIVE);
    // The maximum is 1000, from the first comparison x>1000, which is the tightest of the upper
    // bounds.
    EXPECT_EQ(extractor.IntOf(max), 1000);
    x->TrimStringPool();
}

// Expressions are resolved after the whole text is read, so a status may name a setting defined on
// a later line.
TEST_F(DescriptionFileTest, ExpressionsMayNameLaterSettingsAndLastNameWins) {
    ASSERT_TRUE(m_settings.LoadText("T=STRING;I=a;S=b>1 ? \"F5\" : \"\";\n"
                                    "T=INT;I=b;X=1;\n"
                                    "T=INT;I=b;X=2;\n",
                                    &m_error))
        << m_error;
    // Both items named b are kept, so three items are built.
    EXPECT_EQ(m_settings.GetItems().size(), 3u);
    // FindItem returns the last b, so lookups by name see X=2 rather than X=1.
    EXPECT_EQ(m_settings.FindItem("b"), m_settings.GetItems()[2].get());
    // b reads 2, so b>1 holds and the status is "F5"; with the first b's value of 1 it would be
    // empty.
    EXPECT_STREQ(m_settings.FindItem("a")->EvalStatus(), "F5");
}

TEST_F(DescriptionFileTest, EmptyFirstLineGivesAnEmptyDescription) {
    // An empty first line ends the description at once, so the item after it is never read and the
    // load still succeeds.
    ASSERT_TRUE(m_settings.LoadText("\nT=INT;I=x;\n", &m_error));
    EXPECT_TRUE(m_settings.GetItems().empty());
    // Empty text loads without error.
    ASSERT_TRUE(m_settings.LoadText("", &m_error));
    // A last line with no line break is still read.
    ASSERT_TRUE(m_settings.LoadText("T=INT;I=x;", &m_error));
    EXPECT_EQ(m_settings.GetItems().size(), 1u);
}

TEST(DescriptionLine, SplitsPairs) {
    // Keys run up to the first '=' even across ';', so "junk;K" becomes a key; "tail" has no '='
    // and is dropped.
    auto pairs = SplitDescriptionLine("T=INT;I=  spaced name ;D=a=b;I=later;junk;K=v;tail");
    EXPECT_EQ(pairs["T"], "INT");
    // A key given twice keeps its later value.
    EXPECT_EQ(pairs["I"], "later");
    // Only the first '=' splits the key from the value, so the value "a=b" keeps its own '='.
    EXPECT_EQ(pairs["D"], "a=b");
    EXPECT_EQ(pairs["junk;K"], "v");
    // The four keys are T, I, D and "junk;K".
    EXPECT_EQ(pairs.size(), 4u);
}

struct LineCase {
    const char* line;
    bool accepted;
};

// Labels each parameter by its line, passed through SafeLabel.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << SafeLabel(c.line);
}

class DescriptionLineTest : public ::testing::TestWithParam<LineCase> {};

// A line counts as accepted when ParseDescriptionLine returns an item, and as rejected when it
// returns null.
TEST_P(DescriptionLineTest, AcceptsOrRejects) {
    EXPECT_EQ(ParseDescriptionLine(GetParam().line) != nullptr, GetParam().accepted)
        << GetParam().line;
}

// Type names must be upper case; a space before the type is accepted but a space after it is not.
// A default such as X=fast is not checked here. A group ignores C, M and O. The SPIN keyword
// matches in any case, but editor names and methods must be upper case. Spin numbers left over
// after the last full pair are accepted, and so is a choice name with no value. BINARY takes no
// choices, and unknown keys such as Z are skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionLineTest,
    ::testing::Values(
        LineCase{"T=INT;I=Baud;X=9600;", true}, LineCase{"T=INT;I=Baud;X=fast;", true},
        LineCase{"T=int;I=x;", false}, LineCase{"T=INT; I=x;", false},
        LineCase{"T=UINT;I=x;", false}, LineCase{"T=GROUP;D=Serial;", true},
        LineCase{"T=GROUP;C=bogus;M=bogus;O=x/y;", true}, LineCase{"T= CHAR;I=c;", true},
        LineCase{"T=CHAR ;I=c;", false}, LineCase{"T=WORD;I=w;C=EDIT/spin/1/5/3/50;", true},
        LineCase{"T=WORD;I=w;C=EDIT/SPIN/1/0;", false},
        LineCase{"T=WORD;I=w;C=EDIT/SPIN/1/x;", false},
        LineCase{"T=WORD;I=w;C=EDIT/SPIN/1/5/7;", true}, LineCase{"T=WORD;I=w;C=Edit;", false},
        LineCase{"T=WORD;I=w;C=NULL;", true}, LineCase{"T=DWORD;I=ip;C=IPCTRL;", true},
        LineCase{"T=BINARY;I=mac;C=ETHERNETCTRL;", true},
        LineCase{"T=BYTE;I=b;O=Off/0/On/1/Auto;", true}, LineCase{"T=BYTE;I=b;O=Off/x;", false},
        LineCase{"T=BINARY;I=b;O=a/00;", false}, LineCase{"T=STRING;I=s;O=Yes/yes/No/no;", true},
        LineCase{"T=BYTE;I=b;M=CHARDLG;", true}, LineCase{"T=BYTE;I=b;M=chardlg;", false},
        LineCase{"T=LONG;I=l;Z=unknown;E=x;", true}),
    vsp::test::PrintedName());

TEST(DescriptionLine, ReadsEditorsSpinsChoicesAndMethods) {
    // The spin numbers give the steps (1,5) and (3,50); in the choices a value keeps its spaces ("
    // 1") and so does a name ("High ").
    auto item =
        ParseDescriptionLine("T=WORD;I=w;C=EDIT/spin/1/5/3/50;O=Low/ 1/High /2;M=NBITMASK;");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetFlags(), CFG_ITEM_SPIN | CFG_ITEM_CHOICES | CFG_ITEM_METHOD);
    ASSERT_EQ(item->GetSpinSteps().size(), 2u);
    EXPECT_EQ(item->GetSpinSteps()[0].nSec, 1u);
    EXPECT_EQ(item->GetSpinSteps()[0].nInc, 5u);
    EXPECT_EQ(item->GetSpinSteps()[1].nInc, 50u);
    ASSERT_EQ(item->GetChoices().size(), 2u);
    EXPECT_STREQ(item->GetChoices()[1].name, "High ");
    // The choice value " 1/High /2" splits into names and values, and the value text "2" is held
    // as a value that prints back as "2".
    EXPECT_STREQ(item->GetChoices()[1].value->ToString(), "2");
    EXPECT_EQ(item->GetMethod(), CfgMethod::NotifyBitmask);

    // C=EDIT/SPIN with no numbers gives a single default step with nSec 0 and nInc 1.
    item = ParseDescriptionLine("T=WORD;I=w;C=EDIT/SPIN;");
    ASSERT_EQ(item->GetSpinSteps().size(), 1u);
    EXPECT_EQ(item->GetSpinSteps()[0].nSec, 0u);
    EXPECT_EQ(item->GetSpinSteps()[0].nInc, 1u);
    // A slash with nothing after it still sets the spin flag but gives no steps at all.
    item = ParseDescriptionLine("T=WORD;I=w;C=EDIT/SPIN/;");
    EXPECT_EQ(item->GetFlags(), CFG_ITEM_SPIN);
    EXPECT_TRUE(item->GetSpinSteps().empty());
    // An unknown word after EDIT sets no flag, and MAXLEN reads only its leading digits, so "12x"
    // gives 12.
    item = ParseDescriptionLine("T=WORD;I=w;C=EDIT/other;MAXLEN=12x;");
    EXPECT_EQ(item->GetFlags(), 0u);
    EXPECT_EQ(item->GetMaxLength(), 12);
    // Without an EDIT editor the MAXLEN value is not kept, so the length reads 0.
    item = ParseDescriptionLine("T=WORD;I=w;MAXLEN=12;");
    EXPECT_EQ(item->GetMaxLength(), 0);
}

TEST(DescribedSettings, AccessorsAndItemsWithoutValues) {
    CConfigEx settings;
    // AddItem returns null for CFG_UINT and for an unknown type number, and adds nothing under
    // that name.
    EXPECT_EQ(settings.AddItem("u", CFG_UINT), nullptr);
    EXPECT_EQ(settings.AddItem("z", 0x7777), nullptr);
    EXPECT_EQ(settings.FindItem("u"), nullptr);

    // SetInt on an absent name creates an INT item holding the value.
    EXPECT_TRUE(settings.SetInt("count", 5));
    EXPECT_EQ(settings.FindItem("count")->GetType(), CFG_INT);
    EXPECT_EQ(settings.GetInt("count", -1), 5);
    EXPECT_TRUE(settings.SetString("name", "abc"));
    EXPECT_STREQ(settings.GetString("name", "none"), "abc");
    // SetString fails on an INT item and leaves it as it was.
    EXPECT_FALSE(settings.SetString("count", "6"));
    // SetInt on a STRING item returns true but leaves the string unchanged, and GetInt on it
    // returns the default.
    EXPECT_TRUE(settings.SetInt("name", 9));
    EXPECT_STREQ(settings.GetString("name", "none"), "abc");
    EXPECT_EQ(settings.GetInt("name", -1), -1);
    EXPECT_STREQ(settings.GetString("count", "none"), "none");
    // An absent name gives back the default that was passed.
    EXPECT_EQ(settings.GetInt("absent", -2), -2);

    CConfigItem* group = settings.AddItem("g", CFG_GROUP);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetValue(), nullptr);
    // A group has no value: SetString fails, SetInt returns true but changes nothing, GetInt
    // returns the default and the display text is empty.
    EXPECT_FALSE(settings.SetString("g", "x"));
    EXPECT_TRUE(settings.SetInt("g", 1));
    EXPECT_EQ(settings.GetInt("g", -3), -3);
    EXPECT_STREQ(group->GetDisplayText(), "");
}

TEST(DescribedSettings, DisplayTextsAndEvaluations) {
    CConfigEx settings;
    ASSERT_TRUE(settings.LoadText("T=STRING;I=answer;X=yes;O=Yes/yes/No/no;\n"
                                  "T=BINARY;I=key;X=00ff;O=;\n"
                                  "T=STRING;I=text;S=answer + \"!\";\n",
                                  nullptr));
    // For a string with choices the display text is the name whose value matches, so "yes" shows
    // as "Yes".
    EXPECT_STREQ(settings.FindItem("answer")->GetDisplayText(), "Yes");
    CConfigItem* key = settings.FindItem("key");
    // A binary value shows as "(binary)" even with an empty O= list.
    EXPECT_STREQ(key->GetDisplayText(), "(binary)");
    // A binary value does not take text through FromString.
    EXPECT_FALSE(key->GetValue()->FromString("00"));
    EXPECT_EQ(key->GetValue()->Compare(key->GetValue()), -1);

    CConfigItem* answer = settings.FindItem("answer");
    // Evaluating the status of an item that has none leaves its string pool at the same size.
    size_t pool = answer->GetStringPool().size();
    EXPECT_STREQ(answer->EvalStatus(), "");
    EXPECT_EQ(answer->GetStringPool().size(), pool);

    CConfigItem* text = settings.FindItem("text");
    // text's status concatenates a setting with a literal, which creates a string during every
    // run.
    pool = text->GetStringPool().size();
    for (int run = 0; run < 3; ++run) {
        // The computed result lives past the pool mark: it is copied before the pool is trimmed.
        EXPECT_STREQ(text->EvalStatus(), "yes!");
        // Three runs in a row leave the pool at its starting size, so repeated evaluation never
        // grows it.
        EXPECT_EQ(text->GetStringPool().size(), pool);
    }
}

} // namespace
} // namespace vsp::test
