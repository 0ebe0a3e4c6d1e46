// The scripted user's answers and transcript, and the window dump.

#include "platform/ui/window_description.h"
#include "platform/ui/window_dump.h"
#include "tests/ui/ui_fixture.h"

#include <filesystem>
#include <fstream>

namespace vsp::test {
namespace {

class ScriptedUserTest : public UiTest {};

TEST_F(ScriptedUserTest, MessageBoxesGetTheScriptedOrTheDefaultButton) {
    // The scripted "Delete" answer is matched against the message text, and the first box, whose
    // default would be Yes, gets No.
    m_user.AnswerMessageBox("Delete", IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Delete COM5?", "Ports", MB_YESNO | MB_ICONQUESTION), IDNO);
    // MB_DEFBUTTON2 makes No the default of a yes/no box. IDNO is therefore expected here whether
    // or not the scripted answer is reused.
    EXPECT_EQ(MessageBoxA(nullptr, "Delete COM6?", "Ports", MB_YESNO | MB_DEFBUTTON2), IDNO);
    // With nothing scripted for it, a box with only OK returns IDOK.
    EXPECT_EQ(MessageBoxA(nullptr, "Saved", "Ports", MB_OK), IDOK);
    // Each box shown is recorded in order, with its caption, text, type flags and the answer it
    // got.
    std::vector<ui::ShownText> shown = m_user.Transcript();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, "Ports");
    EXPECT_EQ(shown[0].text, "Delete COM5?");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(shown[1].answer, IDNO);
}

TEST_F(ScriptedUserTest, FileDialogsGetTheScriptedPathOrCancel) {
    // Only the first argument, "Open", differs from the later call that answers with an empty
    // string.
    m_user.AnswerFileDialog("Open", std::string("C:\\settings\\port.vsp"));
    char path[260] = {};
    char title[64] = {};
    OPENFILENAMEA request{};
    request.lpstrFile = path;
    request.nMaxFile = sizeof(path);
    request.lpstrFileTitle = title;
    request.nMaxFileTitle = sizeof(title);
    EXPECT_TRUE(GetOpenFileNameA(&request));
    // Both the full path and the bare file name are written back into the request's buffers.
    EXPECT_STREQ(path, "C:\\settings\\port.vsp");
    EXPECT_STREQ(title, "port.vsp");
    // nFileExtension is the index of "vsp" in the path: "C:\" takes 0 to 2, "settings" 3 to 10,
    // "\" 11, "port" 12 to 15 and "." 16, so the extension starts at 17.
    EXPECT_EQ(request.nFileExtension, 17);
    // The save dialog gets no path here and reports cancel through a false return.
    EXPECT_FALSE(GetSaveFileNameA(&request));
    // A path of 300 characters cannot fit the 260-byte buffer. The open dialog therefore fails and
    // CommDlgExtendedError reports FNERR_BUFFERTOOSMALL rather than a cancel.
    m_user.AnswerFileDialog("", std::string(300, 'x'));
    EXPECT_FALSE(GetOpenFileNameA(&request));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
}

TEST_F(ScriptedUserTest, HelpOpensOnlyExistingFilesAndShellStartsNothing) {
    // The help file does not exist, so no window is opened, yet the request is still recorded as a
    // help text.
    EXPECT_EQ(HtmlHelpA(nullptr, "C:\\missing\\docs.chm::/topic.htm", HH_DISPLAY_TOPIC, 0), nullptr);
    // A drive path such as C:\help is looked up under the machine's state folder, in a folder
    // named after the drive letter. Creating the file there makes the second request open a
    // window.
    std::filesystem::create_directories(StateFolder() / "C" / "help");
    std::ofstream(StateFolder() / "C" / "help" / "docs.chm") << "help";
    HWND help = HtmlHelpA(nullptr, "C:\\help\\docs.chm::/topic.htm", HH_DISPLAY_TOPIC, 0);
    EXPECT_NE(help, nullptr);
    // ShellExecuteA is only recorded, as the file and its parameters joined by a blank.
    ShellExecuteA(nullptr, "open", "notepad.exe", "x.txt", nullptr, SW_SHOWNORMAL);
    std::vector<std::string> topics = m_user.Texts(ui::ShownText::Kind::Help);
    // Two topics are recorded: the request for the missing file and the one that opened.
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[1], "C:\\help\\docs.chm::/topic.htm");
    EXPECT_EQ(m_user.Texts(ui::ShownText::Kind::Shell), std::vector<std::string>{"notepad.exe x.txt"});
    DestroyWindow(help);
}

TEST_F(ScriptedUserTest, DumpShowsTheTreeWithStates) {
    ui::DialogTemplate dialog{
        5, "Dump", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 60,
        {
            {"BUTTON", "Check", 1, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 5, 5, 50, 10},
            {"COMBOBOX", "", 2, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 5, 20, 50, 40},
            {"BUTTON", "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_DISABLED, 5, 40, 40, 14},
        }};
    // #32770 is the dialog class name, which the dump is expected to show on the dialog's line.
    HWND window = CreateDialogIndirectParamA(ui::ApplicationInstance(), &dialog, nullptr, nullptr, 0);
    ASSERT_NE(window, nullptr);
    CheckDlgButton(window, 1, BST_CHECKED);
    SendDlgItemMessageA(window, 2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
    SendDlgItemMessageA(window, 2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b"));
    // Selecting index 1 makes "b" current. The dump marks the current item with "*".
    SendDlgItemMessageA(window, 2, CB_SETCURSEL, 1, 0);
    std::string dump = ui::DumpWindowTree(window);
    EXPECT_NE(dump.find("#32770 \"Dump\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("  Button #1 \"Check\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("items: \"a\", *\"b\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"OK\""), std::string::npos);
    // The OK button's disabled style and default push style both appear as state words.
    EXPECT_NE(dump.find("disabled default"), std::string::npos) << dump;
    DestroyWindow(window);
}

TEST_F(ScriptedUserTest, AWindowOfAnUnknownClassShowsWhatItsDescriberTells) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = ui::ApplicationInstance();
    windowClass.lpszClassName = "TestGauge";
    RegisterClassA(&windowClass);
    HWND frame = CreateWindowExA(0, "TestGauge", "Frame", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, ui::ApplicationInstance(), nullptr);
    ASSERT_NE(frame, nullptr);
    HWND gauge = CreateWindowExA(0, "TestGauge", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, frame,
                                 reinterpret_cast<HMENU>(7), ui::ApplicationInstance(), nullptr);
    ASSERT_NE(gauge, nullptr);
    int level = 3;
    // The describer is called on each dump and captures level by reference. Changing level to 4
    // changes the next dump without setting the describer again.
    ui::SetWindowDescriber(gauge, [&level](ui::WindowDescription& description) {
        description.words = {"level", std::to_string(level)};
        description.items = {"mark \"low\"", "mark \"high\""};
    });
    // The frame has no describer: its line ends with its state.
    EXPECT_EQ(ui::DumpWindowTree(frame), "TestGauge \"Frame\" [0,0,200,100] visible focus\n"
                                         "  TestGauge #7 [0,0,50,20] visible level 3\n"
                                         "    mark \"low\"\n"
                                         "    mark \"high\"\n");
    level = 4;
    EXPECT_NE(ui::DumpWindowTree(frame).find("visible level 4\n"), std::string::npos);
    // Passing nullptr removes the describer, so the gauge's line no longer carries its words.
    ui::SetWindowDescriber(gauge, nullptr);
    EXPECT_EQ(ui::DumpWindowTree(frame).find("level"), std::string::npos);
    DestroyWindow(frame);
}

TEST_F(ScriptedUserTest, PasswordEditsAreMaskedInTheTranscriptAndTheDump) {
    constexpr int kUser = 101;
    constexpr int kPassword = 102;
    constexpr int kLeftText = 103; // BS_LEFTTEXT is the same bit as ES_PASSWORD
    ui::DialogTemplate login{
        7,
        "Login",
        WS_POPUP | WS_CAPTION,
        0,
        0,
        120,
        70,
        {
            {"EDIT", "admin", kUser, WS_VISIBLE | WS_TABSTOP, 5, 5, 60, 12},
            {"EDIT", "hunter2", kPassword, WS_VISIBLE | WS_TABSTOP | ES_PASSWORD, 5, 20, 60, 12},
            {"BUTTON", "Remember", kLeftText,
             WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_LEFTTEXT, 5, 35, 60, 10},
            {"BUTTON", "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 5, 50, 40, 14},
        }};
    std::string dump;
    // The handler runs while the "Login" dialog is shown. It fills the password, reads it back,
    // dumps and clicks OK. The click ends the modal loop, so it must come last.
    m_user.OnDialog("Login", [&](ui::UserSession& user) {
        user.Fill(kPassword, "s3cret!");
        EXPECT_EQ(user.Text(kPassword), "s3cret!"); // the program itself reads what was typed
        dump = user.Dump();
        user.Click(IDOK);
    });
    // OK ends the dialog with IDOK. For WM_INITDIALOG it returns TRUE and for any other message
    // FALSE, leaving them to the dialog manager.
    DLGPROC procedure = [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return message == WM_INITDIALOG;
    };
    EXPECT_EQ(DialogBoxIndirectParamA(ui::ApplicationInstance(), &login, nullptr, procedure, 0),
              IDOK);
    // The transcript joins the caption and each control's text with newlines, as shown when the
    // dialog opened. The password edit is masked there, and the checkbox with the same style bit
    // is not.
    EXPECT_EQ(m_user.Texts(ui::ShownText::Kind::Dialog),
              std::vector<std::string>{"Login\nadmin\n*******\nRemember\nOK"});
    EXPECT_NE(dump.find("Edit #102 \"*******\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("Edit #101 \"admin\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("Button #103 \"Remember\""), std::string::npos) << dump;
    // The filled password never reaches the dump, though user.Text returned it unmasked.
    EXPECT_EQ(dump.find("s3cret"), std::string::npos) << dump;
}

} // namespace
} // namespace vsp::test
