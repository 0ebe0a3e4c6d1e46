// The dotted-number edit and the byte chooser.

#include "applet/common/byte_chooser.h"
#include "applet/common/dotted_edit.h"
#include "tests/applet_controls/applet_fixture.h"

namespace vsp::test {
namespace {

constexpr UINT kDotted = 920;
constexpr UINT kGrid = 921;

class ByteControlsTest : public AppletTest {
protected:
    void SetUp() override {
        AppletTest::SetUp();
        // Making a session on Host() creates the host dialog for every test in this fixture.
        m_session = std::make_unique<ui::UserSession>(Host().m_hWnd);
    }
    void TearDown() override {
        // The session is dropped before the base teardown destroys the host window.
        m_session.reset();
        AppletTest::TearDown();
    }
    // Reads the text of one part of the dotted edit, counting parts from 0.
    std::string PartText(CDottedEdit& edit, int part) {
        CString text;
        edit.Part(part).GetWindowText(text);
        return text.Str();
    }
    std::unique_ptr<ui::UserSession> m_session;
};

TEST_F(ByteControlsTest, DottedTextFillsThePartsAndReadsBack) {
    CDottedEdit edit(4);
    ASSERT_TRUE(edit.CreateOverItem(0, WS_CHILD | WS_VISIBLE | WS_TABSTOP, kHostPlaceholder, &Host(), kDotted));
    edit.SetText("192.168.1");
    CString text;
    edit.GetText(&text);
    EXPECT_EQ(text, "192.168.1.0");
    // Leading zeros are dropped and a non-number becomes 0, but SetText does not clamp 300.
    edit.SetText("007.x.300");
    EXPECT_EQ(PartText(edit, 0), "7");
    EXPECT_EQ(PartText(edit, 1), "0");
    EXPECT_EQ(PartText(edit, 2), "300"); // not limited when set
    // An emptied part also reads back as 0.
    edit.Part(0).SetWindowText("");
    edit.GetText(&text);
    EXPECT_EQ(text, "0.0.300.0");
}

TEST_F(ByteControlsTest, TypingAThirdDigitMovesOnAndValuesAbove255Become255) {
    CDottedEdit edit(4);
    ASSERT_TRUE(edit.CreateOverItem(0, WS_CHILD | WS_VISIBLE | WS_TABSTOP, kHostPlaceholder, &Host(), kDotted));
    // Focusing the control passes focus to its first part.
    m_session->Focus(edit.m_hWnd);
    EXPECT_EQ(GetFocus(), edit.Part(0).m_hWnd);
    // Typed 300 is clamped to 255, and focus stays in part 0.
    m_session->Type("300");
    EXPECT_EQ(PartText(edit, 0), "255");
    EXPECT_EQ(GetFocus(), edit.Part(0).m_hWnd);
    edit.Part(0).SetSel(0, -1);
    m_session->Type("192");
    EXPECT_EQ(GetFocus(), edit.Part(1).m_hWnd);
    // '1' goes into part 1, the space moves on to part 2, and '2' is typed there.
    m_session->Type("1 2");
    EXPECT_EQ(GetFocus(), edit.Part(2).m_hWnd);
    // The first Backspace deletes "2"; the second, in an empty part, returns focus to part 1.
    m_session->Key(VK_BACK);
    m_session->Key(VK_BACK);
    EXPECT_EQ(GetFocus(), edit.Part(1).m_hWnd);
    CString text;
    edit.GetText(&text);
    EXPECT_EQ(text, "192.1.0.0");
    // EN_CHANGE reaches the host under the whole control's id kDotted; the typing above must
    // produce at least six of them.
    size_t changes = std::count(Host().commands.begin(), Host().commands.end(),
                                std::pair<int, int>{static_cast<int>(kDotted), static_cast<int>(EN_CHANGE)});
    EXPECT_GE(changes, 6u);
}

TEST_F(ByteControlsTest, DisabledPartsUseTheGreyColours) {
    CDottedEdit edit(6);
    ASSERT_TRUE(edit.CreateOverItem(0, WS_CHILD | WS_VISIBLE, kHostPlaceholder, &Host(), kDotted));
    edit.SetText("1.2.3.4.5.6");
    // Disabling the control disables its parts too, and they draw their text in COLOR_GRAYTEXT.
    edit.EnableWindow(FALSE);
    EXPECT_FALSE(edit.Part(5).IsWindowEnabled());
    std::vector<ui::DrawOp> ops = ui::Repaint(edit.Part(0).m_hWnd);
    auto text = std::find_if(ops.begin(), ops.end(), [](const ui::DrawOp& op) { return op.text == "1"; });
    ASSERT_NE(text, ops.end());
    EXPECT_EQ(text->textColor, GetSysColor(COLOR_GRAYTEXT));
}

TEST_F(ByteControlsTest, ByteGridPicksByMouseKeysAndCharacters) {
    CByteGrid grid;
    ASSERT_TRUE(grid.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL,
                              CRect(0, 0, 260, 300), &Host(), kGrid));
    std::vector<std::pair<int, int>> changes;
    Host().onNotify = [&](NMHDR* header) {
        if (header->code == BGN_SELCHANGE) {
            auto* record = reinterpret_cast<NMBYTEGRID*>(header);
            changes.emplace_back(record->newSelection, record->oldSelection);
        }
    };
    // A new grid starts with byte 10 selected.
    EXPECT_EQ(grid.GetSelection(), 10);
    m_session->Focus(grid.m_hWnd);
    // Typing a character selects its code, and BGN_SELCHANGE carries the new selection then the
    // old one: (0x41, 10).
    m_session->Type("A");
    EXPECT_EQ(grid.GetSelection(), 0x41);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (std::pair<int, int>{0x41, 10}));
    // Rows hold 8 bytes. Right at 7 stays put, Down from 250 stays in the last row (248 to 255),
    // and Up from 250 goes to 250 - 8 = 242.
    grid.SetSelection(7, FALSE);
    m_session->Key(VK_RIGHT);
    EXPECT_EQ(grid.GetSelection(), 7); // end of a row
    grid.SetSelection(250, FALSE);
    m_session->Key(VK_DOWN);
    EXPECT_EQ(grid.GetSelection(), 250); // last row
    m_session->Key(VK_UP);
    EXPECT_EQ(grid.GetSelection(), 242);
    CRect cell = grid.CellRect(9);
    m_session->ClickAt(grid.m_hWnd, cell.CenterPoint());
    EXPECT_EQ(grid.GetSelection(), 9);
    EXPECT_EQ(changes.back(), (std::pair<int, int>{9, 242}));
    std::vector<std::string> texts = ui::TextsOf(ui::Repaint(grid.m_hWnd));
    // After the selection has moved to 9, painting still shows "0x41" among the texts.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "0x41"), texts.end());
}

} // namespace
} // namespace vsp::test
