// Drawing is recorded: texts with font and colour, fills, memory bitmaps copied to windows;
// fixed font metrics.

#include "tests/ui/ui_fixture.h"

namespace vsp::test {
namespace {

// Paints a button-face fill and a centred "Baud" straight onto the window's DC. It then draws
// "9600" into a memory bitmap and copies that row 20 pixels lower. Every other message goes to the
// default procedure.
LRESULT PainterProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return DefWindowProcA(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT row{0, 0, 100, 18};
    FillRect(dc, &row, GetSysColorBrush(COLOR_BTNFACE));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, RGB(0, 0, 128));
    SetBkMode(dc, TRANSPARENT);
    // With 6-pixel characters 13 pixels high, centring four characters in the 100 x 18 row puts
    // the text origin at (38, 2), as the test checks.
    DrawTextA(dc, "Baud", -1, &row, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    // A row drawn in memory and copied, as flicker-free painting does.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 100, 18);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    SelectObject(memory, GetStockObject(DEFAULT_GUI_FONT));
    TextOutA(memory, 2, 2, "9600", 4);
    BitBlt(dc, 0, 20, 100, 18, memory, 0, 0, SRCCOPY);
    // The old bitmap goes back into the memory DC before the new bitmap is deleted, because a
    // bitmap still selected into a DC is not to be deleted.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(window, &paint);
    return 0;
}

class DrawingTest : public UiTest {};

TEST_F(DrawingTest, PaintingIsRecordedWithFontsColoursAndBitmaps) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = PainterProcedure;
    windowClass.lpszClassName = "Painter";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "Painter", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 40, nullptr,
                                  nullptr, nullptr, nullptr);
    // Three operations come back: the fill, the text and the copied bitmap. "9600" is not a fourth
    // operation; it lives inside the bitmap's content.
    std::vector<ui::DrawOp> ops = ui::Repaint(window);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, ui::DrawKind::Fill);
    EXPECT_EQ(ops[0].fill, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(ops[1].kind, ui::DrawKind::Text);
    EXPECT_EQ(ops[1].text, "Baud");
    EXPECT_EQ(ops[1].textColor, RGB(0, 0, 128));
    EXPECT_EQ(ops[1].font.face, "MS Shell Dlg");
    EXPECT_EQ(ops[1].font.height, 13);
    EXPECT_EQ(ops[1].origin.x, 38); // (100 - 4 * 6) / 2
    EXPECT_EQ(ops[1].origin.y, 2);  // (18 - 13) / 2
    EXPECT_EQ(ops[2].kind, ui::DrawKind::Bitmap);
    // Flatten lifts the bitmap's inner operations into the list with window positions. "9600" at y
    // 2 in memory plus the copy's y 20 gives 22.
    std::vector<ui::DrawOp> flat = ui::Flatten(ops);
    // TextsOf reaches into the bitmap's content, so it finds the memory text as well as the direct
    // one.
    EXPECT_EQ(ui::TextsOf(ops), (std::vector<std::string>{"Baud", "9600"}));
    EXPECT_EQ(flat.back().origin.y, 22);
    // Painting again starts the canvas afresh.
    EXPECT_EQ(ui::Repaint(window).size(), 3u);
    DestroyWindow(window);
    // Relies on the procedure having deleted its bitmap and memory DC after every paint.
    EXPECT_EQ(ui::GdiObjectCount(), 0);
}

TEST_F(DrawingTest, FontMetricsAreFixed) {
    HDC dc = GetDC(nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32A(dc, "abcd", 4, &size);
    EXPECT_EQ(size.cx, 24);
    EXPECT_EQ(size.cy, 13);
    // Adds one extra pixel after each character: 4 x (6 + 1) = 28.
    SetTextCharacterExtra(dc, 1);
    GetTextExtentPoint32A(dc, "abcd", 4, &size);
    EXPECT_EQ(size.cx, 28);
    SelectObject(dc, GetStockObject(OEM_FIXED_FONT));
    INT width = 0;
    GetCharWidthA(dc, 'W', 'W', &width);
    EXPECT_EQ(width, 8);
    ReleaseDC(nullptr, dc);
}

TEST_F(DrawingTest, StaticControlsDrawTheirTextWithTheirAlignment) {
    HWND label = CreateWindowExA(0, "STATIC", "Hello world", WS_POPUP | WS_VISIBLE | SS_CENTER, 0, 0,
                                 40, 40, nullptr, nullptr, nullptr, nullptr);
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    std::vector<std::string> texts = ui::TextsOf(ui::Repaint(label));
    // Forty pixels hold six characters: the words wrap.
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello", "world"}));
    DestroyWindow(label);
}

} // namespace
} // namespace vsp::test
