// Link text, the message dialog and error messages.

#include "applet/common/error_messages.h"
#include "applet/common/link_text.h"
#include "applet/common/message_dialog.h"
#include "platform/win32/registry.h"
#include "tests/applet_controls/applet_fixture.h"

#include <filesystem>
#include <set>
#include <fstream>

namespace vsp::test {
namespace {

class MessageDialogTest : public AppletTest {};

// One case: a message box type, the buttons it must show and hide, and the icon name it must use.
struct ButtonCase {
    UINT type;
    std::vector<int> shown;
    std::vector<int> hidden;
    const char* icon;
};

TEST_F(MessageDialogTest, TheTypeChoosesButtonsIconAndCheckBox) {
    // Types with no icon flag (MB_OK, MB_RETRYCANCEL and MB_ABORTRETRYIGNORE) show IDI_ASTERISK.
    const ButtonCase cases[] = {
        {MB_OK, {IDOK}, {IDCANCEL, IDYES, IDNO, IDRETRY}, "IDI_ASTERISK"},
        {MB_OKCANCEL | MB_ICONHAND, {IDOK, IDCANCEL}, {IDYES, IDNO}, "IDI_HAND"},
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, {IDOK, IDCANCEL}, "IDI_QUESTION"},
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION, {IDYES, IDNO, IDCANCEL}, {IDOK}, "IDI_EXCLAMATION"},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, {IDOK, IDYES}, "IDI_ASTERISK"},
        // The template has no Abort button: the set places the two buttons it has.
        {MB_ABORTRETRYIGNORE, {IDRETRY, IDIGNORE}, {IDOK, IDCANCEL}, "IDI_ASTERISK"},
    };
    for (const ButtonCase& test : cases) {
        SCOPED_TRACE(test.type);
        // Every button in shown is visible and every one in hidden is not; without the don't-show
        // flag, the check box stays hidden.
        m_user.OnDialog("#1112", [&](ui::UserSession& user) {
            for (int id : test.shown)
                EXPECT_TRUE(user.IsVisible(id)) << id;
            for (int id : test.hidden)
                EXPECT_FALSE(user.IsVisible(id)) << id;
            EXPECT_FALSE(user.IsVisible(IDC_MESSAGE_DONT_SHOW));
            auto icon = reinterpret_cast<HICON>(SendDlgItemMessageA(user.Window(), IDC_MESSAGE_ICON, STM_GETICON, 0, 0));
            EXPECT_EQ(ui::IconName(icon), test.icon);
            // Return picks the default button, which is the first shown one, so ShowMessage must
            // return shown.front().
            user.Key(VK_RETURN);
        });
        EXPECT_EQ(ShowMessage("text", test.type), test.shown.front());
    }
}

TEST_F(MessageDialogTest, DontShowAgainIsAddedWhenTicked) {
    m_user.OnDialog("#1112", [](ui::UserSession& user) {
        EXPECT_TRUE(user.IsVisible(IDC_MESSAGE_DONT_SHOW));
        user.Check(IDC_MESSAGE_DONT_SHOW, true);
        user.Click(IDOK);
    });
    // The type's 0x10000000 bit shows the check box; when the box is ticked, that bit comes back
    // ORed onto IDOK, giving 0x10000001.
    EXPECT_EQ(ShowMessage("Saved", 0x10000040), 0x10000001);
    m_user.OnDialog("#1112", [](ui::UserSession& user) { user.Click(IDNO); });
    // Without the flag the result is the plain button id, and Escape gives IDCANCEL.
    EXPECT_EQ(ShowMessage("Delete?", MB_YESNO), IDNO);
    m_user.OnDialog("#1112", [](ui::UserSession& user) { user.Key(VK_ESCAPE); });
    EXPECT_EQ(ShowMessage("Delete?", MB_YESNO), IDCANCEL);
}

TEST_F(MessageDialogTest, WithoutTheCheckBoxTheDialogEndsAtTheMarker) {
    RECT with{}, without{};
    m_user.OnDialog("#1112", [&](ui::UserSession& user) {
        GetWindowRect(user.Window(), &with);
        user.Click(IDOK);
    });
    // The first run has MSG_DONTSHOWAGAIN and so shows the check box; the second does not.
    ShowMessage("a", MSG_DONTSHOWAGAIN);
    m_user.OnDialog("#1112", [&](ui::UserSession& user) {
        GetWindowRect(user.Window(), &without);
        RECT marker{};
        GetWindowRect(GetDlgItem(user.Window(), IDC_MESSAGE_MARKER), &marker);
        // Without the check box, the dialog's bottom edge lies on the marker's top, so the dialog
        // is shorter.
        EXPECT_EQ(without.bottom, marker.top);
        user.Click(IDOK);
    });
    ShowMessage("a", MB_OK);
    EXPECT_LT(without.bottom - without.top, with.bottom - with.top);
}

TEST_F(MessageDialogTest, ACommandLinkEndsTheDialogWithTheTextsId) {
    m_user.OnDialog("#1112", [](ui::UserSession& user) {
        // The message text control is found as a CLinkStatic through its window handle.
        auto* link = dynamic_cast<CLinkStatic*>(CWnd::FromHandlePermanent(user.Item(IDC_MESSAGE_TEXT)));
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(link->GetLinks().size(), 1u);
        auto segment = std::find_if(link->GetSegments().begin(), link->GetSegments().end(),
                                    [](const CLinkStatic::Segment& s) { return s.link != nullptr; });
        // The text between the tildes keeps its trailing space. With no '|' part it is a command
        // link, and clicking it ends the dialog with the text control's id.
        EXPECT_EQ(segment->text, "here ");
        user.ClickAt(link->m_hWnd, segment->rect.CenterPoint());
    });
    EXPECT_EQ(ShowMessage("Click ~here ~to view which command has failed", MB_OK), IDC_MESSAGE_TEXT);
}

class LinkTextTest : public AppletTest {
protected:
    // Each call makes a new STATIC child with id 950 on the host and subclasses it; the previous
    // CLinkStatic object is released.
    CLinkStatic& Make(const char* text, DWORD style = 0, int width = 200) {
        m_link = std::make_unique<CLinkStatic>();
        HWND window = CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | style, 0, 0, width,
                                      60, Host().m_hWnd, reinterpret_cast<HMENU>(950), nullptr, nullptr);
        m_link->SubclassWindow(window);
        return *m_link;
    }
    void TearDown() override {
        // The link object goes before the base teardown destroys the remaining windows.
        m_link.reset();
        AppletTest::TearDown();
    }
    std::unique_ptr<CLinkStatic> m_link;
};

struct LinkCase {
    const char* text;
    int action;
    const char* target;
};

TEST_F(LinkTextTest, LinksAreParsedWithTheirActions) {
    // After '|', the first letter picks the action and the rest is the target: H for a help topic,
    // n for notify, W for WinHelp, S for shell, and Q for a command with a target. A link with no
    // '|' is a command with an empty target.
    const LinkCase cases[] = {
        {"See ~More info...|Hvsp_msg_no_start_chars.htm~ now", kLinkHelpTopic, "vsp_msg_no_start_chars.htm"},
        {"~B~", kLinkCommand, ""},
        {"~x|n5~", kLinkNotify, "5"},
        {"~x|W42~", kLinkWinHelp, "42"},
        {"~x|Scalc.exe~", kLinkShell, "calc.exe"},
        {"~x|Qwhat~", kLinkCommand, "what"},
    };
    for (const LinkCase& test : cases) {
        SCOPED_TRACE(test.text);
        CLinkStatic& link = Make(test.text);
        ASSERT_EQ(link.GetLinks().size(), 1u);
        EXPECT_EQ(link.GetLinks()[0]->action, test.action);
        EXPECT_EQ(link.GetLinks()[0]->target, test.target);
    }
}

TEST_F(LinkTextTest, SegmentsTileTheClientAreaAndAWrappedLinkSharesItsRecord) {
    // 25 characters of 6 pixels fit a line of 150.
    CLinkStatic& link = Make("Some words then ~a link that wraps|Htopic.htm~ end", 0, 150);
    // Summing segment areas checks that the segments cover the whole 150 by 60 client area; the
    // wrapped link gives two segments pointing at one Link record.
    int area = 0;
    std::set<CLinkStatic::Link*> linked;
    int linkSegments = 0;
    for (const CLinkStatic::Segment& segment : link.GetSegments()) {
        area += segment.rect.Width() * segment.rect.Height();
        if (segment.link != nullptr) {
            linked.insert(segment.link);
            ++linkSegments;
        }
    }
    EXPECT_EQ(area, 150 * 60);
    EXPECT_EQ(linked.size(), 1u);
    EXPECT_EQ(linkSegments, 2);
}

TEST_F(LinkTextTest, LinksAreDrawnUnderlinedInBlue) {
    CLinkStatic& link = Make("Read ~this|Htopic.htm~.");
    std::vector<ui::DrawOp> ops = ui::Repaint(link.m_hWnd);
    auto found = std::find_if(ops.begin(), ops.end(), [](const ui::DrawOp& op) { return op.text == "this"; });
    ASSERT_NE(found, ops.end());
    // Only the link text is underlined and blue; the plain "Read " segment is not underlined.
    EXPECT_TRUE(found->font.underline);
    EXPECT_EQ(found->textColor, RGB(0, 0, 255));
    auto plain = std::find_if(ops.begin(), ops.end(), [](const ui::DrawOp& op) { return op.text == "Read "; });
    ASSERT_NE(plain, ops.end());
    EXPECT_FALSE(plain->font.underline);
}

TEST_F(LinkTextTest, HelpTopicAndNotifyLinksRunUnderTheHandCursor) {
    // A help file and an App Paths Path value are set up so the help link has a file to open; the
    // size 10 counts the path's terminating zero.
    std::filesystem::create_directories(StateFolder() / "C" / "Ombrel");
    std::ofstream(StateFolder() / "C" / "Ombrel" / "ombrel_docs.chm") << "help";
    HKEY key = nullptr;
    RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Ombrel", &key);
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Ombrel"), 10);
    RegCloseKey(key);
    ui::UserSession session(Host().m_hWnd);

    CLinkStatic& help = Make("~Help|Htopic.htm~");
    session.ClickAt(help.m_hWnd, help.GetSegments()[0].rect.CenterPoint());
    // The help topic is shown as the help file's path, then "::/", then the target.
    EXPECT_EQ(m_user.Texts(ui::ShownText::Kind::Help),
              std::vector<std::string>{"C:\\Ombrel\\ombrel_docs.chm::/topic.htm"});
    HWND helpWindow = FindWindowA("HH Parent", nullptr);
    ASSERT_NE(helpWindow, nullptr);
    EXPECT_TRUE(IsZoomed(helpWindow));
    DestroyWindow(helpWindow); // it would cover the next links

    std::string notified;
    Host().onNotify = [&](NMHDR* header) {
        // A notify link sends NM_CLICK to the host with the target text in its record.
        if (header->code == NM_CLICK)
            notified = reinterpret_cast<NMLINKSTATIC*>(header)->target;
    };
    CLinkStatic& notify = Make("~Tell|Nsomething~");
    session.ClickAt(notify.m_hWnd, notify.GetSegments()[0].rect.CenterPoint());
    EXPECT_EQ(notified, "something");

    // Hovering over a link sets the cursor checked below.
    session.MouseMove(notify.m_hWnd, notify.GetSegments()[0].rect.CenterPoint());
    EXPECT_EQ(ui::IconName(GetCursor()), "IDC_UPARROW");
}

// One click: the link text, whether shell links are allowed, and the kind, caption and text of the
// one transcript entry the click must add.
struct ClickCase {
    const char* text;
    BOOL allowShell;
    // What the click leaves in the transcript.
    ui::ShownText::Kind kind;
    const char* caption;
    const char* recorded;
};

TEST_F(LinkTextTest, EachKindOfLinkRunsItsActionAndShellLinksOnlyWhenAllowed) {
    const ClickCase cases[] = {
        {"~Run|Snotepad.exe~", FALSE, ui::ShownText::Kind::Beep, "", ""},
        {"~Run|Snotepad.exe~", TRUE, ui::ShownText::Kind::Shell, "open", "notepad.exe"},
        {"~Context|W42~", FALSE, ui::ShownText::Kind::Help, "WinHelp", " 42"},
    };
    ui::UserSession session(Host().m_hWnd);
    for (const ClickCase& test : cases) {
        SCOPED_TRACE(test.text);
        CLinkStatic& link = Make(test.text);
        link.AllowShellLinks(test.allowShell);
        size_t before = m_user.Transcript().size();
        session.ClickAt(link.m_hWnd, link.GetSegments()[0].rect.CenterPoint());
        std::vector<ui::ShownText> shown = m_user.Transcript();
        // Each click adds exactly one transcript entry.
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().kind, test.kind);
        EXPECT_EQ(shown.back().caption, test.caption);
        EXPECT_EQ(shown.back().text, test.recorded);
    }
    // A command link tells the parent with the control's id and no code, and starts nothing.
    Host().commands.clear();
    CLinkStatic& command = Make("Click ~here~ to view which command has failed");
    auto segment = std::find_if(command.GetSegments().begin(), command.GetSegments().end(),
                                [](const CLinkStatic::Segment& s) { return s.link != nullptr; });
    ASSERT_NE(segment, command.GetSegments().end());
    size_t before = m_user.Transcript().size();
    session.ClickAt(command.m_hWnd, segment->rect.CenterPoint());
    EXPECT_EQ(Host().commands, (std::vector<std::pair<int, int>>{{950, 0}}));
    EXPECT_EQ(m_user.Transcript().size(), before);
    // A click on plain text runs nothing.
    session.ClickAt(command.m_hWnd, command.GetSegments()[0].rect.TopLeft());
    EXPECT_EQ(Host().commands.size(), 1u);
}

TEST_F(MessageDialogTest, ReportErrorShowsTheCodeAndTheSystemText) {
    // Error 2 is shown after the message as eight hex digits in brackets, followed by the system's
    // text for it, which brings its own line break.
    ReportError("Cannot open the port", 2);
    std::vector<ui::ShownText> shown = m_user.Transcript();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Cannot open the port (0x00000002)\nThe system cannot find the file specified.\r\n");
    EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONERROR);
    // A code the system has no text for gives an empty string.
    EXPECT_EQ(FormatSystemError(0xE0000001), "");
}

} // namespace
} // namespace vsp::test
