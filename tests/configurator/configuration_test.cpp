// A converter's configuration read into the form (with the password dialogue when it has a
// password), edited and written back, and its IP address changed.

#include "configurator/add_edit_form.h"
#include "configurator/change_ip_form.h"
#include "configurator/login_form.h"
#include "platform/ui/messages.h"
#include "tests/configurator/configurator_fixture.h"

#include <gtest/gtest.h>

namespace configurator_test {
namespace {

// A converter configured otherwise than the program's defaults.
class ConfigurationTest : public ConfiguratorTest {
protected:
    std::vector<dsemu::Config> Converters() override {
        dsemu::Config config = ConverterConfig();
        config.settings = {{"ON", "Antigo"},      {"DN", "CONV01"},      {"PN", "1001"},
                           {"GI", "127.0.0.254"}, {"NM", "255.255.0.0"}, {"DH", "1"},
                           {"BR", "6"},           {"PT", "OLA"},         {"CM", "1"},
                           {"ML", "128"}};
        return {config};
    }

    // The row is found by the converter's MAC, not by index. Dialogue rules must already be
    // registered on m_user when this runs, because the configure button opens the modal dialogues
    // those rules answer.
    void ConfigureRow() {
        Session().ClickRow(m_main->lvEquips->Id(), RowOf(Converter()));
        Session().Click(m_main->xbtnConfigurar->Id());
    }
    // The emulator's count of reboots so far. Read it before writing, so a later wait can look for
    // exactly one more.
    unsigned Reboots() { return Converter().Snapshot().reboots; }
    // Polls the emulator for at least `count` reboots and gives up after 5 seconds. The first test
    // expects a written configuration to cost one reboot.
    bool WaitReboots(unsigned count) {
        return Converter().WaitUntil([&] { return Converter().Snapshot().reboots >= count; }, 5s);
    }
};

TEST_F(ConfigurationTest, TheFormShowsTheConfigurationAndOkWritesTheChoicesAndTheDefaults) {
    ASSERT_NE(StartMain(), nullptr);
    std::string grid;
    // The handler runs while the edit form is open. It first checks the values read from the
    // converter, then edits them. BR "6" reads back as "6 - 57600 bps", and the firmware string
    // shows as "V03.51". OK then writes the form back.
    m_user.OnDialog("Editando Configuração...", [&](vsp::ui::UserSession& session) {
        TfrmAddEdt* form = frmAddEdt;
        grid = session.Dump();
        EXPECT_EQ(form->Row("AowerName"), "Antigo");
        EXPECT_EQ(form->Row("BaudRate"), "6 - 57600 bps");
        EXPECT_EQ(form->Row("Data Bits"), "1 - 8 Bits");
        EXPECT_EQ(form->Row("  Gateway"), "127.0.0.254");
        EXPECT_EQ(form->Row("Porta"), "1001");
        EXPECT_EQ(form->Row("Firmware Version"), "V03.51");
        EXPECT_EQ(form->Row("Password"), "");
        EXPECT_FALSE(form->chkSenha->Checked());
        EXPECT_TRUE(form->rbtLumetra->Checked()); // not 9600 bit/s
        EXPECT_TRUE(form->chkAcceptFrom->Enabled());
        session.SelectTab(form->pgcMain->Id(), 2);
        session.Fill(form->eAower->Id(), "Pellax");
        session.Fill(form->eDevice->Id(), "CONV02");
        session.Check(form->chkSenha->Id(), true);
        session.Fill(form->eSenha->Id(), "nova1");
        session.SelectTab(form->pgcMain->Id(), 0);
        session.Check(form->rbtVexor->Id(), true);
        session.Click(form->btnOk->Id());
    });
    // This is taken before ConfigureRow, so WaitReboots(reboots + 1) waits for the reboot caused
    // by this write rather than an earlier one.
    unsigned reboots = Reboots();
    ConfigureRow();
    // An empty list means the edit-form rule fired, so the form really opened.
    EXPECT_TRUE(m_user.UnusedRules().empty());
    EXPECT_NE(grid.find("row 0: \"Firmware Version\" \"V03.51\""), std::string::npos) << grid;
    // On a timeout, the failure message lists every command-channel frame recorded as Sent, joined
    // by spaces, to show how far the write got.
    ASSERT_TRUE(WaitReboots(reboots + 1)) << [&] {
        std::string requests;
        for (const dsemu::Frame& frame :
             Converter().Frames(dsemu::Channel::Command, dsemu::Direction::Sent))
            requests += std::string(frame.bytes.begin(), frame.bytes.end()) + " ";
        return requests;
    }();
    std::map<std::string, std::string> expected = {
        {"ON", "Pellax"},
        {"DN", "CONV02"},
        {"PW", "nova1"},
        {"BR", "3"},
        {"CT", "5"},
        {"AC", "0"},
        {"DI", "0.0.0.0"},
        {"PT", ""},
        {"CM", "0"},
        {"ML", "255"},
        {"TP", "1"},
        {"BU", "1"},
        // not on the form: the default configuration's, whatever the converter had
        {"GI", "0.0.0.0"},
        {"NM", "255.255.255.0"},
        {"DH", "0"},
        {"PN", "3000"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Converter().Setting(name), value) << name;
    EXPECT_EQ(m_main->sbStatus->SimpleText(), "");
    // The list row is keyed by the MAC and now shows the new owner and device names, so the list
    // was refreshed after the write.
    EXPECT_EQ(m_main->lvEquips->Item(0)->Caption(), "0.1.2.3.4.5");
    EXPECT_NE(Dump().find("\"Pellax\" \"CONV02\" \"\" image 0"), std::string::npos) << Dump();
}

TEST_F(ConfigurationTest, APasswordIsAskedForAndRemovedUnlessTheUserUnchecksTheBox) {
    Converter().SetSetting("PW", "segr");
    Converter().Reboot();
    ASSERT_NE(StartMain(), nullptr);
    std::string login;
    // chkClear is unchecked here, so the password is kept. The form then shows "****" and the
    // converter still holds "segr".
    m_user.OnDialog("Senha requerida", [&](vsp::ui::UserSession& session) {
        login = session.Dump();
        session.Fill(frmLogin->eSenha->Id(), "segr");
        session.Check(frmLogin->chkClear->Id(), false);
        session.Click(frmLogin->btnOk->Id());
    });
    m_user.OnDialog("Editando Configuração...", [&](vsp::ui::UserSession& session) {
        EXPECT_EQ(frmAddEdt->Row("Password"), "****");
        EXPECT_TRUE(frmAddEdt->chkSenha->Checked());
        session.Click(frmAddEdt->btnClose->Id());
    });
    ConfigureRow();
    // The box starts checked.
    EXPECT_NE(login.find("chkClear \"Remover senha do conversor\" ["), std::string::npos) << login;
    // "unchecked" contains "checked", so the state is proven checked only by the pair of finds:
    // "unchecked" is absent while "checked" is present.
    EXPECT_EQ(login.find("unchecked"), std::string::npos) << login;
    EXPECT_NE(login.find("checked"), std::string::npos) << login;
    // The typed password must not appear anywhere in the dump, which means the field masks it.
    EXPECT_EQ(login.find("segr"), std::string::npos) << "the password shows masked";
    EXPECT_EQ(Converter().Setting("PW"), "segr");

    // The box left as it starts: the converter loses its password before the form opens.
    m_user.OnDialog("Senha requerida", [&](vsp::ui::UserSession& session) {
        session.Fill(frmLogin->eSenha->Id(), "segr");
        session.Click(frmLogin->btnOk->Id());
    });
    m_user.OnDialog("Editando Configuração...", [&](vsp::ui::UserSession& session) {
        EXPECT_EQ(frmAddEdt->Row("Password"), "");
        // Escape closes the form without writing. The empty PW checked below therefore comes from
        // the login dialogue's removal, not from the form.
        session.Key(VK_ESCAPE);
    });
    ConfigureRow();
    EXPECT_EQ(Converter().Setting("PW"), "");
}

TEST_F(ConfigurationTest, ACancelledPasswordDialogueOpensNoForm) {
    Converter().SetSetting("PW", "segr");
    Converter().Reboot();
    ASSERT_NE(StartMain(), nullptr);
    // Cancelling the login means no edit-form rule is registered, so frmAddEdt must still be null
    // afterwards.
    m_user.OnDialog("Senha requerida",
                    [&](vsp::ui::UserSession& session) { session.Key(VK_ESCAPE); });
    ConfigureRow();
    EXPECT_EQ(m_main->sbStatus->SimpleText(), ""); // the rediscovery that follows clears it
    EXPECT_EQ(frmAddEdt, nullptr);
    // The only rule, the login, was used, which proves the password dialogue was shown.
    EXPECT_TRUE(m_user.UnusedRules().empty());
}

class OddFirmwareTest : public ConfiguratorTest {
protected:
    std::vector<dsemu::Config> Converters() override {
        dsemu::Config config = ConverterConfig();
        // The text after "V3." is not a number. The error message below quotes it as '5xb', while
        // "V3.51b" in the first test reads as V03.51.
        config.firmware = "V3.5xb";
        return {config};
    }
};

TEST_F(OddFirmwareTest, AFirmwareVersionThatIsNoNumberIsShownAsAnErrorAndTheProgramGoesOn) {
    ASSERT_NE(StartMain(), nullptr);
    Session().ClickRow(m_main->lvEquips->Id(), 0);
    Session().Click(m_main->xbtnConfigurar->Id());
    // Exactly one message box appears, and the main window and application survive, so the
    // conversion error is reported rather than ending the program.
    std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "'5xb' is not a valid integer value.");
    EXPECT_TRUE(m_main->xbtnConfigurar->Enabled());
    EXPECT_TRUE(m_main->Visible());
    EXPECT_FALSE(m_application->Terminated());
}

TEST_F(ConfigurationTest, TheIpChangeChecksTheAddressAndReachesTheConverter) {
    // Taken before start so the new address is already a broadcast target and the moved converter
    // can still be found.
    std::string newIp = SpareAddress();
    ASSERT_NE(StartMain(), nullptr);
    m_user.OnDialog("Alterando IP...", [&](vsp::ui::UserSession& session) {
        EXPECT_EQ(frmChangeIp->eIp->Text(), Converter().Configuration().ip);
        // A negative part is invalid (see the IsValidIp cases). Enter runs the check, and the
        // dialogue stays open showing "Ip Inválido", ready for a second attempt.
        session.Fill(frmChangeIp->eIp->Id(), "127.0.0.-1");
        session.Key(VK_RETURN);
        EXPECT_EQ(frmChangeIp->pnlBottom->Caption(), "Ip Inválido");
        session.Fill(frmChangeIp->eIp->Id(), newIp);
        session.Click(frmChangeIp->btnOk->Id());
    });
    Session().ClickRow(m_main->lvEquips->Id(), 0);
    Session().Click(m_main->xbtnMudarIp->Id());
    // The emulator moved, the list still has one row with the new address in its first sub-item,
    // and the dialogue is gone.
    EXPECT_EQ(Converter().Snapshot().ip, newIp);
    ASSERT_EQ(m_main->lvEquips->Count(), 1);
    EXPECT_EQ(m_main->lvEquips->Item(0)->SubItems()[0], newIp);
    EXPECT_EQ(frmChangeIp, nullptr);
}

} // namespace
} // namespace configurator_test
