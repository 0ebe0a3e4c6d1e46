// The control-panel library as the control panel, the device installer and setup programs load
// it: its applet table by component mask, the launchers that keep each applet single and the
// applets apart, the VAR Ezivoro adding, editing and removing ports through the co-installer's
// pages with the real port driver and device servers on loopback, and the setup exports.

#include "applet/ports/port_templates.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/net/policy.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/control_panel.h"
#include "platform/ui/user_session.h"
#include "platform/ui/window.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "platform/win32/rundll.h"
#include "tests/applet_ports/panel_fixture.h"
#include "tests/support/device_server.h"

#include <gmock/gmock.h>

namespace panel_test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vsp::test::IpOf;
using vsp::test::ReceivedData;
using vsp::ui::ControlPanel;
using vsp::ui::ShownText;
using vsp::ui::UserSession;

// Loaded both through ControlPanel and directly with LoadLibraryA, and registered as the ports
// co-installer before every test.
constexpr char kLibrary[] = "nvlpanel.cpl";

class PanelLibraryTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        RegisterPortsCoInstaller(kLibrary);
    }
    void TearDown() override {
        // The panel is closed before the base teardown, so no applet is left loaded while the
        // machine is taken down.
        m_panel.Close();
        PanelTest::TearDown();
    }
    // Writes NVLComponents as a DWORD under HKLM\Software\OMBREL. It has to run before LoadPanel
    // for the applet table to reflect it.
    static void SetComponents(DWORD mask) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL", &key), ERROR_SUCCESS);
        RegSetValueExA(key, "NVLComponents", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mask),
                       sizeof mask);
        RegCloseKey(key);
    }
    void LoadPanel() {
        std::string why;
        ASSERT_TRUE(m_panel.Load(kLibrary, &why)) << why;
    }
    // A linear search by name. A missing applet records a failure and yields -1 instead of
    // aborting, so the caller's Open still runs.
    int AppletIndex(const std::string& name) {
        for (size_t i = 0; i < m_panel.Applets().size(); ++i)
            if (m_panel.Applets()[i].name == name)
                return static_cast<int>(i);
        ADD_FAILURE() << "no applet " << name;
        return -1;
    }
    // Adds a port from the VAR Ezivoro: the new port's pages get the destination and OK.
    void AddPortFromDialog(UserSession& ports, const dsemu::Emulator& server,
                           std::string* proposed) {
        // Registered before the Add click, because the click opens the modal sheet and the handler
        // runs inside it. The address goes in through IPM_SETADDRESS as the packed DWORD that IpOf
        // gives, and the data port comes from the server's snapshot.
        m_user->OnDialog("Properties: new VSP", [&](UserSession& sheet) {
            *proposed = sheet.Text(IDC_PAGE_NAME);
            SendMessageA(sheet.Item(IDC_DEST_IP), IPM_SETADDRESS, 0,
                         static_cast<LPARAM>(IpOf(server)));
            sheet.Fill(IDC_DEST_PORT, std::to_string(server.Snapshot().dataPort));
            sheet.Click(IDOK);
        });
        ports.Click(IDC_PORTS_ADD);
    }

    ControlPanel m_panel;
};

TEST_F(PanelLibraryTest, TheAppletTableFollowsTheComponentMask) {
    struct Case {
        std::optional<DWORD> mask;
        std::vector<std::string> names;
    };
    // The nullopt case must stay first: SetComponents never deletes the value, so only the first
    // pass runs with NVLComponents absent. Later passes overwrite it, for example 5 gives Scoutel
    // and VAR Ezivoro.
    const Case cases[] = {
        {std::nullopt, {"Scoutel", "Connection Wizard", "VAR Ezivoro"}},
        {5, {"Scoutel", "VAR Ezivoro"}},
        {4, {"VAR Ezivoro"}},
        {0, {}},
    };
    for (const Case& test : cases) {
        if (test.mask)
            SetComponents(*test.mask);
        LoadPanel();
        std::vector<std::string> names;
        for (const ControlPanel::Applet& applet : m_panel.Applets())
            names.push_back(applet.name);
        EXPECT_EQ(names, test.names);
        // count is the first index past the table. For mask 4 that is 1, so CPL_INQUIRE and
        // CPL_DBLCLK on index 1 must both answer -1, while CPL_NEWINQUIRE and CPL_SELECT answer 0.
        const LPARAM count = static_cast<LPARAM>(test.names.size());
        CPLINFO info{};
        EXPECT_EQ(m_panel.Call(CPL_INQUIRE, count, reinterpret_cast<LPARAM>(&info)), -1);
        EXPECT_EQ(m_panel.Call(CPL_DBLCLK, count, 0), -1);
        EXPECT_EQ(m_panel.Call(CPL_NEWINQUIRE, 0, 0), 0);
        EXPECT_EQ(m_panel.Call(CPL_SELECT, 0, 0), 0);
        // Closed each pass so the next Load reads the mask anew.
        m_panel.Close();
    }
}

TEST_F(PanelLibraryTest, IconsAndTextsOfTheApplets) {
    LoadPanel();
    // No mask is written here, so all three applets load, with VAR Ezivoro at index 2 as in the
    // table test's first case.
    ASSERT_EQ(m_panel.Applets().size(), 3u);
    const ControlPanel::Applet& ports = m_panel.Applets()[2];
    EXPECT_EQ(ports.info.idIcon, 1001);
    EXPECT_EQ(ports.description, "VAR Ezivoro is used to configure Virtual Serial Ports");
    EXPECT_EQ(m_panel.Applets()[0].info.idIcon, 1002);
    EXPECT_EQ(m_panel.Applets()[1].info.idIcon, 1003);
}

TEST_F(PanelLibraryTest, ASecondLaunchBringsTheFirstForwardAndAnotherAppletIsRefusedNamingBoth) {
    LoadPanel();
    const int ports = AppletIndex("VAR Ezivoro");
    const int wizard = AppletIndex("Connection Wizard");
    const int scoutel = AppletIndex("Scoutel");
    int dialogs = 0;
    // This handler runs while the first VAR Ezivoro dialog is modal. Every Open inside it is
    // therefore a second launch, and each returns 0 without a dialog of its own.
    m_user->OnDialog("VAR Ezivoro", [&](UserSession& session) {
        ++dialogs;
        EXPECT_EQ(m_panel.Open(ports), 0);   // the running one is activated, no second dialog
        EXPECT_EQ(m_panel.Open(scoutel), 0); // refused with its message
        EXPECT_EQ(m_panel.Open(wizard), 0);
        session.Key(VK_ESCAPE);
    });
    EXPECT_EQ(m_panel.Open(ports), 0);
    // A count of 1 shows that relaunching the running applet brought no second dialog.
    EXPECT_EQ(dialogs, 1);
    std::vector<std::string> messages = m_user->Texts(ShownText::Kind::MessageBox);
    std::vector<std::string> expected = {"Scoutel and VAR Ezivoro cannot run concurrently"};
    // On Windows 95 only the Scoutel refusal is required. IsSupersetOf tolerates any other message
    // boxes.
    if (vsp::Kernel::Get().Platform() != vsp::PlatformKind::Windows95)
        expected.push_back("Connection Wizard and VAR Ezivoro cannot run concurrently");
    EXPECT_THAT(messages, ::testing::IsSupersetOf(expected));
    // Every refusal message, whichever applet it names, must carry the caption mirelci32.
    for (const ShownText& shown : m_user->Transcript()) {
        if (shown.kind == ShownText::Kind::MessageBox &&
            shown.text.find("concurrently") != std::string::npos) {
            EXPECT_EQ(shown.caption, "mirelci32");
        }
    }
    // Once closed, it starts again.
    m_user->OnDialog("VAR Ezivoro", [&](UserSession& session) {
        ++dialogs;
        session.Key(VK_ESCAPE);
    });
    // The handler registered after the first dialog closed answers this launch, so reaching 2
    // shows the applet starts again.
    EXPECT_EQ(m_panel.Open(ports), 0);
    EXPECT_EQ(dialogs, 2);
}

TEST_F(PanelLibraryTest, AddEditAndRemoveFromTheDialogWithTheRealDriver) {
    // Both servers have echo off, so what they receive is only what the port sent. The edit moves
    // the port's destination from first to second.
    std::unique_ptr<dsemu::Emulator> first = vsp::test::StartDeviceServer({.echo = false});
    std::unique_ptr<dsemu::Emulator> second = vsp::test::StartDeviceServer({.echo = false});
    ASSERT_TRUE(first && second);
    LoadPanel();
    std::string proposed;
    bool edited = false;
    m_user->OnDialog("VAR Ezivoro", [&](UserSession& ports) {
        AddPortFromDialog(ports, *first, &proposed);
        // No port exists yet, so the sheet proposes COM1.
        ASSERT_EQ(proposed, "COM1");
        vsp::ui::PumpMessages(100); // the device change refreshes the list
        WriteAsApplication("COM1", "one");
        // Waits for 3 bytes, the length of "one", on the data UDP channel within 10 seconds.
        ASSERT_TRUE(
            first->WaitForBytes(dsemu::Channel::DataUdp, dsemu::Direction::Received, 3, 10s));
        EXPECT_EQ(ReceivedData(*first), "one");

        // Busy: its message, and the pages change nothing.
        HANDLE application = OpenAsApplication("COM1");
        ASSERT_NE(application, INVALID_HANDLE_VALUE);
        m_user->OnDialog("Properties: VSP", [&](UserSession& sheet) {
            EXPECT_FALSE(sheet.IsEnabled(IDC_PAGE_TRANSPORT));
            sheet.Click(IDOK);
        });
        // Selects row 0, the only port, COM1, before Edit.
        ports.ClickRow(IDC_PORTS_LIST, 0);
        ports.Click(IDC_PORTS_EDIT);
        // The handle is closed before the second edit, so that edit finds the port free.
        CloseHandle(application);

        // Free: the new destination is stored, reloaded, and followed.
        m_user->OnDialog("Properties: VSP", [&](UserSession& sheet) {
            SendMessageA(sheet.Item(IDC_DEST_IP), IPM_SETADDRESS, 0,
                         static_cast<LPARAM>(IpOf(*second)));
            sheet.Fill(IDC_DEST_PORT, std::to_string(second->Snapshot().dataPort));
            sheet.Click(IDOK);
            edited = true;
        });
        ports.Click(IDC_PORTS_EDIT);
        // This write must now reach the second server. The first still holding only "one" shows
        // nothing went to the old destination.
        WriteAsApplication("COM1", "two");
        ASSERT_TRUE(
            second->WaitForBytes(dsemu::Channel::DataUdp, dsemu::Direction::Received, 3, 10s));
        EXPECT_EQ(ReceivedData(*second), "two");
        EXPECT_EQ(ReceivedData(*first), "one");

        // Remove takes the port at once: no question comes first.
        ports.Click(IDC_PORTS_REMOVE);
        // Right after the click both the port node and the SERIALCOMM entry are gone. The absence
        // of any message mentioning Remove is checked after the dialog ends.
        EXPECT_TRUE(PortNodes().empty());
        EXPECT_FALSE(SerialCommHas("COM1"));
        ports.Key(VK_ESCAPE);
    });
    // The whole scripted session runs inside Open, which returns 0 once the ports dialog is
    // closed. edited then confirms that the second sheet was reached.
    EXPECT_EQ(m_panel.Open(AppletIndex("VAR Ezivoro")), 0);
    EXPECT_TRUE(edited);
    EXPECT_THAT(m_user->Texts(ShownText::Kind::MessageBox),
                ::testing::Contains(HasSubstr(
                    "This VSP is currently opened by another application. Port properties "
                    "cannot be altered at this time.")));
    EXPECT_THAT(m_user->Texts(ShownText::Kind::MessageBox),
                ::testing::Not(::testing::Contains(HasSubstr("Remove"))));
}

TEST_F(PanelLibraryTest, CancellingTheNewPortsPagesLeavesNoDevice) {
    LoadPanel();
    m_user->OnDialog("VAR Ezivoro", [&](UserSession& ports) {
        // Cancel on the new port's sheet must leave neither a device node nor any message box.
        m_user->OnDialog("Properties: new VSP", [](UserSession& sheet) { sheet.Click(IDCANCEL); });
        ports.Click(IDC_PORTS_ADD);
        ports.Focus(IDC_PORTS_LIST);
        ports.Key(VK_ESCAPE);
    });
    m_panel.Open(AppletIndex("VAR Ezivoro"));
    EXPECT_TRUE(PortNodes().empty());
    EXPECT_TRUE(m_user->Texts(ShownText::Kind::MessageBox).empty());
}

// Windows 95 offers no registration for device changes: the list hears of an added or removed
// port as every top-level window does.
class Windows95PanelTest : public PanelLibraryTest {
protected:
    // Makes the emulated machine report Windows 95 for these tests.
    vsp::PlatformKind Kind() const override { return vsp::PlatformKind::Windows95; }
};

TEST_F(Windows95PanelTest, TheListFollowsAnAddAndARemove) {
    LoadPanel();
    std::vector<std::string> rows;
    // After pumping, records the row count and then each row's text, flattened into rows. For the
    // add-and-remove sequence that gives "0", then "1" and "Virtual Serial Port (COM1)", then "0".
    auto listed = [&](UserSession& ports) {
        vsp::ui::PumpMessages(100); // the device change refreshes the list
        HWND list = ports.Item(IDC_PORTS_LIST);
        const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        rows.push_back(std::to_string(count));
        for (int row = 0; row < count; ++row) {
            char text[256] = {};
            LVITEMA item{};
            item.pszText = text;
            // The text buffer is 256 bytes, so a longer row text would be cut to fit.
            item.cchTextMax = sizeof text;
            SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&item));
            rows.push_back(text);
        }
    };
    m_user->OnDialog("VAR Ezivoro", [&](UserSession& ports) {
        listed(ports);
        // The new port's sheet is accepted with its proposed settings.
        m_user->OnDialog("Properties: new VSP", [](UserSession& sheet) { sheet.Click(IDOK); });
        ports.Click(IDC_PORTS_ADD);
        listed(ports);
        ports.ClickRow(IDC_PORTS_LIST, 0);
        ports.Click(IDC_PORTS_REMOVE);
        listed(ports);
        ports.Key(VK_ESCAPE);
    });
    EXPECT_EQ(m_panel.Open(AppletIndex("VAR Ezivoro")), 0);
    EXPECT_EQ(rows, (std::vector<std::string>{"0", "1", "Virtual Serial Port (COM1)", "0"}));
    EXPECT_TRUE(PortNodes().empty());
}

TEST_F(PanelLibraryTest, TheMonitorServiceIsInstalledAndStartedAndARunningOneCountsAsStarted) {
    HMODULE library = LoadLibraryA(kLibrary);
    ASSERT_NE(library, nullptr);
    // Looked up as a parameterless BOOL export.
    auto install = reinterpret_cast<BOOL (*)()>(GetProcAddress(library, "InstallMonitorService"));
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(install());
    // Success must leave the tessil driver loaded and its service key named.
    EXPECT_TRUE(vsp::Kernel::Get().Pnp().IsDriverLoaded("tessil"));
    EXPECT_EQ(Sz("SYSTEM\\CurrentControlSet\\Services\\tessil", "DisplayName"),
              "VSP Monitor Service");
    // A second call on an installed, running service must also return TRUE.
    EXPECT_TRUE(install()); // already installed and running
    FreeLibrary(library);
}

TEST_F(PanelLibraryTest, DeleteAllPortsStopsAtAPortInUse) {
    CVspPortList list;
    // Three ports are made directly through CVspPortList, not the dialog, each with defaults and
    // its own name.
    for (const char* name : {"COM3", "COM4", "COM5"}) {
        CPortConfig config;
        config.SetDefaults(FALSE);
        config.PortName = name;
        ASSERT_NE(AddPort(list, config), nullptr);
    }
    // COM4 is held open, making it the busy port.
    HANDLE application = OpenAsApplication("COM4");
    ASSERT_NE(application, INVALID_HANDLE_VALUE);
    HMODULE library = LoadLibraryA(kLibrary);
    ASSERT_NE(library, nullptr);
    // The decorated stdcall name takes zero bytes of arguments.
    auto deleteAll = reinterpret_cast<BOOL (*)()>(GetProcAddress(library, "_DeleteAllPorts@0"));
    ASSERT_NE(deleteAll, nullptr);
    EXPECT_FALSE(deleteAll());
    // The deletion removes COM3, fails at COM4 and does not go on to COM5, so two nodes remain and
    // the call returns FALSE.
    EXPECT_EQ(PortNodes().size(), 2u); // COM3 went; COM4 (busy) and COM5 stay
    CloseHandle(application);
    // With COM4 released, a second call removes both remaining ports and succeeds.
    EXPECT_TRUE(deleteAll());
    EXPECT_TRUE(PortNodes().empty());
    FreeLibrary(library);
}

TEST_F(PanelLibraryTest, UpdateShellIconsLeavesTheIconSizeAsItWas) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics", &key),
              ERROR_SUCCESS);
    // A length of 3 includes the NUL of "32".
    RegSetValueExA(key, "Shell Icon Size", 0, REG_SZ, reinterpret_cast<const BYTE*>("32"), 3);
    RegCloseKey(key);
    HMODULE library = LoadLibraryA(kLibrary);
    ASSERT_NE(library, nullptr);
    auto update = reinterpret_cast<BOOL (*)()>(GetProcAddress(library, "UpdateShellIcons"));
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update());
    FreeLibrary(library);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    char text[16] = {};
    // size is in/out: the buffer's capacity going in, the bytes read coming out.
    DWORD size = sizeof text;
    RegQueryValueExA(key, "Shell Icon Size", nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                     &size);
    RegCloseKey(key);
    // UpdateShellIcons must leave the value as it found it.
    EXPECT_STREQ(text, "32");
    // Exactly one shell text must be recorded, and it must contain that value.
    EXPECT_THAT(m_user->Texts(ShownText::Kind::Shell), ElementsAre(HasSubstr("0x00008000")));
}

TEST_F(PanelLibraryTest, RundllCallsAnExportByNameAndSaysWhatIsMissing) {
    // The pin demo looks for device servers at once: no one answers, quickly and quietly.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\Scoutel", &key), ERROR_SUCCESS);
    // Short refresh timeouts, broadcast port 0 and the suppressed empty warning let PinDemo's
    // search end without blocking or showing a message.
    for (const auto& [name, value] : {std::pair<const char*, DWORD>{"RefreshTimeout", 50},
                                      {"RefreshLastTimeout", 100},
                                      {"BroadcastPort", 0},
                                      {"DontShowLocalServersEmptyWarning", 1}})
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
    RegCloseKey(key);
    int shown = 0;
    // The pin dialog is matched by its resource number. The handler counts how many times it shows
    // and closes it.
    m_user->OnDialog("#1054", [&](UserSession& pins) {
        ++shown;
        pins.Key(VK_ESCAPE);
    });
    std::string why;
    // The "library,entry arguments" form must call PinDemo and show its dialog exactly once.
    EXPECT_TRUE(RunDllEntry(nullptr, std::string(kLibrary) + ",PinDemo 1 2", 1, &why)) << why;
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(RunDllEntry(nullptr, std::string(kLibrary) + ",NoSuchEntry", 1, &why));
    EXPECT_THAT(why, HasSubstr("NoSuchEntry"));
    // A command without a comma names no entry and must fail. The next two check that a missing
    // entry or library is named in the reason.
    EXPECT_FALSE(RunDllEntry(nullptr, "nvlpanel.cpl", 1, &why));
    EXPECT_FALSE(RunDllEntry(nullptr, "nosuchlibrary.dll,Entry", 1, &why));
    EXPECT_THAT(why, HasSubstr("nosuchlibrary.dll"));
}

} // namespace
} // namespace panel_test
