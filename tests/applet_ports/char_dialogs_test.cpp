// The character and destination dialogs driven by a scripted user: the character code's forms,
// the limits on characters and post-character counts, and the destination table's texts.

#include "applet/ports/char_dialogs.h"
#include "applet/ports/port_templates.h"
#include "platform/ui/user_session.h"
#include "tests/applet_ports/panel_fixture.h"

#include <gmock/gmock.h>

namespace panel_test {
namespace {

using ::testing::ElementsAre;
using vsp::ui::ShownText;
using vsp::ui::UserSession;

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
        BYTE character = 7;
        BOOL read = CSelectCharDlg::ParseCode(test.text, &character);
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

TEST_F(CharDialogsTest, AFourthStopCharacterIsRefusedAndACountPast16IsNotStored) {
    CPortConfig config;
    config.SetDefaults(FALSE);
    config.EndChars = {{'a', 1}, {'b', 2}};
    m_user->OnDialog("Start/Stop characters", [&](UserSession& chars) {
        m_user->OnDialog("Select character", [](UserSession& select) {
            select.Fill(IDC_SELECT_CODE, "0X43");
            select.Fill(IDC_SELECT_COUNT, "40");
            select.Click(IDOK); // refused: the count
            select.Fill(IDC_SELECT_COUNT, "16");
            select.Click(IDOK);
        });
        chars.Click(IDC_CHARS_ADD_STOP);
        chars.Click(IDC_CHARS_ADD_STOP); // a fourth: refused before the select dialog opens
        chars.Click(IDOK);
    });
    EditStartStopChars(nullptr, &config, FALSE);
    ASSERT_EQ(config.EndChars.size(), 3u);
    EXPECT_EQ(config.EndChars[2].Character, 'C');
    EXPECT_EQ(config.EndChars[2].PostCharCount, 16);
    EXPECT_THAT(m_user->Texts(ShownText::Kind::MessageBox),
                ElementsAre("The number of post-characters must be 0 to 16",
                            "You cannot define more that 3 different stop characters"));
}

TEST_F(CharDialogsTest, StartCharactersOnlyWithNoneAsksAndCancelChangesNothing) {
    CPortConfig config;
    config.SetDefaults(FALSE);
    config.StartChars = {0x02};
    m_user->OnDialog("Start/Stop characters", [](UserSession& chars) {
        chars.Check(IDC_CHARS_ONLY, true);
        chars.ClickRow(IDC_CHARS_START_LIST, 0);
        chars.Click(IDC_CHARS_DELETE_START);
        chars.Click(IDCANCEL);
    });
    EditStartStopChars(nullptr, &config, FALSE);
    EXPECT_EQ(config.StartChars, std::vector<BYTE>{0x02});
    EXPECT_EQ(config.StartOnAny, 1);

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
