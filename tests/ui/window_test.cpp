// Windows: classes, the tree, destruction order, state, geometry, subclassing, focus, capture.

#include "tests/ui/ui_fixture.h"

#include <string>
#include <vector>

namespace vsp::test {
namespace {

// Every message that reaches a "Recorder" window, as "<window text>:<message>".
std::vector<std::string> g_log;

// Logs only destroy, final destroy, focus and capture messages, as text and message number: 2
// WM_DESTROY, 130 WM_NCDESTROY, 7 WM_SETFOCUS, 8 WM_KILLFOCUS, 533 WM_CAPTURECHANGED.
LRESULT RecorderProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY || message == WM_NCDESTROY || message == WM_SETFOCUS ||
        message == WM_KILLFOCUS || message == WM_CAPTURECHANGED) {
        char text[64] = {};
        // The text is read through DefWindowProcA rather than GetWindowTextA, so a replaced
        // procedure cannot change what is logged.
        DefWindowProcA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
        g_log.push_back(std::string(text) + ":" + std::to_string(message));
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        g_log.clear();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = RecorderProcedure;
        windowClass.lpszClassName = "Recorder";
        // Eight extra bytes make index 4 a valid long, covering bytes 4 to 7. Index 40 lies past
        // the end and fails with ERROR_INVALID_INDEX.
        windowClass.cbWndExtra = 8;
        RegisterClassA(&windowClass);
    }

    HWND Make(const char* text, HWND parent, int id = 0, DWORD style = WS_VISIBLE) {
        // The lowercase "recorder" finds the class registered as "Recorder" because class names
        // ignore case. WS_CHILD is added only when a parent is given, and the id travels in the
        // menu argument.
        return CreateWindowExA(0, "recorder", text, style | (parent != nullptr ? WS_CHILD : 0), 0,
                               0, 100, 50, parent,
                               reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                               nullptr);
    }
};

TEST_F(WindowTest, DestructionSendsDestroyDownwardsAndNcDestroyUpwards) {
    HWND top = Make("top", nullptr);
    HWND child = Make("child", top, 1);
    Make("grandchild", child, 2);
    // Clearing focus first keeps kill-focus messages out of the destruction log.
    SetFocus(nullptr);
    g_log.clear();
    ASSERT_TRUE(DestroyWindow(top));
    // WM_DESTROY (2) reaches the parent before its children. WM_NCDESTROY (130) reaches the
    // deepest child first and the top window last.
    std::vector<std::string> expected = {"top:2",         "child:2",       "grandchild:2",
                                         "grandchild:130", "child:130",     "top:130"};
    EXPECT_EQ(g_log, expected);
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, ClassNamesIgnoreCaseAndDuplicatesAreRefused) {
    WNDCLASSA duplicate{};
    duplicate.lpfnWndProc = DefWindowProcA;
    // The name differs from the registered "Recorder" only in case, so registering it is refused.
    duplicate.lpszClassName = "RECORDER";
    EXPECT_EQ(RegisterClassA(&duplicate), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, ChildrenKeepCreationOrderAndIds) {
    HWND top = Make("top", nullptr);
    HWND first = Make("a", top, 10);
    HWND second = Make("b", top, 20);
    EXPECT_EQ(GetWindow(top, GW_CHILD), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetDlgItem(top, 20), second);
    EXPECT_EQ(GetDlgCtrlID(second), 20);
    EXPECT_EQ(GetParent(second), top);
    // HWND_TOP moves the second child ahead of the first, so GW_CHILD then returns it.
    SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(top, GW_CHILD), second);
    DestroyWindow(top);
}

TEST_F(WindowTest, TextStyleAndExtraBytes) {
    HWND top = Make("caption", nullptr);
    EXPECT_EQ(Text(top), "caption");
    SetWindowTextA(top, "other");
    EXPECT_EQ(GetWindowTextLengthA(top), 5);
    // SetWindowLongA returns the previous value, which is 0 in fresh extra bytes.
    EXPECT_EQ(SetWindowLongA(top, 4, 77), 0);
    EXPECT_EQ(GetWindowLongA(top, 4), 77);
    EXPECT_EQ(GetWindowLongA(top, 40), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    DestroyWindow(top);
}

TEST_F(WindowTest, VisibilityFollowsTheParent) {
    // Created with no WS_VISIBLE. The child has WS_VISIBLE, yet it only becomes visible once its
    // parent is shown.
    HWND top = Make("top", nullptr, 0, 0);
    HWND child = Make("child", top, 1);
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(top, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
    EnableWindow(child, FALSE);
    EXPECT_FALSE(IsWindowEnabled(child));
    DestroyWindow(top);
}

TEST_F(WindowTest, ClientAreaLeavesOutTheFrame) {
    HWND top = CreateWindowExA(WS_EX_CLIENTEDGE, "Recorder", "t", WS_POPUP | WS_BORDER | WS_VSCROLL,
                               10, 20, 200, 100, nullptr, nullptr, nullptr, nullptr);
    RECT client{};
    GetClientRect(top, &client);
    // The test expects 3 pixels of frame on each side from the border and client edge, and 16
    // pixels for the vertical scroll bar: 200 - 6 - 16 = 178 wide, 100 - 6 = 94 high.
    EXPECT_EQ(client.right, 200 - 2 * 3 - 16);
    EXPECT_EQ(client.bottom, 100 - 2 * 3);
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    // The client origin is the window origin plus the 3-pixel frame: 10 + 3 and 20 + 3.
    EXPECT_EQ(origin.x, 13);
    EXPECT_EQ(origin.y, 23);
    DestroyWindow(top);
}

LRESULT Hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER)
        return 42;
    // The old procedure is kept in a window property. Every message but WM_USER goes on to it,
    // which is how the text is still read through the hook.
    auto previous = reinterpret_cast<WNDPROC>(GetPropA(window, "previous"));
    return CallWindowProcA(previous, window, message, wParam, lParam);
}

TEST_F(WindowTest, TheProcedureCanBeReplaced) {
    HWND top = Make("top", nullptr);
    auto previous = SetWindowLongA(top, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Hook));
    SetPropA(top, "previous", reinterpret_cast<HANDLE>(previous));
    EXPECT_EQ(SendMessageA(top, WM_USER, 0, 0), 42);
    EXPECT_EQ(Text(top), "top");
    // The property is removed and the old procedure restored before destruction. Without that, the
    // destroy messages would pass through Hook.
    RemovePropA(top, "previous");
    SetWindowLongA(top, GWL_WNDPROC, previous);
    DestroyWindow(top);
}

TEST_F(WindowTest, FocusMovesWithKillAndSetFocus) {
    HWND top = Make("top", nullptr);
    HWND a = Make("a", top, 1);
    HWND b = Make("b", top, 2);
    SetFocus(a);
    g_log.clear();
    SetFocus(b);
    EXPECT_EQ(GetFocus(), b);
    // Moving focus from a to b sends WM_KILLFOCUS (8) to a first, then WM_SETFOCUS (7) to b.
    std::vector<std::string> expected = {"a:8", "b:7"};
    EXPECT_EQ(g_log, expected);
    DestroyWindow(b);
    // Destroying the focused child passes focus to its parent.
    EXPECT_EQ(GetFocus(), top);
    DestroyWindow(top);
}

TEST_F(WindowTest, CaptureChangesAreAnnounced) {
    HWND top = Make("top", nullptr);
    HWND a = Make("a", top, 1);
    SetCapture(a);
    g_log.clear();
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    // Releasing capture tells the window that held it with WM_CAPTURECHANGED (533).
    EXPECT_EQ(g_log, std::vector<std::string>{"a:533"});
    DestroyWindow(top);
}

TEST_F(WindowTest, WindowFromPointFindsTheDeepestVisibleEnabledChild) {
    HWND top = CreateWindowExA(0, "Recorder", "top", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr,
                               nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, "Recorder", "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100,
                                 top, nullptr, nullptr, nullptr);
    // The child covers screen points 10 to 110, so (50, 50) is inside it and (200, 200) falls to
    // the top window.
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), child);
    EXPECT_EQ(WindowFromPoint(POINT{200, 200}), top);
    EnableWindow(child, FALSE);
    // A disabled child is skipped, so the point goes to its parent.
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), top);
    DestroyWindow(top);
}

TEST_F(WindowTest, DeferredMovesApplyAtTheEnd) {
    HWND top = Make("top", nullptr);
    HWND a = Make("a", top, 1);
    HDWP batch = BeginDeferWindowPos(1);
    // The move is only queued. The child keeps its old 100-pixel width until EndDeferWindowPos.
    batch = DeferWindowPos(batch, a, nullptr, 5, 6, 30, 40, SWP_NOZORDER);
    RECT before{};
    GetWindowRect(a, &before);
    EXPECT_NE(before.right - before.left, 30);
    EndDeferWindowPos(batch);
    RECT after{};
    // The client rectangle equals the new 30 by 40 size because a Recorder window created without
    // frame styles has no frame.
    GetClientRect(a, &after);
    EXPECT_EQ(after.right, 30);
    EXPECT_EQ(after.bottom, 40);
    DestroyWindow(top);
}

} // namespace
} // namespace vsp::test
