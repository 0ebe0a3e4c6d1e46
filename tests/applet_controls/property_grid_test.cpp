// The property grid and its in-place editors as a user drives them: the notification protocol,
// refusals, read-only and section rows, the column boundary, buddies, choices and spins.

#include "applet/common/inplace_editors.h"
#include "applet/common/property_buddies.h"
#include "applet/common/property_grid.h"
#include "tests/applet_controls/applet_fixture.h"

namespace vsp::test {
namespace {

// Row indices in the order SetUp appends the rows: the editable Name row, a section row, the
// Locked row that SetUp makes read-only, and a second editable row.
constexpr int kName = 0;
constexpr int kSection = 1;
constexpr int kReadOnly = 2;
constexpr int kOther = 3;

// Each test gets a grid in the host's placeholder with four rows, and a UserSession on the host
// window that every click and key goes through.
class PropertyGridTest : public AppletTest {
protected:
    void SetUp() override {
        AppletTest::SetUp();
        ASSERT_TRUE(m_grid.CreateEx(WS_EX_CLIENTEDGE, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                    Host().PlaceholderRect(), &Host(), CPropertyCtrl::kHostId));
        m_grid.InsertItem(-1, "Name", "one", nullptr, RUNTIME_CLASS(CInPlaceEdit), 0);
        m_grid.InsertSection(-1, "Section", nullptr);
        m_grid.InsertItem(-1, "Locked", "fixed", nullptr, RUNTIME_CLASS(CInPlaceEdit), 0);
        // The read-only state is set on the row object after InsertItem, and the tests expect such
        // a row to become current on a click but never open an editor.
        m_grid.GetRow(kReadOnly)->m_state = PRS_READONLY;
        m_grid.InsertItem(-1, "Other", "two", nullptr, RUNTIME_CLASS(CInPlaceEdit), 0);
        m_session = std::make_unique<ui::UserSession>(Host().m_hWnd);
    }

    void TearDown() override {
        // The session is released before the grid it sends input to. The grid is destroyed only if
        // it has a window, because a failed ASSERT in SetUp can leave it without one.
        m_session.reset();
        if (m_grid.m_hWnd != nullptr)
            m_grid.DestroyWindow();
        AppletTest::TearDown();
    }

    // Clicks 20 pixels right of the name/value boundary, in the vertical middle of a row, assuming
    // 18-pixel rows from the top; row 3 gives y = 3 * 18 + 9 = 63.
    void ClickValue(int row) {
        m_session->ClickAt(m_grid.m_hWnd, POINT{m_grid.GetNameWidth() + 20, row * 18 + 9});
    }

    // Null when no editor is open, or when the open one is not a CInPlaceEdit.
    CInPlaceEdit* Editor() { return dynamic_cast<CInPlaceEdit*>(m_grid.GetCurrentEditor()); }

    CPropertyCtrl m_grid;
    std::unique_ptr<ui::UserSession> m_session;
};

TEST_F(PropertyGridTest, AnEditRunsLoadSaveAndEndInOrder) {
    ClickValue(kName);
    ASSERT_NE(Editor(), nullptr);
    // The new editor takes the focus, so the typed text goes into it and not into the grid.
    EXPECT_EQ(GetFocus(), Editor()->m_hWnd);
    m_session->Type("three");
    ClickValue(kOther);
    EXPECT_EQ(m_grid.GetRow(kName)->m_valueText, "three");
    // Clicking another row first commits the old edit (saving, saved, end) and then loads the new
    // row's editor, so loading, with its text-limit query between, is announced twice.
    std::vector<int> expected = {PGN_LOADING, PGN_TEXTLIMIT, PGN_LOADED, PGN_SAVING, PGN_SAVED,
                                 PGN_ENDEDIT, PGN_LOADING, PGN_TEXTLIMIT, PGN_LOADED};
    EXPECT_EQ(Host().codes, expected);
    EXPECT_EQ(m_grid.GetCurrentRow(), kOther);
}

TEST_F(PropertyGridTest, AnUnchangedValueIsNotSaved) {
    ClickValue(kName);
    // Only the codes of the commit are kept; with the text untouched, the first of them is
    // PGN_ENDEDIT, so no save notification comes before it.
    Host().codes.clear();
    m_session->Key(VK_RETURN);
    ClickValue(kOther);
    EXPECT_EQ(Host().codes.front(), PGN_ENDEDIT);
}

TEST_F(PropertyGridTest, ARefusedValueKeepsTheRowCurrent) {
    // Refused before the save (code 5) or after it (code 6).
    for (int refusing : {PGN_SAVING, PGN_SAVED}) {
        SCOPED_TRACE(refusing);
        // A host answer of -1 to the given code refuses the value; each pass erases the answer at
        // its end, so the next pass starts with a host that accepts.
        Host().answers[refusing] = -1;
        ClickValue(kName);
        m_session->Type("bad");
        Host().codes.clear();
        ClickValue(kOther);
        EXPECT_EQ(m_grid.GetCurrentRow(), kName);
        // A refused commit sends no PGN_ENDEDIT and leaves the editor visible on the same row.
        EXPECT_EQ(std::count(Host().codes.begin(), Host().codes.end(), PGN_ENDEDIT), 0);
        ASSERT_NE(Editor(), nullptr);
        EXPECT_TRUE(Editor()->IsWindowVisible());
        // Arrow keys are held back as well while the refused value is still pending.
        m_session->Key(VK_DOWN);
        EXPECT_EQ(m_grid.GetCurrentRow(), kName);
        Host().answers.erase(refusing);
        // Once the answer is gone, the same pending text commits and the move goes through.
        ClickValue(kOther);
        EXPECT_EQ(m_grid.GetCurrentRow(), kOther);
    }
}

TEST_F(PropertyGridTest, ReadOnlyRowsOpenNoEditor) {
    ClickValue(kReadOnly);
    EXPECT_EQ(m_grid.GetCurrentRow(), kReadOnly);
    EXPECT_EQ(m_grid.GetCurrentEditor(), nullptr);
    // No PGN_LOADING is sent, since a read-only row opens no editor.
    EXPECT_TRUE(std::find(Host().codes.begin(), Host().codes.end(), PGN_LOADING) == Host().codes.end());
}

TEST_F(PropertyGridTest, NavigationSkipsSectionRows) {
    ClickValue(kName);
    // Down from Name passes over the section at index 1 and stops on the read-only row, so
    // read-only rows are still navigation stops.
    m_session->Key(VK_DOWN);
    EXPECT_EQ(m_grid.GetCurrentRow(), kReadOnly);
    m_session->Key(VK_UP);
    EXPECT_EQ(m_grid.GetCurrentRow(), kName);
    // Appended after Other, this section becomes row 4, the last row.
    m_grid.InsertSection(-1, "Last", nullptr);
    ClickValue(kOther);
    m_session->Key(VK_DOWN);
    EXPECT_EQ(m_grid.GetCurrentRow(), kOther); // the section at the end gives way to the row above
}

TEST_F(PropertyGridTest, TheColumnBoundaryIsDraggedWithinTwoPixels) {
    int boundary = m_grid.GetNameWidth();
    // A click 2 pixels left of the boundary on row 0 still selects that row and opens its editor.
    m_session->ClickAt(m_grid.m_hWnd, POINT{boundary - 2, 9});
    EXPECT_EQ(m_grid.GetCurrentRow(), kName);
    // On another row: the open editor covers the value part of its own.
    int y = kOther * 18 + 9;
    m_session->MouseDown(m_grid.m_hWnd, POINT{boundary + 2, y});
    m_session->MouseMove(m_grid.m_hWnd, POINT{boundary + 32, y});
    m_session->MouseUp(m_grid.m_hWnd, POINT{boundary + 32, y});
    // Pressing at boundary + 2 and releasing at boundary + 32 moves the boundary by the 30 pixels
    // of travel, keeping the 2-pixel grab offset: a boundary at 100 becomes 130.
    EXPECT_EQ(m_grid.GetNameWidth(), boundary + 30);
    // A request of 5 is raised to 20.
    m_grid.SetNameWidth(5);
    EXPECT_EQ(m_grid.GetNameWidth(), 20);
}

TEST_F(PropertyGridTest, RowsAreDrawnWithTheirColoursAndEmbossing) {
    // Repaints the grid into a recorded, flattened list of drawing operations that the counts
    // below search.
    std::vector<ui::DrawOp> ops = ui::Flatten(ui::Repaint(m_grid.m_hWnd));
    auto textOp = [&](const char* text, COLORREF colour) {
        return std::count_if(ops.begin(), ops.end(), [&](const ui::DrawOp& op) {
            return op.kind == ui::DrawKind::Text && op.text == text && op.textColor == colour;
        });
    };
    EXPECT_EQ(textOp("Name", GetSysColor(COLOR_WINDOWTEXT)), 1);
    EXPECT_EQ(textOp("one", RGB(0, 0, 128)), 1);
    EXPECT_EQ(textOp("Section", GetSysColor(COLOR_INACTIVECAPTIONTEXT)), 1);
    // The read-only value is drawn twice, once in white and once in the button-shadow colour,
    // which gives the embossed look. Editable values use RGB(0, 0, 128) and section titles the
    // inactive-caption text colour.
    EXPECT_EQ(textOp("fixed", RGB(255, 255, 255)), 1);
    EXPECT_EQ(textOp("fixed", GetSysColor(COLOR_BTNSHADOW)), 1);
    auto value = std::find_if(ops.begin(), ops.end(),
                              [](const ui::DrawOp& op) { return op.text == "one"; });
    // Value text starts 5 pixels right of the name column.
    EXPECT_EQ(value->rect.left, m_grid.GetNameWidth() + 5);
}

TEST_F(PropertyGridTest, BuddiesStandRightOfTheEditorChoicesFirst) {
    m_grid.GetRow(kName)->m_buddyFlags = PRB_MORE | PRB_CHOICES;
    // A wide name column leaves less room on the value side, yet the editor must keep at least
    // kMinimumWidth next to both buttons.
    m_grid.SetNameWidth(180);
    ClickValue(kName);
    CInPlaceCtrl* editor = m_grid.GetCurrentEditor();
    ASSERT_NE(editor, nullptr);
    CBuddyWnd* choices = editor->FindBuddy(RUNTIME_CLASS(CChoisesButton));
    CBuddyWnd* more = editor->FindBuddy(RUNTIME_CLASS(CMoreButton));
    ASSERT_NE(choices, nullptr);
    ASSERT_NE(more, nullptr);
    CRect editorRect, choicesRect, moreRect;
    editor->GetWindowRect(&editorRect);
    choices->GetWindowRect(&choicesRect);
    more->GetWindowRect(&moreRect);
    // From left to right: the editor, the more button, then the choices button, each touching the
    // next.
    EXPECT_GT(choicesRect.left, moreRect.left);
    EXPECT_EQ(moreRect.right, choicesRect.left);
    EXPECT_EQ(editorRect.right, moreRect.left);
    EXPECT_GE(editorRect.Width(), CInPlaceCtrl::kMinimumWidth);
    // Clearing leaves only the codes the keystroke causes.
    Host().codes.clear();
    m_session->Key(VK_SPACE, ui::kControl); // the choices button when there is one
    EXPECT_EQ(Host().codes.front(), PGN_CHOICES);
}

TEST_F(PropertyGridTest, ChoicesListCommitsThePickedEntry) {
    m_grid.GetRow(kName)->m_buddyFlags = PRB_CHOICES;
    // The host fills the list when asked: PGN_FILLCHOICES carries the list box in the
    // notification's param.
    Host().onNotify = [](NMHDR* header) {
        if (static_cast<int>(header->code) != PGN_FILLCHOICES)
            return;
        auto* list = static_cast<CListBox*>(reinterpret_cast<NMPROPERTYITEM*>(header)->param);
        list->AddString("Off");
        list->AddString("On");
    };
    ClickValue(kName);
    m_session->Key(VK_SPACE, ui::kControl);
    ASSERT_NE(m_grid.GetCurrentEditor()->GetChoicesList(), nullptr);
    // Down then Return picks "Off", the first string added. The list closes and the entry lands
    // both in the row and in the editor's text.
    m_session->Key(VK_DOWN);
    m_session->Key(VK_RETURN);
    EXPECT_EQ(m_grid.GetCurrentEditor()->GetChoicesList(), nullptr);
    EXPECT_EQ(m_grid.GetRow(kName)->m_valueText, "Off");
    EXPECT_EQ(m_session->Text(GetDlgCtrlID(Editor()->m_hWnd)), "Off");
}

TEST_F(PropertyGridTest, MoreButtonAndTextLimitAreAnnounced) {
    m_grid.GetRow(kName)->m_buddyFlags = PRB_MORE;
    // An answer of 1 to PGN_TEXTLIMIT, together with the handler writing 4 into the int at param,
    // limits the editor, so six typed letters leave "abcd".
    Host().answers[PGN_TEXTLIMIT] = 1;
    Host().onNotify = [](NMHDR* header) {
        if (static_cast<int>(header->code) == PGN_TEXTLIMIT)
            *static_cast<int*>(reinterpret_cast<NMPROPERTYITEM*>(header)->param) = 4;
    };
    ClickValue(kName);
    m_session->Type("abcdef");
    EXPECT_EQ(m_session->Text(GetDlgCtrlID(Editor()->m_hWnd)), "abcd");
    Host().codes.clear();
    // With only PRB_MORE set, Ctrl+Space goes to the more button and yields exactly one code.
    m_session->Key(VK_SPACE, ui::kControl);
    EXPECT_EQ(Host().codes, std::vector<int>{PGN_MORE});
}

TEST_F(PropertyGridTest, SpinRangeComesFromTheParentOrDefaults) {
    m_grid.GetRow(kName)->m_buddyFlags = PRB_SPIN;
    m_grid.GetRow(kName)->m_valueText = "1";
    // An answer of 1 to PGN_SPINRANGE, with the handler filling PROPERTYSPINRANGE, gives the spin
    // the range 0..2.
    Host().answers[PGN_SPINRANGE] = 1;
    Host().onNotify = [](NMHDR* header) {
        if (static_cast<int>(header->code) != PGN_SPINRANGE)
            return;
        auto* range = static_cast<PROPERTYSPINRANGE*>(reinterpret_cast<NMPROPERTYITEM*>(header)->param);
        range->min = 0;
        range->max = 2;
    };
    ClickValue(kName);
    CBuddyWnd* spin = m_grid.GetCurrentEditor()->FindBuddy(RUNTIME_CLASS(CSpinWnd));
    ASSERT_NE(spin, nullptr);
    int low = -1, high = -1;
    spin->SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 2);
    // Starting from 1, the first click at the spin's top steps to 2 and the second stops at the
    // maximum 2. Spinning also marks the editor modified.
    m_session->ClickAt(spin->m_hWnd, POINT{2, 1});
    m_session->ClickAt(spin->m_hWnd, POINT{2, 1});
    EXPECT_EQ(m_session->Text(GetDlgCtrlID(Editor()->m_hWnd)), "2");
    EXPECT_TRUE(Editor()->IsModified());
}

TEST_F(PropertyGridTest, AWheelDeltaOfMinus240ScrollsTwoLines) {
    // Twenty more rows without an editor class give the grid something to scroll.
    for (int i = 0; i < 20; ++i)
        m_grid.InsertItem(-1, "More", "x", nullptr, nullptr, 0);
    ClickValue(kName);
    // Windows reports 120 per wheel notch, so -240 is two notches down; one line per notch puts
    // row 2 at the top.
    m_session->Wheel(m_grid.m_hWnd, -240);
    EXPECT_EQ(m_grid.GetTopRow(), 2);
}

TEST_F(PropertyGridTest, AClickBelowTheRowsEndsEditing) {
    ClickValue(kName);
    // y = 6 * 18 = 108 lies below the four rows, which end at 72. A click there clears the current
    // row to -1 and closes the editor.
    m_session->ClickAt(m_grid.m_hWnd, POINT{m_grid.GetNameWidth() + 20, 6 * 18});
    EXPECT_EQ(m_grid.GetCurrentRow(), -1);
    EXPECT_EQ(m_grid.GetCurrentEditor(), nullptr);
}

} // namespace
} // namespace vsp::test
