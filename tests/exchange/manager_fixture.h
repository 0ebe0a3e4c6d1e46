#pragma once
// The device-server manager on a machine of its own: the tools installed (their description
// files), the exchange fixture's emulators and scripted user, and helpers that open the manager
// (or a dialog built on it) in a mode, act in it and close it.

#include "applet/ds/scoutel_dlg.h"
#include "tests/exchange/exchange_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace exchange_test {

// The texts of a list control's rows: column `column` of each row, in order.
std::vector<std::string> ColumnTexts(CListCtrl& list, int column);

class ManagerTest : public ExchangeTest {
protected:
    void SetUp() override;

    using ManagerAction = std::function<void(CScoutelDlg& manager, vsp::ui::UserSession& user)>;
    // Opens the dialog in the mode (its first refresh runs before the action), runs the action
    // when the dialog first waits for the person, then closes it with its Cancel.
    void RunManager(CScoutelDlg& dialog, int templateId, int mode, ManagerAction action);
    void RunManager(int mode, ManagerAction action);

    // Answers every message dialog (template 1112) with its default button from now on, and
    // keeps their texts (links left out).
    void AnswerMessages();
    const std::vector<std::string>& Messages() const { return m_messages; }
    bool SawMessage(const std::string& part) const;

    // Adds entries to the registry's address book (as an earlier session saved them).
    static void WriteAddressBook(const std::vector<DSListEntry>& entries);

private:
    void ArmMessages();

    std::vector<std::string> m_messages;
    bool m_answering = false;
};

} // namespace exchange_test
