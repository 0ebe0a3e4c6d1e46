// Window-procedure hooks and the common helpers: registry settings and branding, version
// titles, IPv4 and MAC texts, list routines, resize anchors, pictures and row dragging.

#include "applet/common/dialog_anchors.h"
#include "applet/common/dialog_helpers.h"
#include "applet/common/drag_list.h"
#include "applet/common/mac_text.h"
#include "applet/common/network_helpers.h"
#include "applet/common/picture.h"
#include "applet/common/product_settings.h"
#include "applet/common/subclass.h"
#include "tests/applet_controls/applet_fixture.h"

#include <filesystem>
#include <fstream>

namespace vsp::test {
namespace {

class HelpersTest : public AppletTest {};

// A hook that answers one message itself and records the ones it saw.
class CCountingHook : public CSubclassWnd {
public:
    explicit CCountingHook(LRESULT answer) : m_answer(answer) {}
    // Only WM_USER + 5 is answered here, with m_answer, and counted in seen; any other message
    // goes on down the chain through CSubclassWnd.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER + 5) {
            ++seen;
            return m_answer;
        }
        return CSubclassWnd::WindowProc(message, wParam, lParam);
    }
    int seen = 0;

private:
    LRESULT m_answer;
};

TEST_F(HelpersTest, HooksChainNewestFirstAndUnhookCleanly) {
    HWND window = CreateWindowExA(0, "STATIC", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    auto own = GetWindowLongA(window, GWL_WNDPROC);
    CCountingHook older(1);
    CCountingHook newer(2);
    older.Attach(window);
    newer.Attach(window);
    // The newest hook sees the message first and answers 2, so the older one never gets it.
    EXPECT_EQ(SendMessageA(window, WM_USER + 5, 0, 0), 2);
    EXPECT_EQ(newer.seen, 1);
    EXPECT_EQ(older.seen, 0);
    // Detaching the older hook while the newer one is still attached leaves the newer one
    // answering.
    older.Attach(nullptr);
    EXPECT_EQ(SendMessageA(window, WM_USER + 5, 0, 0), 2);
    char text[8];
    GetWindowTextA(window, text, sizeof(text)); // passes through to the window's own procedure
    EXPECT_STREQ(text, "x");
    // Once both hooks are detached, the window's own procedure is back in place.
    newer.Attach(nullptr);
    EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), own);

    older.Attach(window);
    newer.Attach(window);
    // Destroying the window detaches every hook on it: their handles are cleared, and no first
    // hook remains for that window.
    DestroyWindow(window);
    EXPECT_EQ(older.GetHwnd(), nullptr);
    EXPECT_EQ(newer.GetHwnd(), nullptr);
    EXPECT_EQ(CSubclassWnd::FirstHook(window), nullptr);
}

TEST_F(HelpersTest, ComponentsMaskAndBrandingComeFromTheRegistry) {
    LoadComponentsMask();
    // With no value stored, the mask reads 7, and creating the empty-named subkey does not change
    // that.
    EXPECT_EQ(GetComponentsMask(), 7);
    HKEY empty = OpenSoftwareKey("", TRUE);
    ASSERT_NE(empty, nullptr);
    RegCloseKey(empty);
    LoadComponentsMask();
    EXPECT_EQ(GetComponentsMask(), 7);
    HKEY key = OpenSoftwareKey(nullptr, FALSE);
    DWORD two = 2;
    // Writing NVLComponents under the software key changes the mask; the size passed for the short
    // name counts its terminating zero.
    RegSetValueExA(key, "NVLComponents", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
    RegSetValueExA(key, "CompanyShortName", 0, REG_SZ, reinterpret_cast<const BYTE*>("Acme"), 5);
    RegCloseKey(key);
    LoadComponentsMask();
    LoadBranding();
    EXPECT_EQ(GetComponentsMask(), 2);
    EXPECT_EQ(GetBranding().companyShortName, "Acme");
    // Only the short name was written, so the full name keeps its default.
    EXPECT_EQ(GetBranding().companyName, "Ombrel Corporation");

    Host().SetDlgItemText(kHostPlaceholder, "% applets, by %");
    // Each '%' in the item's text is replaced by the short name.
    ReplaceCompanyName(&Host(), kHostPlaceholder, TRUE);
    CString text;
    Host().GetDlgItemText(kHostPlaceholder, text);
    EXPECT_EQ(text, "Acme applets, by Acme");
}

TEST_F(HelpersTest, VersionTitleJoinsTheShortNameAndTheLibrarysVersion) {
    ui::AddString(ui::ApplicationInstance(), 401, "%s Connection Wizard");
    CString company = GetBranding().companyShortName;
    // Without version information, the title is just the string resource formatted with the short
    // name.
    EXPECT_EQ(MakeVersionTitle(401), company + " Connection Wizard");
    ui::SetVersionInfo("NVLPANEL.CPL", 0x040904B0, {{"ProductVersion", "2.1.4"}});
    // Once ProductVersion is set, " - V" and the version are appended.
    EXPECT_EQ(MakeVersionTitle(401), company + " Connection Wizard - V2.1.4");
}

TEST_F(HelpersTest, UnicastAndMacTexts) {
    EXPECT_FALSE(IsUnicastIp(0xC0A80100));
    EXPECT_FALSE(IsUnicastIp(0xC0A801FF));
    EXPECT_FALSE(IsUnicastIp(0xE0000001));
    EXPECT_TRUE(IsUnicastIp(0x0A000001));
    EXPECT_STREQ(IpToText(0xC0A80001), "192.168.0.1");
    WSADATA sockets{};
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &sockets), 0);
    EXPECT_EQ(QueryLocalIpHostOrder(), 0x7F000001u);
    WSACleanup();

    BYTE mac[6] = {9, 9, 9, 9, 9, 9};
    // Five parts are refused, and the failed parse leaves mac all zeros.
    EXPECT_FALSE(TextToMac("1.2.3.4.5", mac));
    EXPECT_EQ(MacToText(mac), "0.0.0.0.0.0");
    // 300 is stored as 300 - 256 = 44.
    EXPECT_TRUE(TextToMac("0.1.2.3.4.300", mac));
    EXPECT_EQ(mac[5], 44);
    BYTE other[6] = {0, 1, 2, 3, 5, 0};
    // {0,1,2,3,4,44} and {0,1,2,3,5,0} first differ at byte 4, where 4 < 5, so the result is -1.
    EXPECT_EQ(CompareMac(mac, other), -1);
    EXPECT_EQ(CompareMac(other, mac), 1);
    EXPECT_EQ(CompareMac(mac, mac), 0);
}

TEST_F(HelpersTest, DraggingRowFiveOntoRowTwoReordersAndNotifies) {
    CDragListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 300), &Host(), 960));
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    list.InsertColumn(1, "Data", LVCFMT_LEFT, 100);
    for (int row = 0; row < 8; ++row) {
        list.InsertItem(row, std::to_string(row).c_str());
        list.SetItemText(row, 1, ("d" + std::to_string(row)).c_str());
        // Item data of 100 + row lets the test follow each row after the move.
        list.SetItemData(row, static_cast<DWORD_PTR>(100 + row));
    }
    list.SetColumnCount(2);
    std::pair<int, int> moved{-1, -1};
    Host().onNotify = [&](NMHDR* header) {
        if (header->code == DLN_ROWMOVED) {
            auto* record = reinterpret_cast<NMDRAGLIST*>(header);
            moved = {record->newIndex, record->oldIndex};
        }
    };
    ui::UserSession session(Host().m_hWnd);
    CRect five;
    list.GetItemRect(5, &five, LVIR_BOUNDS);
    CRect two;
    list.GetItemRect(2, &two, LVIR_BOUNDS);
    session.MouseDown(list.m_hWnd, five.CenterPoint());
    // A 6-pixel move with the button down starts the drag before the drop.
    session.MouseMove(list.m_hWnd, CPoint(five.CenterPoint().x, five.CenterPoint().y - 6));
    EXPECT_TRUE(list.IsDragging());
    session.MouseMove(list.m_hWnd, two.CenterPoint());
    session.MouseUp(list.m_hWnd, two.CenterPoint());
    EXPECT_FALSE(list.IsDragging());
    std::vector<std::string> order;
    for (int row = 0; row < 8; ++row)
        order.push_back(list.GetItemText(row, 0).Str());
    // Row 5 lands at index 2 and rows 2 to 4 shift down by one; each row carries its second column
    // and item data with it.
    EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "5", "2", "3", "4", "6", "7"}));
    EXPECT_EQ(list.GetItemText(2, 1), "d5");
    EXPECT_EQ(list.GetItemData(2), 105u);
    // DLN_ROWMOVED reports (new 2, old 5), the moved row ends up selected, and data 104 from old
    // row 4 is now at index 5.
    EXPECT_EQ(moved, (std::pair<int, int>{2, 5}));
    EXPECT_EQ(GetSelectedListItem(&list), 2);
    EXPECT_EQ(FindListItemByData(&list, 104), 5);
}

TEST_F(HelpersTest, AnchorsKeepMarginsWhenTheDialogGrows) {
    CRect before;
    CWnd* placeholder = Host().GetDlgItem(kHostPlaceholder);
    CWnd* ok = Host().GetDlgItem(IDOK);
    CDialogAnchors anchors;
    // Stretch anchors grow the placeholder and move anchors shift OK; an id with no control is
    // refused.
    EXPECT_TRUE(anchors.Add(&Host(), kHostPlaceholder, ANCHOR_STRETCH_WIDTH | ANCHOR_STRETCH_HEIGHT));
    EXPECT_TRUE(anchors.Add(&Host(), IDOK, ANCHOR_MOVE_RIGHT | ANCHOR_MOVE_DOWN));
    EXPECT_FALSE(anchors.Add(&Host(), 12345, ANCHOR_MOVE_RIGHT));
    CRect client;
    Host().GetClientRect(&client);
    placeholder->GetWindowRect(&before);
    CRect okBefore;
    ok->GetWindowRect(&okBefore);
    // Growing the client area by 40 and 20 widens and heightens the placeholder by those amounts,
    // and moves OK by them without resizing it.
    anchors.Resize(client.Width() + 40, client.Height() + 20);
    CRect after;
    placeholder->GetWindowRect(&after);
    EXPECT_EQ(after.Width(), before.Width() + 40);
    EXPECT_EQ(after.Height(), before.Height() + 20);
    CRect okAfter;
    ok->GetWindowRect(&okAfter);
    EXPECT_EQ(okAfter.left, okBefore.left + 40);
    EXPECT_EQ(okAfter.top, okBefore.top + 20);
    EXPECT_EQ(okAfter.Width(), okBefore.Width());
}

TEST_F(HelpersTest, PicturesLoadWithTheirSizeAndBrokenFilesDoNot) {
    // StateFolder() / "C" backs the C: drive, so the files below appear under C:\pictures.
    std::filesystem::create_directories(StateFolder() / "C" / "pictures");
    // Only the signature, width and height are set in the 54-byte header; the rest stays zero.
    unsigned char bitmap[54] = {'B', 'M'};
    bitmap[18] = 120; // width 120
    bitmap[22] = 80;  // height 80
    std::ofstream(StateFolder() / "C" / "pictures" / "wizard.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bitmap), sizeof(bitmap));
    std::ofstream(StateFolder() / "C" / "pictures" / "broken.bmp") << "BM";
    HBITMAP picture = LoadPictureFile("C:\\pictures\\wizard.bmp");
    ASSERT_NE(picture, nullptr);
    BITMAP size{};
    GetObjectA(picture, sizeof(size), &size);
    EXPECT_EQ(size.bmWidth, 120);
    EXPECT_EQ(size.bmHeight, 80);
    DeleteObject(picture);
    // A file holding just the signature, and a file that does not exist, both give nullptr.
    EXPECT_EQ(LoadPictureFile("C:\\pictures\\broken.bmp"), nullptr);
    EXPECT_EQ(LoadPictureFile("C:\\pictures\\missing.bmp"), nullptr);
}

} // namespace
} // namespace vsp::test
