// Image lists, single pixels, window placement, thread timers with a procedure, and group
// boxes that let the mouse through to the controls they frame.

#include "platform/ui/image_list.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/resources.h"
#include "platform/ui/user_session.h"
#include "tests/ui/ui_fixture.h"

namespace vsp::test {
namespace {

class ImageListTest : public UiTest {};

// Compares two rectangles through EqualRect and gives a bool for the expectations.
bool Same(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

// Finds its image list in the window's user data, which the test sets after creating the window.
// It draws list image 1 at (5, 3) and image 4 at (30, 3).
LRESULT ImagePainter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return DefWindowProcA(window, message, wParam, lParam);
    auto list = reinterpret_cast<HIMAGELIST>(GetWindowLongPtrA(window, GWLP_USERDATA));
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    ImageList_Draw(list, 1, dc, 5, 3, ILD_TRANSPARENT);
    ImageList_Draw(list, 4, dc, 30, 3, ILD_BLEND25);
    EndPaint(window, &paint);
    return 0;
}

TEST_F(ImageListTest, ImagesAreCutFromBitmapsAndDrawnWithWhatTheyHold) {
    // The 32 x 16 strip cuts into two 16 x 16 images and the 48 x 16 "icons" resource into three.
    // That is why Add returns index 3 and the count is 5.
    HBITMAP strip = CreateCompatibleBitmap(nullptr, 32, 16);
    ui::AddBitmap(ui::ApplicationInstance(), 901, "icons", 48, 16);
    HBITMAP named = LoadBitmapA(ui::ApplicationInstance(), MAKEINTRESOURCEA(901));
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, strip);
    // x 20 lies in the strip's second image (x 16 to 31), at (4, 4) inside it. That image is list
    // index 3 + 1 = 4.
    SetPixelV(memory, 20, 4, RGB(255, 0, 255));
    SelectObject(memory, previous);
    DeleteDC(memory);

    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 4);
    EXPECT_EQ(ImageList_AddMasked(list, named, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 5);
    // An image is named by its source resource and its index within it.
    EXPECT_EQ(ui::ImageName(list, 1), "icons#1");

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ImagePainter;
    windowClass.lpszClassName = "ImagePainter";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "ImagePainter", "", WS_POPUP | WS_VISIBLE, 0, 0, 60, 24,
                                  nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(list));
    std::vector<ui::DrawOp> ops = ui::Repaint(window);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].image, "icons#1");
    // A 16 x 16 image drawn at (5, 3) covers {5, 3, 21, 19}.
    EXPECT_TRUE(Same(ops[0].rect, RECT{5, 3, 21, 19}));
    EXPECT_EQ(ops[0].flags, ILD_TRANSPARENT);
    // The second image of the strip holds the pixel, moved to where the image was drawn.
    EXPECT_EQ(ops[1].flags, ILD_BLEND25);
    ASSERT_EQ(ops[1].content.size(), 1u);
    // Drawn at (30, 3), the pixel at (4, 4) of the image lands at (34, 7), one pixel wide and
    // high.
    EXPECT_TRUE(Same(ops[1].content[0].rect, RECT{34, 7, 35, 8}));
    EXPECT_EQ(ops[1].content[0].fill, RGB(255, 0, 255));
    // Index 5 is one past the last of the five images, so drawing it fails.
    EXPECT_FALSE(ImageList_Draw(list, 5, GetDC(window), 0, 0, ILD_NORMAL));

    DestroyWindow(window);
    ImageList_Destroy(list);
    DeleteObject(strip);
    DeleteObject(named);
}

TEST_F(ImageListTest, APlacementRestoresTheRectangleAndIsAlwaysAStateToShow) {
    HWND window = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 10, 10, 100, 50, nullptr,
                                  nullptr, nullptr, nullptr);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = RECT{40, 50, 240, 150};
    ASSERT_TRUE(SetWindowPlacement(window, &placement));
    // Hiding the window after the placement is set must not change the show command read back.
    ShowWindow(window, SW_HIDE);
    WINDOWPLACEMENT read{};
    ASSERT_TRUE(GetWindowPlacement(window, &read));
    EXPECT_EQ(read.length, sizeof read);
    EXPECT_EQ(read.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_TRUE(Same(read.rcNormalPosition, RECT{40, 50, 240, 150}));
    // Any length other than the structure's size makes SetWindowPlacement fail.
    placement.length = 12;
    EXPECT_FALSE(SetWindowPlacement(window, &placement));
    DestroyWindow(window);
}

int g_ticks = 0;

void CountTick(HWND, UINT, UINT_PTR, DWORD) {
    ++g_ticks;
}

TEST_F(ImageListTest, AThreadTimerRunsItsProcedure) {
    g_ticks = 0;
    // With no window, SetTimer makes its own id. Dispatching the WM_TIMER it queues calls
    // CountTick.
    UINT_PTR timer = SetTimer(nullptr, 0, 10, CountTick);
    ASSERT_NE(timer, 0u);
    MSG message{};
    while (g_ticks == 0 && GetMessageA(&message, nullptr, 0, 0))
        DispatchMessageA(&message);
    KillTimer(nullptr, timer);
    // The loop stops at the first tick and the timer is killed before another is dispatched, so
    // exactly one tick is counted.
    EXPECT_EQ(g_ticks, 1);
}

TEST_F(ImageListTest, AGroupBoxLetsTheMouseThroughToTheControlsItFrames) {
    HWND dialog = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    HWND group = CreateWindowExA(0, "Button", "Outputs", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 5, 5,
                                 150, 80, dialog, reinterpret_cast<HMENU>(10), nullptr, nullptr);
    HWND check = CreateWindowExA(0, "Button", "HI", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 20, 30,
                                 60, 20, dialog, reinterpret_cast<HMENU>(11), nullptr, nullptr);
    ui::UserSession(dialog).Click(11);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The point lies inside both the group box and the check box. The group box answers
    // HTTRANSPARENT, so hit testing goes on to the check box beneath; that is how the click above
    // reached it.
    EXPECT_EQ(SendMessageA(group, WM_NCHITTEST, 0, MAKELPARAM(30, 40)), HTTRANSPARENT);
    DestroyWindow(dialog);
}

} // namespace
} // namespace vsp::test
