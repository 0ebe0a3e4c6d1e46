// The configurator's shared helpers and texts, as tables of cases.

#include "configurator/config_texts.h"
#include "configurator/helpers.h"
#include "platform/com/types.h"
#include "platform/ui/messages.h"
#include "platform/vcl/forms.h"
#include "tests/ui/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfiguratorHelpers, IpChecksAcceptExactlyFourPartsOf0To255) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"192.168.0.121", true},   {" 10 . 0.0.1 ", true},
        {"255.255.255.255", true}, {"0.0.0.1", true},
        {"0.0.0.0", false},        {"0.0", false},
        {"1.2.3", false},          {"1.2.3.4.5", false},
        {"1.2.3.256", false},      {"-1.2.3.4", false},
        {"1.2.-3.4", false},       {"a.b.c.d", false},
        {"1..2.3", false},         {"", false},
        {"1.2.3.4.", false},       {"0001.2.3.4", false},
        {"300.1.1.1", false},      {"1.2.3.4x", false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(IsValidIp(test.text), test.valid) << test.text;
        EXPECT_EQ(IsValidNewIp(test.text), test.valid) << test.text;
    }
}

TEST(ConfiguratorHelpers, PadStrFillsOrCutsOnTheChosenSide) {
    // The fourth argument picks the side: false pads or cuts on the right, true on the left. So
    // "COM1234" cut to 6 becomes "COM123" or "OM1234", and a text already 6 long is unchanged.
    EXPECT_EQ(PadStr("COM5", ' ', 6, false), "COM5  ");
    EXPECT_EQ(PadStr("COM5", '0', 6, true), "00COM5");
    EXPECT_EQ(PadStr("COM1234", ' ', 6, false), "COM123");
    EXPECT_EQ(PadStr("COM1234", ' ', 6, true), "OM1234");
    EXPECT_EQ(PadStr("COM255", ' ', 6, false), "COM255");
}

TEST(ConfiguratorHelpers, VersionCodesComeFromTheBuildNumber) {
    // Codes do not rise with the build number (1381 gives 8 but 1998 gives 4), so each pair is
    // pinned separately. Several listed values, including 0, give code 0.
    const std::pair<DWORD, int> cases[] = {
        {950, 1},  {1111, 2}, {1212, 3},  {1998, 4},  {0x040A08AE, 4}, {2222, 5},       {3000, 7},
        {1381, 8}, {2195, 9}, {2600, 16}, {3790, 17}, {0x040003B6, 0}, {0x040A07CE, 0}, {0, 0},
    };
    for (const auto& [build, code] : cases)
        EXPECT_EQ(WindowsVersionCodeOfBuild(build), code) << build;
}

// The shown number is not the code. Baud code 1 shows "0 - 1200 bps" and 12 shows "11", while 13
// falls back to the first text. Parity 9 and interface 2 likewise fall back to "0". Routing codes
// show one higher, and EnabledText(2) reads Disabled.
TEST(ConfiguratorTexts, CodesShowAsTheFormsTexts) {
    EXPECT_EQ(EnabledText(1), "1 - Enabled");
    EXPECT_EQ(EnabledText(2), "0 - Disabled");
    EXPECT_EQ(ProtocolText(1), "1 - Tcp");
    EXPECT_EQ(ProtocolText(0), "0 - Udp");
    const std::pair<int, const char*> bauds[] = {{1, "0 - 1200 bps"},    {2, "1 - 2400 bps"},
                                                 {4, "3 - 9600 bps"},    {8, "7 - 115200 bps"},
                                                 {12, "11 - 28800 bps"}, {13, "0 - 1200 bps"}};
    for (const auto& [code, text] : bauds)
        EXPECT_EQ(BaudRateText(code), text);
    EXPECT_EQ(ParityText(4), "4 - Space");
    EXPECT_EQ(ParityText(9), "0 - Off");
    EXPECT_EQ(BitsText(0), "0 - 7 Bits");
    EXPECT_EQ(BitsText(1), "1 - 8 Bits");
    EXPECT_EQ(SerialInterfaceText(2), "0 - Automatic");
    EXPECT_EQ(DtrModeText(1), "1 - ConnectionStatus");
    EXPECT_EQ(ConnectionModeText(3), "3 - DSRHI");
    EXPECT_EQ(RoutingModeText(1), "2 - Server/Client");
    EXPECT_EQ(RoutingModeText(2), "3 - Client");
    EXPECT_EQ(SoftEntryText(5), "2 - Type2");
    // These are the defaults configuration_test expects written for fields the form does not show,
    // such as PN 3000 and NM 255.255.255.0.
    TConfigOmbrel config = DefaultConfig();
    EXPECT_EQ(config.IpAddress, "127.0.0.1");
    EXPECT_EQ(config.Port, 3000);
    EXPECT_EQ(config.SubnetMask, "255.255.255.0");
    EXPECT_EQ(config.MaxPacketLength, 255);
    EXPECT_EQ(config.BaudCode, 4);
    EXPECT_TRUE(config.OwnerName.empty() && config.Password.empty() && config.Dhcp == 0);
}

// A failed call of a component is said in words before its code, never as the code alone.
TEST(ConfiguratorHelpers, AFailureIsSaidInWordsBeforeItsCode) {
    // Known codes get the system's words and an unknown one gets the fixed fallback. In each case,
    // the code follows as eight upper-case hex digits after "erro".
    EXPECT_EQ(FailureText(E_FAIL), "Unspecified error (erro 0x80004005)");
    EXPECT_EQ(FailureText(E_INVALIDARG), "The parameter is incorrect (erro 0x80070057)");
    EXPECT_EQ(FailureText(DISP_E_BADPARAMCOUNT), "Invalid number of parameters (erro 0x8002000E)");
    EXPECT_EQ(FailureText(static_cast<HRESULT>(0x80041234)),
              "falha sem texto do sistema (erro 0x80041234)");
}

class ShowMsgTest : public vsp::test::UiTest {};

TEST_F(ShowMsgTest, BreaksLinesAfterStopsAndCommasAndPicksIconAndButtons) {
    vsp::vcl::TApplication application;
    application.Title = "Configurador de Conversor Tcp Ip";
    // The scripted answer for a box whose text holds "finaliza" must be registered before ShowMsg,
    // or the yes/no box would have no reply.
    m_user.AnswerMessageBox("finaliza", IDNO);
    EXPECT_EQ(ShowMsg("Deseja realmente finaliza o aplicativo?", 1), IDNO);
    ShowMsg("Erro ao configurar detalhes.", 3);
    // The second argument picks the box: 1 gives Yes/No with information, 3 error, 2 warning, and
    // 0 information only. A carriage return follows each period, comma or run of "!", even at the
    // end of the text.
    ShowMsg("Um, dois!!! Fim", 2);
    ShowMsg("Nada", 0);
    std::vector<vsp::ui::ShownText> shown = m_user.Transcript();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].caption, "Configurador de Conversor Tcp Ip");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
    EXPECT_EQ(shown[1].text, "Erro ao configurar detalhes.\r");
    EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(shown[2].text, "Um,\r dois!!!\r Fim");
    EXPECT_EQ(shown[2].type, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(shown[3].type, static_cast<UINT>(MB_ICONINFORMATION));
}

} // namespace
