// The main window against emulated converters: discovery with its columns and images, the
// buttons with their balloon tips, keys, the options menu, the selection mode and the start.

#include "configurator/status_form.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dump.h"
#include "platform/ui/window_internal.h"
#include "platform/win32/registry.h"
#include "tests/configurator/configurator_fixture.h"

#include <gtest/gtest.h>

namespace configurator_test {
namespace {

// Reads one string value under the configurator's registry key, telling three cases apart: "(no
// key)" when the key cannot be opened, "(none)" when the value is absent or the query fails,
// otherwise the stored text, which may be empty.
std::string ReadValue(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pellax\\Corvex\\", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return "(no key)";
    // Zero-filled so that a stored string shorter than 256 bytes is terminated even when written
    // without its final null.
    char buffer[256] = {};
    DWORD size = sizeof(buffer);
    LONG result =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // SelectionModeTest expects "" for SelectedPorts (written, empty) while OtherParametersTest
    // expects "(none)" (never written), so these fallbacks must stay distinct from the empty
    // string.
    return result == ERROR_SUCCESS ? buffer : "(none)";
}

// Two converters: one named, one waiting to be initialised (not valid).
class DiscoveryTest : public ConfiguratorTest {
protected:
    // Both converters come from ConverterConfig; only the first gets ON and DN settings, and only
    // the second's MAC is changed, so the two rows differ in MAC (0.1.2.3.4.5 against 0.1.2.3.4.6)
    // and in the third and fourth columns.
    std::vector<dsemu::Config> Converters() override {
        dsemu::Config named = ConverterConfig();
        named.settings = {{"ON", "Pellax"}, {"DN", "CONV01"}};
        dsemu::Config second = ConverterConfig();
        second.mac = "0.1.2.3.4.6";
        return {named, second};
    }
};

TEST_F(DiscoveryTest, ListsTheConvertersWithTheirColumnsAndImages) {
    // With converter 1 in error mode its row is expected with image 1, the other row with image 0.
    Converter(1).SetErrorMode(true);
    ASSERT_NE(StartMain(), nullptr);
    std::string dump = Dump();
    // rfind with position 0 succeeds only at the start, so the dump must begin with the main
    // window and its exact title.
    EXPECT_EQ(dump.rfind("TfrmVspMain \"Configurador de Conversor Pellax  v2.05\"", 0), 0u) << dump;
    EXPECT_NE(dump.find("lvEquips ["), std::string::npos);
    EXPECT_NE(dump.find("columns: \"Endereço MAC\" \"Endereço Ip\" \"DHCP\" \"Device Name\" "
                        "\"Vsp\""),
              std::string::npos)
        << dump;
    // Neither converter has a virtual port yet: the last column is empty.
    std::string first = "\"0.1.2.3.4.5\" \"" + Converter(0).Configuration().ip +
                        "\" \"Pellax\" \"CONV01\" \"\" image 0";
    std::string second =
        "\"0.1.2.3.4.6\" \"" + Converter(1).Configuration().ip + "\" \"\" \"\" \"\" image 1";
    EXPECT_NE(dump.find(first), std::string::npos) << dump;
    EXPECT_NE(dump.find(second), std::string::npos) << dump;
    EXPECT_TRUE(m_main->xbtnVsp->Visible());
    EXPECT_NE(dump.find("menu \"Opções\": IPPadro1 \"IP Padrão\", PortaSerialparateste1 \"Porta "
                        "Serial para teste\""),
              std::string::npos);
    EXPECT_EQ(ReadValue("PortaSerial"), "COM1");
    EXPECT_EQ(ReadValue("IPPadrao"), "192.168.0.121");
}

TEST_F(DiscoveryTest, CommandsWithoutARowAskForOneAndF5Rediscovers) {
    ASSERT_NE(StartMain(), nullptr);
    // The keyboard starts in the list; the selection button, covered by it, cannot take it.
    EXPECT_EQ(GetFocus(), m_main->lvEquips->Handle());
    EXPECT_FALSE(m_main->xbtnSelect->Visible());
    EXPECT_FALSE(m_main->xbtnSelect->CanFocus());
    vsp::ui::UserSession session = Session();
    // Enter with no row selected only puts a prompt in the status bar: no message box and no
    // termination.
    session.Key(VK_RETURN);
    EXPECT_EQ(m_main->sbStatus->SimpleText(), "Selecione o conversor.");
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_FALSE(m_application->Terminated());
    session.Click(m_main->xbtnPiscaLED->Id());
    EXPECT_EQ(m_main->sbStatus->SimpleText(), "Selecione o conversor.");
    EXPECT_EQ(Converter(0).Snapshot().ledBlinks, 0u);

    // With converter 0 stopped, F5 rediscovers and finds only converter 1, so the list drops from
    // two rows to one.
    Converter(0).Stop();
    session.Key(VK_F5);
    EXPECT_EQ(m_main->lvEquips->Count(), 1);
    EXPECT_TRUE(m_main->xbtnProcurar->Enabled());
    EXPECT_EQ(frmStatus, nullptr) << "the wait window is closed after the discovery";
}

TEST_F(DiscoveryTest, SelectingARowAndBlinkingItsLeds) {
    ASSERT_NE(StartMain(), nullptr);
    vsp::ui::UserSession session = Session();
    // The row is looked up through RowOf rather than assumed, so the test does not depend on the
    // order discovery fills the list in.
    session.ClickRow(m_main->lvEquips->Id(), RowOf(Converter(1)));
    EXPECT_EQ(m_main->sbStatus->SimpleText(), "Escolha o comando para o conversor.");
    EXPECT_EQ(m_main->lvEquips->Hint, "Equipamento Pellax       \r\rIp : " +
                                          Converter(1).Configuration().ip + "\rDescrição: /\r");
    // The blink reaches only the selected converter: 1 for converter 1, still 0 for converter 0.
    session.Click(m_main->xbtnPiscaLED->Id());
    EXPECT_EQ(Converter(1).Snapshot().ledBlinks, 1u);
    EXPECT_EQ(Converter(0).Snapshot().ledBlinks, 0u);
    EXPECT_TRUE(m_main->xbtnPiscaLED->Enabled());
}

TEST_F(DiscoveryTest, EveryButtonHasItsBalloonTip) {
    ASSERT_NE(StartMain(), nullptr);
    std::string tips;
    // Balloon tips live in top-level windows of the common-controls tooltip class; the dumps of
    // all of them are joined so that any button's entry can be searched for in one string.
    for (HWND window : vsp::ui::TopLevelWindows()) {
        char name[64] = {};
        GetClassNameA(window, name, sizeof(name));
        if (std::string(name) == TOOLTIPS_CLASSA)
            tips += vsp::ui::DumpWindowTree(window);
    }
    // Each kButtonTexts entry must find both its title line with icon 1 and a tool entry named
    // after the button somewhere in the joined dumps.
    for (const ButtonText& button : kButtonTexts) {
        std::string tool = std::string("tool ") + button.name + " \"";
        EXPECT_NE(tips.find(std::string("title \"") + button.title + "\" icon 1"),
                  std::string::npos)
            << button.name;
        EXPECT_NE(tips.find(tool), std::string::npos) << button.name << "\n" << tips;
    }
    // The doubled backslash makes "\r" appear literally, as the dump writes the carriage returns
    // in the tip text.
    EXPECT_NE(
        tips.find("tool xbtnTestar \"Clique aqui para testar envio e recepção com este "
                  "conversor\\rSerial > "
                  "TcpIp / TcpIp > Serial\\rObs: Você necessitará de um cabo serial inversor!\""),
        std::string::npos)
        << tips;
    // Captions are compared with their trailing blanks, which are part of the exact text.
    EXPECT_EQ(m_main->xbtnProcurar->Caption(), "Procurar    ");
    EXPECT_EQ(m_main->xbtnAbout->Caption(), "Sobre       ");
    EXPECT_FALSE(m_main->xbtnHelp->Visible());
}

using MainWindowTest = ConfiguratorTest;

// Message-box answers are queued before the key that raises the box: Esc answered No keeps the
// window, Esc answered Yes terminates.
TEST_F(MainWindowTest, EscapeAsksAndNoKeepsTheWindowAndASecondStartEndsSilently) {
    ASSERT_NE(StartMain(), nullptr);
    m_user.AnswerMessageBox("Deseja realmente finaliza o aplicativo?", IDNO);
    Session().Key(VK_ESCAPE);
    EXPECT_TRUE(m_main->Visible());
    EXPECT_FALSE(m_application->Terminated());
    // Window count taken before the second start, which must return false and open no window of
    // its own.
    size_t windows = vsp::ui::TopLevelWindows().size();
    EXPECT_FALSE(StartConfigurator());
    EXPECT_EQ(vsp::ui::TopLevelWindows().size(), windows);
    m_user.AnswerMessageBox("Deseja realmente finaliza o aplicativo?", IDYES);
    Session().Key(VK_ESCAPE);
    EXPECT_TRUE(m_application->Terminated());
    EXPECT_EQ(Converter(0).Snapshot().ledBlinks, 0u);
}

TEST_F(MainWindowTest, TheDefaultIpMustBeValidAndIsKept) {
    ASSERT_NE(StartMain(), nullptr);
    // answer builds a dialog handler that fills the dialog's Edit control and presses Enter; the
    // two handlers are queued in order, one per time the dialog appears.
    auto answer = [](const char* ip) {
        return [ip](vsp::ui::UserSession& session) {
            session.Fill(IdOf(session.Window(), "Edit"), ip);
            session.Key(VK_RETURN);
        };
    };
    m_user.OnDialog("Ip padrão para configurações", answer("0.0.0.0"));
    m_user.OnDialog("Ip padrão para configurações", answer("127.0.0.77"));
    m_main->ChooseMenuItem(m_main->IPPadro1);
    std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "O IP 0.0.0.0 é inválido! Por favor escolha outro IP.");
    EXPECT_EQ(ReadValue("IPPadrao"), "192.168.0.121");
    m_main->ChooseMenuItem(m_main->IPPadro1);
    EXPECT_EQ(m_main->DefaultIp, "127.0.0.77");
    EXPECT_EQ(ReadValue("IPPadrao"), "127.0.0.77");
}

TEST_F(MainWindowTest, TheTestPortIsChosenAmongTheExistingPortsAndACancelKeepsIt) {
    ASSERT_NE(StartMain(), nullptr);
    std::string offered;
    // The first dialog's dump is captured to check which ports were offered before COM2 is chosen.
    m_user.OnDialog("Selecão de porta serial", [&](vsp::ui::UserSession& session) {
        offered = session.Dump();
        session.Select(IdOf(session.Window(), "cbxItems"), "COM2");
        session.Key(VK_RETURN);
    });
    // The second dialog is cancelled with Escape, so TestPort and the registry must still hold
    // COM2.
    m_user.OnDialog("Selecão de porta serial",
                    [](vsp::ui::UserSession& session) { session.Key(VK_ESCAPE); });
    m_main->ChooseMenuItem(m_main->PortaSerialparateste1);
    EXPECT_NE(offered.find("items: *\"COM1\", \"COM2\""), std::string::npos) << offered;
    EXPECT_EQ(ReadValue("PortaSerial"), "COM2");
    m_main->ChooseMenuItem(m_main->PortaSerialparateste1);
    EXPECT_EQ(m_main->TestPort, "COM2");
    EXPECT_EQ(ReadValue("PortaSerial"), "COM2");
}

class SelectionModeTest : public ConfiguratorTest {
protected:
    // The argument is passed as given; OtherParametersTest passes it in lower case and must not
    // get selection mode.
    std::vector<std::string> Parameters() override { return {"SELECTMODE"}; }
};

TEST_F(SelectionModeTest, ShowsTheSelectionButtonAndAsksForRowsWithoutAPort) {
    ASSERT_NE(StartMain(), nullptr);
    // The list is 336 high in selection mode against 400 without it, the difference making room
    // for the selection button and label.
    EXPECT_EQ(m_main->lvEquips->Height(), 336);
    EXPECT_TRUE(m_main->xbtnSelect->Visible());
    EXPECT_TRUE(m_main->lbSelDetails->Visible());
    EXPECT_EQ(ReadValue("SelectedPorts"), "");
    EXPECT_EQ(m_main->lbSelDetails->Caption(),
              "Crie VSP Pellax para os equipamentos, \rdepois selecione-os e clique ao lado.");
    vsp::ui::UserSession session = Session();
    // Clicking with nothing selected and answering Yes keeps the program running; answering No
    // later, with nothing selected again, terminates it.
    m_user.AnswerMessageBox("Não existe nenhum equipamento selecionado", IDYES);
    session.Click(m_main->xbtnSelect->Id());
    EXPECT_FALSE(m_application->Terminated());
    session.ClickRow(m_main->lvEquips->Id(), 0);
    // A selected row without a virtual port raises the second message, whose No answer leaves the
    // program running.
    m_user.AnswerMessageBox("Existem item(s) selecionado(s)", IDNO);
    session.Click(m_main->xbtnSelect->Id());
    std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Existem item(s) selecionado(s) que não possuem uma Pellax VSP "
                           "configurada.\r\rDeseja criar agora?");
    EXPECT_FALSE(m_application->Terminated());
    // The row is deselected through the item itself so that no click is needed to return to the
    // empty selection.
    m_main->lvEquips->Item(0)->SetSelected(false);
    m_user.AnswerMessageBox("Não existe nenhum equipamento selecionado", IDNO);
    session.Click(m_main->xbtnSelect->Id());
    EXPECT_TRUE(m_application->Terminated());
}

class OtherParametersTest : public ConfiguratorTest {
protected:
    std::vector<std::string> Parameters() override { return {"selectmode"}; }
};

TEST_F(OtherParametersTest, SelectionModeNeedsItsWordInCapitals) {
    ASSERT_NE(StartMain(), nullptr);
    // Lower case leaves the list at 400 and SelectedPorts never written, hence "(none)" rather
    // than "".
    EXPECT_EQ(m_main->lvEquips->Height(), 400);
    EXPECT_EQ(ReadValue("SelectedPorts"), "(none)");
}

} // namespace
} // namespace configurator_test
