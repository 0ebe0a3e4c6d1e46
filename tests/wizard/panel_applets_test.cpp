// The control-panel library's device-server side as the control panel, rundll32 and a person
// use it: the Scoutel applet opens the device-server manager on the device servers it finds,
// its tuning and "don't show" choices outlive the library, the PinDemo export runs the pin
// demo, and the port pages' "Select Device Server from the list..." fills the destination.

#include "applet/common/common_resources.h"
#include "applet/ds/scoutel_templates.h"
#include "applet/ports/port_templates.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/control_panel.h"
#include "platform/ui/window_dump.h"
#include "platform/win32/registry.h"
#include "platform/win32/rundll.h"
#include "tests/support/port_machine_fixture.h"
#include "tests/wizard/wizard_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wizard_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vsp::test::PortMachineTest;
using vsp::ui::UserSession;

constexpr char kLibrary[] = "nvlpanel.cpl";
constexpr char kScoutelKey[] = "Software\\OMBREL\\Scoutel";

void SetDword(const char* keyPath, const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, keyPath, &key), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

class PanelAppletsTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        // The person's tuning, which the library reads when it loads: probes are answered on
        // loopback within milliseconds, and the time-outs leave room for a loaded machine.
        SetDword(kScoutelKey, "RefreshTimeout", 2000);
        SetDword(kScoutelKey, "RefreshLastTimeout", 6000);
        SetDword(kScoutelKey, "RefreshTimerGranularity", 100);
        // Broadcasts leave from any free port: tests run side by side.
        SetDword(kScoutelKey, "BroadcastPort", 0);
        PortMachineTest::RegisterPortsCoInstaller(kLibrary);
    }
    void TearDown() override {
        m_panel.Close();
        WizardTest::TearDown();
    }
    void LoadPanel() {
        std::string why;
        ASSERT_TRUE(m_panel.Load(kLibrary, &why)) << why;
    }
    void OpenApplet(const std::string& name) {
        for (size_t i = 0; i < m_panel.Applets().size(); ++i)
            if (m_panel.Applets()[i].name == name) {
                EXPECT_EQ(m_panel.Open(static_cast<int>(i)), 0);
                return;
            }
        ADD_FAILURE() << "no applet " << name;
    }
    static void Close(UserSession& dialog) {
        if (IsWindowVisible(dialog.Window()))
            ::SendMessageA(dialog.Window(), WM_COMMAND, IDCANCEL, 0);
    }

    vsp::ui::ControlPanel m_panel;
};

TEST_F(PanelAppletsTest, ScoutelOpensTheManagerOnTheDeviceServersItFinds) {
    auto server = StartEmulator(dsemu::Config{.mac = "0.1.2.3.4.7"});
    LoadPanel();
    std::string tree;
    m_user.OnDialog("#1051", [&](UserSession& manager) {
        tree = vsp::ui::DumpWindowTree(manager.Window());
        Close(manager);
    });
    OpenApplet("Scoutel");
    EXPECT_THAT(tree, HasSubstr("Scoutel"));
    EXPECT_THAT(tree, HasSubstr("Local Device Servers (auto-discovery by broadcast)"));
    EXPECT_THAT(tree, HasSubstr("\"0.1.2.3.4.7\""));
    EXPECT_THAT(tree, HasSubstr(server->Configuration().ip));
}

TEST_F(PanelAppletsTest, TuningAndDontShowChoicesOutliveTheLibrary) {
    // No device server answers: the empty local segment is reported, and the person asks not
    // to hear of it again; Ctrl+S takes a new exchange time-out.
    LoadPanel();
    int reported = 0;
    auto report = [&](UserSession& box) {
        ++reported;
        box.Check(IDC_MESSAGE_DONT_SHOW, true);
        box.Click(IDOK);
    };
    m_user.OnDialog("#1112", report);
    m_user.OnDialog("#1111", [](UserSession& tuning) {
        ::SetWindowTextA(tuning.Item(IDC_EXCHANGE_TIMEOUT), "15000");
        tuning.Click(IDOK);
    });
    m_user.OnDialog("#1051", [&](UserSession& manager) {
        manager.Key('S', vsp::ui::kControl);
        Close(manager);
    });
    OpenApplet("Scoutel");
    EXPECT_EQ(reported, 1);
    m_panel.Close();
    EXPECT_EQ(PortMachineTest::Dword(kScoutelKey, "ExchangeTimeout"), 15000u);
    EXPECT_EQ(PortMachineTest::Dword(kScoutelKey, "DontShowLocalServersEmptyWarning"), 1u);
    EXPECT_EQ(PortMachineTest::Dword(kScoutelKey, "RefreshLastTimeout"), 6000u);

    // Loaded again: the message stays away and the tuning shows the value.
    LoadPanel();
    m_user.OnDialog("#1112", report);
    std::string timeout;
    m_user.OnDialog("#1111", [&](UserSession& tuning) {
        timeout = tuning.Text(IDC_EXCHANGE_TIMEOUT);
        tuning.Click(IDCANCEL);
    });
    m_user.OnDialog("#1051", [&](UserSession& manager) {
        manager.Key('S', vsp::ui::kControl);
        Close(manager);
    });
    OpenApplet("Scoutel");
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(timeout, "15000");
}

TEST_F(PanelAppletsTest, ThePinDemoExportDrivesTheChosenServersPins) {
    auto server = StartEmulator();
    std::vector<std::string> states;
    m_user.OnDialog("#1054", [&](UserSession& pins) {
        pins.ClickRow(IDC_LOCAL_LIST, 0);
        pins.Click(IDC_SETTINGS);
        Close(pins);
    });
    m_user.OnDialog("#1056", [&](UserSession& demo) {
        demo.Check(IDC_PIN1_HI, true);
        demo.Click(IDC_UPDATE);
        for (int id : {IDC_STATE0, IDC_STATE1, IDC_STATE2, IDC_STATE3})
            states.push_back(demo.Text(id));
        demo.Click(IDCANCEL);
    });
    std::string why;
    ASSERT_TRUE(RunDllEntry(nullptr, std::string(kLibrary) + ",PinDemo", 1, &why)) << why;
    EXPECT_EQ(states.size(), 4u);
    EXPECT_EQ(states.at(1), "HI");
    EXPECT_TRUE(server->WaitUntil([&] { return server->Snapshot().reboots == 1; }, 10s));
    std::vector<std::string> sets;
    for (const std::string& request : exchange_test::Requests(*server))
        if (request.rfind("PS1", 0) == 0)
            sets.push_back(request);
    EXPECT_EQ(sets, (std::vector<std::string>{"PS10", "PS11"}));
}

TEST_F(PanelAppletsTest, ThePortPagesChooseTheDestinationFromTheDeviceServerList) {
    auto server = StartEmulator();
    LoadPanel();
    DWORD chosenIp = 0;
    std::string chosenPort;
    bool enabled = false;
    m_user.OnDialog("#1082", [](UserSession& select) {
        select.ClickRow(IDC_LOCAL_LIST, 0);
        select.Click(IDOK);
        Close(select);
    });
    m_user.OnDialog("Properties: new VSP", [&](UserSession& sheet) {
        enabled = sheet.IsEnabled(IDC_DEST_SELECT);
        sheet.Click(IDC_DEST_SELECT);
        ::SendMessageA(sheet.Item(IDC_DEST_IP), IPM_GETADDRESS, 0,
                       reinterpret_cast<LPARAM>(&chosenIp));
        chosenPort = sheet.Text(IDC_DEST_PORT);
        sheet.Click(IDOK);
    });
    m_user.OnDialog("VAR Ezivoro", [&](UserSession& ports) {
        ports.Click(IDC_PORTS_ADD);
        Close(ports);
    });
    OpenApplet("VAR Ezivoro");
    EXPECT_TRUE(enabled);
    EXPECT_EQ(chosenIp, exchange_test::HostOrder(server->Configuration().ip));
    EXPECT_EQ(chosenPort, std::to_string(server->Snapshot().dataPort));
    std::vector<std::string> nodes = PortMachineTest::PortNodes();
    ASSERT_EQ(nodes.size(), 1u);
    const std::string key = PortMachineTest::DeviceKey(nodes[0]);
    EXPECT_EQ(PortMachineTest::Dword(key, "DestinationIp"), chosenIp);
    EXPECT_EQ(PortMachineTest::Dword(key, "RemoteDataPort"), server->Snapshot().dataPort);
}

} // namespace
} // namespace wizard_test
