#include "tests/exchange/manager_fixture.h"

#include "applet/ds/ds_tuning.h"
#include "platform/ui/dialog.h"
#include "tools/setup/setup.h"

#include <gtest/gtest.h>

#include <iterator>

namespace exchange_test {

namespace {

constexpr int kManagerTemplate = 1051;
constexpr int kMessageTemplate = 1112;

// Link markup ("~text|Htopic~") out of a message, as it reads on the screen.
std::string WithoutLinks(const std::string& text) {
    std::string plain;
    bool inLink = false;
    bool inTarget = false;
    for (char c : text) {
        if (c == '~') {
            inLink = !inLink;
            inTarget = false;
            continue;
        }
        if (inLink && c == '|')
            inTarget = true;
        if (!inTarget)
            plain += c;
    }
    return plain;
}

} // namespace

void ManagerTest::SetUp() {
    ExchangeTest::SetUp();
    std::string error;
    ASSERT_TRUE(vsp::setup::InstallTools(&error)) << error;
    // Probes are answered on loopback within milliseconds; the time-outs leave room for a
    // loaded machine (ten times fast: the longest probe ends after a second of real time).
    ScoutelTuning& tuning = ScoutelSettings().Values();
    tuning.refreshTimeout = 2000;
    tuning.refreshLastTimeout = 6000;
    tuning.refreshTimerGranularity = 100;
}

void ManagerTest::RunManager(CScoutelDlg& dialog, int templateId, int mode, ManagerAction action) {
    dialog.SetInitialAccessMode(mode);
    m_user.OnDialog("#" + std::to_string(templateId), [&](vsp::ui::UserSession& session) {
        if (action)
            action(dialog, session);
        // Closed as its Cancel closes it, wherever the focus was left.
        if (IsWindowVisible(session.Window()))
            ::SendMessageA(session.Window(), WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_NE(dialog.DoModal(), -1);
}

void ManagerTest::RunManager(int mode, ManagerAction action) {
    CScoutelDlg dialog;
    RunManager(dialog, kManagerTemplate, mode, std::move(action));
}

void ManagerTest::AnswerMessages() {
    if (m_answering)
        return;
    m_answering = true;
    ArmMessages();
}

void ManagerTest::ArmMessages() {
    m_user.OnDialog("#" + std::to_string(kMessageTemplate), [this](vsp::ui::UserSession& box) {
        m_messages.push_back(WithoutLinks(box.Text(1096)));
        box.Key(VK_RETURN);
        ArmMessages();
    });
}

bool ManagerTest::SawMessage(const std::string& part) const {
    for (const std::string& message : m_messages)
        if (message.find(part) != std::string::npos)
            return true;
    return false;
}

void ManagerTest::WriteAddressBook(const std::vector<DSListEntry>& entries) {
    CDSList lists;
    lists.AddressBook().assign(entries.begin(), entries.end());
    ASSERT_TRUE(lists.LoadSaveAddressBook(TRUE));
}

std::vector<std::string> ColumnTexts(CListCtrl& list, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < list.GetItemCount(); ++row)
        texts.push_back(list.GetItemText(row, column).Str());
    return texts;
}

} // namespace exchange_test
