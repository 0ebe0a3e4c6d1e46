// The loopback test: the converter re-addressed and reset to the default configuration, then
// the pattern from COM1 (cabled to the converter's serial side) to its TCP port and back.

#include "configurator/login_form.h"
#include "configurator/test_form.h"
#include "platform/ui/messages.h"
#include "platform/vcl/forms.h"
#include "platform/win32/registry.h"
#include "tests/configurator/configurator_fixture.h"

#include <gtest/gtest.h>

namespace configurator_test {
namespace {

void WriteValue(const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pellax\\Corvex\\", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

class LoopbackTest : public ConfiguratorTest {
protected:
    void SetUp() override {
        ConfiguratorTest::SetUp();
        if (HasFatalFailure())
            return;
        // The converter is deaf for a while when it restarts, as a real one is: its data port
        // may only be used once it is back.
        dsemu::Knobs knobs = Converter().GetKnobs();
        knobs.rebootTime = 300ms;
        Converter().SetKnobs(knobs);
    }

    std::vector<dsemu::Config> Converters() override {
        dsemu::Config config = ConverterConfig();
        // Settings the test must reset: a small packet length would cut the pattern.
        config.settings = {{"ML", "4"}, {"CD", "0"}, {"BR", "7"}};
        return {config};
    }

    // Runs the test on the converter's row; the result label's text when it ended.
    std::string RunTest(const std::string& testPort) {
        m_defaultIp = SpareAddress();
        WriteValue("IPPadrao", m_defaultIp);
        WriteValue("PortaSerial", testPort);
        if (StartMain() == nullptr)
            return "(no main window)";
        std::string result;
        m_user.OnDialog("Teste de comunicação", [&](vsp::ui::UserSession& session) {
            EXPECT_TRUE(PumpUntil([] { return frmTestOmbrel->btnFechar->Visible(); }, 60s));
            result = frmTestOmbrel->lbResult->Caption();
            m_color = frmTestOmbrel->grpStatus->Color();
            session.Click(frmTestOmbrel->btnFechar->Id());
        });
        Session().ClickRow(m_main->lvEquips->Id(), 0);
        Session().Click(m_main->xbtnTestar->Id());
        EXPECT_TRUE(m_user.UnusedRules().empty());
        return result;
    }

    std::string m_defaultIp;
    vsp::vcl::TColor m_color = 0;
};

TEST_F(LoopbackTest, ACabledConverterPassesBothDirections) {
    EXPECT_EQ(RunTest("COM1"), "Sucesso") << [&] {
        std::string log;
        for (const dsemu::Frame& frame : Converter().Frames())
            if (frame.channel != dsemu::Channel::Command)
                log += std::string(dsemu::ChannelName(frame.channel)) +
                       (frame.direction == dsemu::Direction::Sent ? ">" : "<") +
                       std::string(frame.bytes.begin(), frame.bytes.end()) + " ";
        return log;
    }();
    EXPECT_EQ(m_color, 0x008000u);
    dsemu::State state = Converter().Snapshot();
    EXPECT_EQ(state.ip, m_defaultIp);
    EXPECT_EQ(Converter().Setting("ML"), "255");
    EXPECT_EQ(Converter().Setting("BR"), "3");
    // The test takes the converter over without a question.
    EXPECT_TRUE(MessageTexts().empty());
    // The pattern crossed both ways.
    std::string serial;
    for (const dsemu::Frame& frame :
         Converter().Frames(dsemu::Channel::Serial, dsemu::Direction::Received))
        serial += std::string(frame.bytes.begin(), frame.bytes.end());
    EXPECT_EQ(serial, "1234567890ABCDEFGH");
    // After the test the list shows the converter at its new address.
    ASSERT_EQ(m_main->lvEquips->Count(), 1);
    EXPECT_EQ(m_main->lvEquips->Item(0)->SubItems()[0], m_defaultIp);
}

// The test runs from its window's timer, by itself: a script waits for its end as a person
// watches it, then closes the window.
TEST_F(LoopbackTest, AScriptWaitsForTheTestToSucceed) {
    m_defaultIp = SpareAddress();
    WriteValue("IPPadrao", m_defaultIp);
    WriteValue("PortaSerial", "COM1");
    std::vector<std::string> errors;
    std::string out = RunScript("row lvEquips 0\n"
                                "click xbtnTestar\n"
                                "wait Sucesso\n"
                                "click btnFechar\n"
                                "answer yes Deseja realmente\n"
                                "key Esc\n",
                                &errors);
    EXPECT_TRUE(errors.empty()) << out;
    // The test window's tree once the result has come, before the next line ran.
    size_t waited = out.find("> wait Sucesso\n");
    ASSERT_NE(waited, std::string::npos) << out;
    size_t result = out.find("\"Sucesso\"", waited);
    EXPECT_NE(result, std::string::npos) << out;
    EXPECT_LT(result, out.find("> click btnFechar", waited)) << out;
    EXPECT_EQ(Converter().Snapshot().ip, m_defaultIp);
    EXPECT_EQ(Converter().Setting("ML"), "255");
    EXPECT_TRUE(m_application->Terminated());
}

TEST_F(LoopbackTest, AProtectedConverterLosesItsPasswordForTheTest) {
    Converter().SetSetting("PW", "segr");
    Converter().Reboot();
    m_user.OnDialog("Senha requerida", [](vsp::ui::UserSession& session) {
        session.Fill(frmLogin->eSenha->Id(), "segr");
        session.Click(frmLogin->btnOk->Id());
    });
    EXPECT_EQ(RunTest("COM1"), "Sucesso");
    EXPECT_EQ(Converter().Setting("PW"), "");
    EXPECT_EQ(Converter().Snapshot().ip, m_defaultIp);
}

// The failures wait their whole polling time: machine time runs faster.
class LoopbackFailureTest : public LoopbackTest {
protected:
    double ClockScale() override { return 5.0; }
};

TEST_F(LoopbackFailureTest, WithoutTheCableTheFirstDirectionFails) {
    EXPECT_EQ(RunTest("COM2"), "Falha em Serial - TcpIP");
    EXPECT_EQ(m_color, 0x0000FFu);
    EXPECT_EQ(Converter().FrameCount(dsemu::Channel::Serial, dsemu::Direction::Received), 0u);
}

TEST_F(LoopbackFailureTest, AConverterThatIsNotThereCannotBeConfigured) {
    m_user.OnDialog("Senha requerida",
                    [](vsp::ui::UserSession& session) { session.Key(VK_ESCAPE); });
    m_defaultIp = SpareAddress();
    WriteValue("IPPadrao", m_defaultIp);
    ASSERT_NE(StartMain(), nullptr);
    Converter().Stop();
    Session().ClickRow(m_main->lvEquips->Id(), 0);
    // The converter does not answer the IP change: the password dialogue, cancelled.
    std::string result;
    m_user.OnDialog("Teste de comunicação", [&](vsp::ui::UserSession& session) {
        EXPECT_TRUE(PumpUntil([] { return frmTestOmbrel->btnFechar->Visible(); }, 60s));
        result = frmTestOmbrel->lbResult->Caption();
        session.Click(frmTestOmbrel->btnFechar->Id());
    });
    Session().Click(m_main->xbtnTestar->Id());
    EXPECT_EQ(result, "Operação Cancelada");
    std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Erro ao configurar detalhes");
}

} // namespace
} // namespace configurator_test
