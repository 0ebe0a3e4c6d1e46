// The colour edit control and the binary-value editor bound to a byte buffer.

#include "applet/common/binary_editor.h"
#include "tests/applet_controls/applet_fixture.h"

#include <cstring>

namespace vsp::test {
namespace {

constexpr UINT kEditorTemplate = 910;
constexpr int kCharacters = 911;
constexpr int kDigits = 912;

class CSwitchDialog : public CDialog {
public:
    CSwitchDialog() : CDialog(kEditorTemplate) {}
    // Binds both panes of m_pair to m_value; m_allowEmpty decides whether an empty value may pass,
    // and IDS_SWITCH_STRING_EMPTY is the text shown when it may not.
    void DoDataExchange(CDataExchange* exchange) override {
        DDX_HexEdit(exchange, kCharacters, kDigits, m_pair, &m_value, m_allowEmpty, IDS_SWITCH_STRING_EMPTY);
    }
    CHexEditPair m_pair;
    CByteBuffer m_value;
    BOOL m_allowEmpty = FALSE;
};

class BinaryEditorTest : public AppletTest {
protected:
    void SetUp() override {
        AppletTest::SetUp();
        ui::AddDialog(ui::ApplicationInstance(),
                      ui::DialogTemplate{static_cast<int>(kEditorTemplate),
                                         "Switch",
                                         WS_POPUP | WS_CAPTION,
                                         0,
                                         0,
                                         200,
                                         80,
                                         {{COLOREDIT_CLASS, "", kCharacters, WS_VISIBLE | WS_TABSTOP, 5, 5, 150, 12},
                                          {COLOREDIT_CLASS, "", kDigits, WS_VISIBLE | WS_TABSTOP, 5, 25, 150, 12},
                                          {"BUTTON", "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 5, 60, 40, 14},
                                          {"BUTTON", "Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 50, 60, 40, 14}}});
    }

    // Reads the control's bytes rather than a C string, so embedded zero bytes survive the
    // comparison.
    static std::string Text(const CColorEdit& edit) {
        std::vector<BYTE> bytes = edit.GetBytes();
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(BinaryEditorTest, BytesRoundTripWithZeroBytesIncluded) {
    CSwitchDialog dialog;
    const BYTE bytes[] = {0x41, 0x00, 0x42};
    // The value is set before DoModal, so both panes are filled from it when the dialog opens.
    dialog.m_value.Assign(bytes, 3);
    m_user.OnDialog("Switch", [&](ui::UserSession& user) {
        // The hex pane writes each byte as two digits and a space, so {0x41, 0x00, 0x42} reads "41
        // 00 42 ". The character pane still counts 3, including the zero byte.
        EXPECT_EQ(Text(dialog.m_pair.m_digits), "41 00 42 ");
        EXPECT_EQ(dialog.m_pair.m_chars.GetCount(), 3);
        user.Click(IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(dialog.m_value.Length(), 3u);
    EXPECT_EQ(std::memcmp(dialog.m_value.Data(), bytes, 3), 0);
}

TEST_F(BinaryEditorTest, HexPaneRefusesOtherCharactersAndIsRewrittenOnLeaving) {
    CSwitchDialog dialog;
    m_user.OnDialog("Switch", [&](ui::UserSession& user) {
        user.Focus(kDigits);
        // 'g' is refused while typing, so the pane reads "1 2 3", and the character pane already
        // holds bytes 1, 2 and 3.
        user.Type("1 2 g3");
        EXPECT_EQ(Text(dialog.m_pair.m_digits), "1 2 3");
        EXPECT_EQ(Text(dialog.m_pair.m_chars), std::string("\x01\x02\x03", 3));
        // Leaving the hex pane rewrites its text in the padded two-digit form.
        user.Focus(kCharacters);
        EXPECT_EQ(Text(dialog.m_pair.m_digits), "01 02 03 ");
        user.Click(IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_value.Length(), 3u);
}

TEST_F(BinaryEditorTest, AnEmptyValueIsRefusedUnlessAllowed) {
    CSwitchDialog dialog;
    m_user.OnDialog("Switch", [&](ui::UserSession& user) {
        // With an empty value and m_allowEmpty FALSE, OK shows the message box and leaves the
        // dialog open; Escape then ends it.
        user.Click(IDOK);
        EXPECT_TRUE(IsWindowVisible(user.Window()));
        user.Key(VK_ESCAPE);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    std::vector<std::string> boxes = m_user.Texts(ui::ShownText::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Switch string cannot be NULL. Please, define a string that contains at "
                        "least one character");
}

TEST_F(BinaryEditorTest, TooLongAValueIsRefusedNotCut) {
    CSwitchDialog dialog;
    // One byte past kHexEditMaximumBytes: OK is refused with one message box, and m_value keeps
    // its full length instead of being cut.
    std::vector<BYTE> bytes(kHexEditMaximumBytes + 1, 0x55);
    dialog.m_value.Assign(bytes.data(), static_cast<DWORD>(bytes.size()));
    m_user.OnDialog("Switch", [](ui::UserSession& user) {
        user.Click(IDOK);
        user.Key(VK_ESCAPE);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_value.Length(), bytes.size());
    std::vector<std::string> boxes = m_user.Texts(ui::ShownText::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("260"), std::string::npos);
}

TEST_F(BinaryEditorTest, SelectionInOnePaneIsHighlightedInTheOther) {
    CSwitchDialog dialog;
    const BYTE bytes[] = {1, 2, 3, 4};
    dialog.m_value.Assign(bytes, 4);
    m_user.OnDialog("Switch", [&](ui::UserSession& user) {
        user.Focus(kCharacters);
        // Selecting characters 1 to 3 covers bytes 2 and 3. These are "02 03" at cells 3 to 7 of
        // "01 02 03 04 ", while the spaces at cells 2 and 8 keep the window text colour.
        dialog.m_pair.m_chars.SetSel(1, 3);
        const auto& cells = dialog.m_pair.m_digits.GetCells();
        EXPECT_EQ(cells[2].colour, GetSysColor(COLOR_WINDOWTEXT));
        EXPECT_EQ(cells[3].colour, RGB(0, 0, 255));
        EXPECT_EQ(cells[7].colour, RGB(0, 0, 255));
        EXPECT_EQ(cells[8].colour, GetSysColor(COLOR_WINDOWTEXT));
        user.Key(VK_ESCAPE);
    });
    dialog.DoModal();
}

TEST_F(BinaryEditorTest, ShiftHomeFromTheEndSelectsEverything) {
    CSwitchDialog dialog;
    const BYTE bytes[] = {'a', 'b', 'c'};
    dialog.m_value.Assign(bytes, 3);
    m_user.OnDialog("Switch", [&](ui::UserSession& user) {
        user.Focus(kCharacters);
        user.Key(VK_END);
        // From the end of three characters, Shift+Home selects 0 to 3.
        user.Key(VK_HOME, ui::kShift);
        int start = -1, end = -1;
        dialog.m_pair.m_chars.GetSel(&start, &end);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 3);
        user.Key(VK_ESCAPE);
    });
    dialog.DoModal();
}

TEST(HexEditTextTest, ParsingSkipsNonDigitsAndPairsDigits) {
    // A separator ends a byte, so "A B C" gives three bytes. Unbroken digits pair up, so "ABC"
    // gives 0xAB and then a lone 0x0C. Text with no hex digits gives no bytes.
    EXPECT_EQ(ParseHexEditText("A B C"), (std::vector<BYTE>{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(ParseHexEditText("ABC"), (std::vector<BYTE>{0xAB, 0x0C}));
    EXPECT_EQ(ParseHexEditText(" zz "), std::vector<BYTE>{});
    const BYTE bytes[] = {0x00, 0xAB};
    // Formatting uses the same layout the pane shows: two upper-case digits and a trailing space
    // per byte.
    EXPECT_EQ(HexEditText(bytes, 2), "00 AB ");
}

} // namespace
} // namespace vsp::test
