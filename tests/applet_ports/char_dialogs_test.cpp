// The character and destination dialogs driven by a scripted user: the character code's forms,
// the limits on characters and post-character counts, and the destination table's texts.

#include "applet/common/config_ex.h"
#include "applet/common/settings_grid.h"
#include "applet/ports/char_dialogs.h"
#include "applet/ports/port_templates.h"
#include "platform/ui/user_session.h"
#include "tests/applet_ports/panel_fixture.h"

#include <gmock/gmock.h>

#include <fstream>

namespace panel_test {
namespace {

using ::testing::ElementsAre;
using vsp::ui::ShownText;
using vsp::ui::UserSession;

// ParseCode accepts decimal or 0x/0X hex, with leading zeros and surrounding spaces, only for
// values that fit a byte: 255 and 0xff pass, 256 and 0x100 are refused, as are empty text, a bare
// 0x, a minus sign and trailing letters.
TEST(SelectCharCode, EveryFormOfACodeReadsAlikeAndOthersAreRefused) {
    struct Case {
        const char* text;
        int character; // -1: refused
    };
    const Case cases[] = {{"0x41", 0x41},   {"0X41", 0x41}, {"65", 65},    {"0x0041", 0x41},
                          {" 0x41 ", 0x41}, {"255", 255},   {"0xff", 255}, {"256", -1},
                          {"abc", -1},      {"0x", -1},     {"", -1},      {"-1", -1},
                          {"0x100", -1},    {"12a", -1}};
    for (const Case& test : cases) {
        // Seeded with 7 so an accepted parse must overwrite it.
        BYTE character = 7;
        BOOL read = CSelectCharDlg::ParseCode(test.text, &character);
        // Compared as a truth value, since a BOOL success may be any nonzero number.
        EXPECT_EQ(read != FALSE, test.character >= 0) << test.text;
        if (test.character >= 0) {
            EXPECT_EQ(character, test.character) << test.text;
        }
    }
}

TEST(DestinationText, IpAndMacEntriesAsTheTableShowsThem) {
    DestinationEntry entry = NewDestinationEntry();
    entry.Address = {1, 0xC0A80005, "0.1.2.3.4.5", 1001};
    EXPECT_EQ(CDestinationTableDlg::DestinationText(entry), "MAC 0.1.2.3.4.5:1001");
    entry.Address.MacIpMapping = 0;
    EXPECT_EQ(CDestinationTableDlg::DestinationText(entry), "IP 192.168.0.5:1001");
}

using CharDialogsTest = PanelTest;

// Only the spin stops at 16: a count typed past it is stored as typed.
TEST_F(CharDialogsTest, AFourthStopCharacterIsRefusedAndACountPast16IsStoredAsTyped) {
    CPortConfig config;
    config.SetDefaults(FALSE);
    // Two stop characters already, so the first Add fills the third slot through the select
    // dialog, with 0X43 giving 'C' and a count of 40, and the second Add hits the limit of three.
    config.EndChars = {{'a', 1}, {'b', 2}};
    m_user->OnDialog("Start/Stop characters", [&](UserSession& chars) {
        m_user->OnDialog("Select character", [](UserSession& select) {
            select.Fill(IDC_SELECT_CODE, "0X43");
            select.Fill(IDC_SELECT_COUNT, "40");
            select.Click(IDOK);
        });
        chars.Click(IDC_CHARS_ADD_STOP);
        chars.Click(IDC_CHARS_ADD_STOP); // a fourth: refused before the select dialog opens
        chars.Click(IDOK);
    });
    // Runs the dialog modally, answered by the handlers registered above.
    EditStartStopChars(nullptr, &config, FALSE);
    ASSERT_EQ(config.EndChars.size(), 3u);
    EXPECT_EQ(config.EndChars[2].Character, 'C');
    EXPECT_EQ(config.EndChars[2].PostCharCount, 40);
    EXPECT_THAT(m_user->Texts(ShownText::Kind::MessageBox),
                ElementsAre("You cannot define more that 3 different stop characters"));
}

// The "..." button of a character setting (method CHARDLG) of a description file in a settings
// grid: the select-character dialog opens on the value's character, and OK alone changes it.
TEST_F(CharDialogsTest, ACharacterSettingsButtonRunsTheSelectCharacterDialog) {
    // Written under the state folder's C/Program Files/Ombrel, which Load below reads as
    // C:\Program Files\Ombrel\chars.sdf; X=65 gives the setting the starting value 'A', shown as
    // 0x41.
    std::ofstream(StateFolder() / "C" / "Program Files" / "Ombrel" / "chars.sdf")
        << "T=GROUP;D=Packets;\r\n"
           "T=CHAR;I=SC;D=Stop character;X=65;C=EDIT/SPIN;M=CHARDLG;\r\n";
    struct Case {
        int button;
        int stored;
    };
    // OK stores the typed 0x5a, 'Z'; Cancel keeps the file's 'A'.
    for (const Case& test : {Case{IDOK, 'Z'}, Case{IDCANCEL, 'A'}}) {
        // Settings, host window and grid are built afresh for each case and destroyed at its end,
        // so the Cancel case starts from the file's value again.
        CConfigEx settings;
        CString error;
        ASSERT_TRUE(settings.Load("C:\\Program Files\\Ombrel\\chars.sdf", &error)) << error;
        CWnd host;
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), "Settings", WS_POPUP | WS_VISIBLE,
                                  CRect(0, 0, 400, 300), nullptr, 0));
        CConfigCtrl grid;
        ASSERT_TRUE(grid.CreateEx(WS_EX_CLIENTEDGE, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                  CRect(5, 5, 395, 295), &host, CPropertyCtrl::kHostId));
        CConfigCtrlExchange fill(TRUE, &grid);
        ASSERT_TRUE(fill.Exchange(&settings));
        std::string preset;
        m_user->OnDialog("Select character", [&](UserSession& select) {
            preset = select.Text(IDC_SELECT_CODE);
            select.Fill(IDC_SELECT_CODE, "0x5a");
            select.Click(test.button);
        });
        UserSession person(host.m_hWnd);
        // Row 1 (under the group's row): its value opens the editor with the "..." button.
        person.ClickAt(grid.m_hWnd, POINT{grid.GetNameWidth() + 20, CPropertyCtrl::kRowHeight + 9});
        // The "..." button is found among the grid's child windows by its visible text; an 8-byte
        // buffer holds "..." and its terminator, and the last match wins.
        HWND dots = nullptr;
        for (HWND child = GetWindow(grid.m_hWnd, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            char text[8] = {};
            GetWindowTextA(child, text, sizeof text);
            if (IsWindowVisible(child) && std::string(text) == "...")
                dots = child;
        }
        ASSERT_NE(dots, nullptr);
        person.Click(dots);
        // The dialog opened on the stored 65, written as 0x41, before anything was typed.
        EXPECT_EQ(preset, "0x41");
        EXPECT_EQ(settings.GetInt("SC", 0), test.stored);
        EXPECT_FALSE(settings.FindItem("SC")->IsModified()); // a method dialog does not mark it
        grid.DestroyWindow();
        host.DestroyWindow();
    }
}

TEST_F(CharDialogsTest, StartCharactersOnlyWithNoneAsksAndCancelChangesNothing) {
    CPortConfig config;
    config.SetDefaults(FALSE);
    config.StartChars = {0x02};
    // First run: checking the box and deleting the only start character, then Cancel, must leave
    // both the list and StartOnAny untouched.
    m_user->OnDialog("Start/Stop characters", [](UserSession& chars) {
        chars.Check(IDC_CHARS_ONLY, true);
        chars.ClickRow(IDC_CHARS_START_LIST, 0);
        chars.Click(IDC_CHARS_DELETE_START);
        chars.Click(IDCANCEL);
    });
    EditStartStopChars(nullptr, &config, FALSE);
    EXPECT_EQ(config.StartChars, std::vector<BYTE>{0x02});
    EXPECT_EQ(config.StartOnAny, 1);

    // Answered Yes, so OK can store the empty list; the checked box is then stored as StartOnAny
    // 0.
    m_user->AnswerMessageBox("You havent defined any start-characters", IDYES);
    m_user->OnDialog("Start/Stop characters", [](UserSession& chars) {
        chars.Check(IDC_CHARS_ONLY, true);
        chars.ClickRow(IDC_CHARS_START_LIST, 0);
        chars.Click(IDC_CHARS_DELETE_START);
        chars.Click(IDOK);
    });
    EditStartStopChars(nullptr, &config, FALSE);
    EXPECT_TRUE(config.StartChars.empty());
    EXPECT_EQ(config.StartOnAny, 0);
}

TEST_F(CharDialogsTest, ATableWithoutPrefixCannotBeConfirmedAndCancelKeepsIt) {
    DestinationTable table;
    // A new table has an empty SwitchPrefix, so OK is refused with the one message box below, and
    // Cancel then leaves the table as it was.
    m_user->OnDialog("Edit destination table", [](UserSession& dialog) {
        dialog.Click(IDOK); // no prefix: refused
        dialog.Click(IDCANCEL);
    });
    EditDestinationTable(nullptr, &table, FALSE);
    EXPECT_TRUE(table.SwitchPrefix.IsEmpty());
    EXPECT_THAT(
        m_user->Texts(ShownText::Kind::MessageBox),
        ElementsAre(
            "Switch string cannot be NULL. Please, define a string that contains at least one "
            "character"));
}

} // namespace
} // namespace panel_test
