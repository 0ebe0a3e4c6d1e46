// The machine's standard serial ports next to the virtual ones, as a person sees them in the
// window trees: the device-server manager's COM-port mode offers the standard ports a cable may
// be on and no virtual port, and the wizard's port-name combo shows the standard ports with
// their image.

#include "applet/ds/scoutel_templates.h"
#include "applet/ports/port_config.h"
#include "applet/ports/port_list.h"
#include "applet/wizard/conwiz_dlg.h"
#include "applet/wizard/conwiz_ids.h"
#include "tests/wizard/wizard_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wizard_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PortListsTest : public WizardTest {
protected:
    PortListsTest() { m_serialPorts = {{"COM3", "/nonexistent"}, {"COM4", "/nonexistent"}}; }

    // A virtual port COM9 whose device server is at 127.0.0.9.
    static void AddVirtualPort() {
        CPortConfig port;
        port.SetDefaults(TRUE);
        port.PortName = "COM9";
        port.Destination.Ip = 0x7F000009;
        CVspPortList list;
        ASSERT_TRUE(list.AddPort(nullptr, &port));
    }
};

TEST_F(PortListsTest, TheManagersComPortsAreTheStandardOnesAndNotAVirtualPort) {
    AddVirtualPort();
    std::string tree;
    RunManager(2, [&](CScoutelDlg&, vsp::ui::UserSession& user) { tree = user.Dump(); });
    EXPECT_THAT(tree, HasSubstr("row 0: \"COM3\" image 2"));
    EXPECT_THAT(tree, HasSubstr("row 1: \"COM4\" image 2"));
    EXPECT_THAT(tree, Not(HasSubstr("\"COM9\"")));
}

TEST_F(PortListsTest, TheWizardsPortNamesShowTheStandardPortsImage) {
    AddVirtualPort();
    AnswerMessages();
    CConWizardDlg wizard(nullptr);
    std::string tree;
    m_user.OnDialog("#1024", [&](vsp::ui::UserSession& user) {
        user.Click(IDC_WIZARD_NEXT);
        vsp::ui::UserSession(wizard.GetCurrentStep()->m_hWnd).Check(IDC_CW_KIND_PORT, true);
        user.Click(IDC_WIZARD_NEXT);
        tree = vsp::ui::UserSession(wizard.GetCurrentStep()->m_hWnd).Dump();
        ::SendMessageA(user.Window(), WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_NE(wizard.DoModal(), -1);
    // The existing virtual port in the list; the standard ports first among the names.
    EXPECT_THAT(tree, HasSubstr("\"Virtual Serial Port (COM9)\" image 0"));
    EXPECT_THAT(tree, HasSubstr("\"COM3\" image 2"));
    EXPECT_THAT(tree, HasSubstr("\"COM4\" image 2"));
}

} // namespace
} // namespace wizard_test
