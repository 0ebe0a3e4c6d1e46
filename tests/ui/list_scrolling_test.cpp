// The vertical scrolling the list box and the list view share: scroll-bar requests, the wheel and
// the navigation keys move the first row shown and the selection within the rows.

#include "tests/ui/ui_fixture.h"

#include <string>

namespace vsp::test {
namespace {

// Dialog item ids of the list box and the list view, and how many rows each control is filled
// with.
constexpr int kList = 10;
constexpr int kView = 11;
constexpr int kRows = 20;

// Returns TRUE only for WM_INITDIALOG, which lets the dialog set the first focus; no other message
// is handled.
INT_PTR Quiet(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

// One of the two list controls as the tests see it.
struct ListKind {
    const char* name;
    int id;
    // The message that asks this control for the index of its first row shown.
    UINT topIndexMessage;
};

// Each test runs its whole script for both kinds, and SCOPED_TRACE names the kind on any failure.
constexpr ListKind kKinds[] = {
    {"list box", kList, LB_GETTOPINDEX},
    {"list view", kView, LVM_GETTOPINDEX},
};

class ListScrollingTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A modeless dialog with a scrolling list box on the left and a single-selection,
        // report-style list view on the right. Quiet is its procedure.
        ui::DialogTemplate dialog{
            1,
            "Lists",
            WS_POPUP | WS_CAPTION | WS_VISIBLE,
            0,
            0,
            300,
            200,
            {
                {"LISTBOX", "", kList, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL, 5, 5, 80, 60},
                {"SysListView32", "", kView, WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL,
                 100, 5, 150, 80},
            }};
        m_dialog =
            CreateDialogIndirectParamA(ui::ApplicationInstance(), &dialog, nullptr, Quiet, 0);
        ASSERT_NE(m_dialog, nullptr);
        // The report view gets its one 100-pixel "Name" column before any row is inserted.
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<LPSTR>("Name");
        column.cx = 100;
        SendMessageA(Item(kView), LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
        // Both controls receive "row0" to "row19" in order, so a row index means the same row in
        // both.
        for (int row = 0; row < kRows; ++row) {
            std::string text = "row" + std::to_string(row);
            SendMessageA(Item(kList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            LVITEMA item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.pszText = text.data();
            SendMessageA(Item(kView), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        }
    }

    void TearDown() override {
        DestroyWindow(m_dialog);
        UiTest::TearDown();
    }

    HWND Item(int id) { return GetDlgItem(m_dialog, id); }

    int Top(const ListKind& kind) {
        return static_cast<int>(SendMessageA(Item(kind.id), kind.topIndexMessage, 0, 0));
    }

    // How many whole rows the control shows.
    int Page(const ListKind& kind) {
        HWND control = Item(kind.id);
        // The list view reports its page itself. For the list box, the client height is divided by
        // the row height and the integer division drops a part row: 98 pixels of 13-pixel rows
        // give 7.
        if (kind.id == kView)
            return static_cast<int>(SendMessageA(control, LVM_GETCOUNTPERPAGE, 0, 0));
        RECT client{};
        GetClientRect(control, &client);
        return static_cast<int>(client.bottom) /
               static_cast<int>(SendMessageA(control, LB_GETITEMHEIGHT, 0, 0));
    }

    // Both messages give -1 when no row is selected. LVM_GETNEXTITEM searches from -1 for the
    // first selected item, and LB_GETCURSEL returns LB_ERR.
    int Selected(const ListKind& kind) {
        HWND control = Item(kind.id);
        if (kind.id == kView)
            return static_cast<int>(SendMessageA(control, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                 MAKELPARAM(LVNI_SELECTED, 0)));
        return static_cast<int>(SendMessageA(control, LB_GETCURSEL, 0, 0));
    }

    HWND m_dialog = nullptr;
};

TEST_F(ListScrollingTest, ScrollRequestsMoveTheTopWithinTheRows) {
    for (const ListKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        HWND control = Item(kind.id);
        // The page must leave room for the steps: at least 2 rows, and fewer than 16 so the tops
        // expected below stay distinct and inside the 20 rows.
        const int page = Page(kind);
        ASSERT_GE(page, 2);
        ASSERT_LT(page, kRows - 4);
        // The largest top that still fills a page, e.g. 20 - 7 = 13 for a 7-row page.
        const int highest = kRows - page;
        struct Step {
            const char* what;
            UINT message;
            WPARAM wParam;
            int top;
        };
        // Each step starts from the top the step before left. The thumb past the end clamps to
        // highest, and page up from 2 clamps to 0. A wheel notch moves three rows: highest - 1
        // goes up to highest - 4, and 0 goes down to 3.
        const Step steps[] = {
            {"line down", WM_VSCROLL, SB_LINEDOWN, 1},
            {"page down", WM_VSCROLL, SB_PAGEDOWN, 1 + page},
            {"thumb past the end", WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100), highest},
            {"line down at the end", WM_VSCROLL, SB_LINEDOWN, highest},
            {"line up", WM_VSCROLL, SB_LINEUP, highest - 1},
            {"end of scrolling", WM_VSCROLL, SB_ENDSCROLL, highest - 1},
            {"wheel up a notch", WM_MOUSEWHEEL, MAKEWPARAM(0, 120), highest - 4},
            {"thumb tracked to 2", WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2), 2},
            {"page up past the start", WM_VSCROLL, SB_PAGEUP, 0},
            {"wheel down a notch", WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 3},
        };
        for (const Step& step : steps) {
            SendMessageA(control, step.message, step.wParam, 0);
            EXPECT_EQ(Top(kind), step.top) << step.what;
        }
        // None of the scroll requests may change the selection, which stays empty from setup.
        EXPECT_EQ(Selected(kind), -1) << "scrolling selects nothing";
    }
}

TEST_F(ListScrollingTest, NavigationKeysMoveTheSelectionAndKeepItInView) {
    for (const ListKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        HWND control = Item(kind.id);
        const int page = Page(kind);
        ASSERT_GE(page, 2);
        struct Step {
            const char* what;
            WPARAM key;
            int selected;
            int top;
        };
        // Page down from row 1 selects 1 + page and scrolls just enough to show it last, giving a
        // top of 1 + page - page + 1 = 2. Page up from the last row selects kRows - 1 - page and
        // scrolls that row to the top.
        const Step steps[] = {
            {"home", VK_HOME, 0, 0},
            {"up at the first row", VK_UP, 0, 0},
            {"down", VK_DOWN, 1, 0},
            {"page down", VK_NEXT, 1 + page, 2},
            {"end", VK_END, kRows - 1, kRows - page},
            {"down at the last row", VK_DOWN, kRows - 1, kRows - page},
            {"a key that does not navigate", VK_LEFT, kRows - 1, kRows - page},
            {"page up", VK_PRIOR, kRows - 1 - page, kRows - 1 - page},
            {"home again", VK_HOME, 0, 0},
        };
        for (const Step& step : steps) {
            // The keys are sent straight to the control with an lParam of 0, without focus or a
            // message loop.
            SendMessageA(control, WM_KEYDOWN, step.key, 0);
            EXPECT_EQ(Selected(kind), step.selected) << step.what;
            EXPECT_EQ(Top(kind), step.top) << step.what;
        }
    }
}

} // namespace
} // namespace vsp::test
