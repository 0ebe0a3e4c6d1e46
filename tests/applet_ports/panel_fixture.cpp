/*
 * Prepares each panel test's machine on top of PortMachineTest. SetUp makes the install folder,
 * records its path under App Paths, registers the common and port resources and the colour-edit
 * class against the application instance, and requires platform detection to succeed. Only after
 * all that does it create the scripted user, which TearDown drops before the base teardown. The
 * helpers add a port through a list, and read back SubstPorts and the default.vsp path.
 */
#include "tests/applet_ports/panel_fixture.h"

#include "applet/common/color_edit.h"
#include "applet/common/common_resources.h"
#include "applet/ports/port_templates.h"
#include "platform/ui/afxwin.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"

#include <filesystem>

namespace panel_test {

void PanelTest::SetUp() {
    PortMachineTest::SetUp();
    std::filesystem::create_directories(StateFolder() / "C" / "Program Files" / "Ombrel");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Ombrel",
                            &key),
              ERROR_SUCCESS);
    const char path[] = "C:\\Program Files\\Ombrel\\";
    // sizeof path counts the terminating NUL, so the stored REG_SZ carries it, and the trailing
    // backslash is kept.
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path);
    RegCloseKey(key);
    HINSTANCE module = vsp::ui::ApplicationInstance();
    RegisterCommonResources(module);
    RegisterColorEditClass(module);
    RegisterPortResources(module);
    ASSERT_TRUE(DetectPlatform());
    m_user = std::make_unique<vsp::ui::ScriptedUser>();
}

void PanelTest::TearDown() {
    m_user.reset();
    PortMachineTest::TearDown();
}

PortNode* PanelTest::AddPort(CVspPortList& list, CPortConfig& config) {
    EXPECT_TRUE(list.AddPort(nullptr, &config));
    EXPECT_TRUE(list.EnumeratePorts());
    // EXPECT rather than ASSERT lets the test go on, so the result can be null when the add or the
    // enumeration failed.
    return list.FindNode(config.PortName);
}

std::string PanelTest::SubstPorts() {
    return Sz("Software\\OMBREL\\VAR Ezivoro", "SubstPorts").value_or("<absent>");
}

std::filesystem::path PanelTest::DefaultVspFile() {
    return TheMachine().WindowsFolder() / "default.vsp";
}

} // namespace panel_test
