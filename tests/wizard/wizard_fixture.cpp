/*
 * Prepares the machine the wizard tests run on. MakeOptions keeps the manager fixture's options
 * and sets the platform to Windows 2000. SetUp builds on the manager fixture's SetUp: it copies
 * vsp.inf from beside the running test program into the machine's Windows Inf folder, then loads
 * the device-server, port and wizard resources before checking the platform. The static helpers
 * write the NVLComponents registry value and list the emulator's requests with their sequence
 * suffix removed.
 */
#include "tests/wizard/wizard_fixture.h"

#include "applet/ds/scoutel_templates.h"
#include "applet/ports/port_devices.h"
#include "applet/ports/port_templates.h"
#include "applet/wizard/wizard_strings.h"
#include "platform/win32/registry.h"

#include <gtest/gtest.h>

namespace wizard_test {

vsp::MachineOptions WizardTest::MakeOptions() {
    vsp::MachineOptions options = ManagerTest::MakeOptions();
    options.platform = vsp::PlatformKind::Windows2000;
    return options;
}

void WizardTest::SetUp() {
    ManagerTest::SetUp();
    // /proc/self/exe names the running test binary, so vsp.inf is looked for in the folder the
    // test program runs from. With default options copy_file throws if the target file already
    // exists.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::create_directories(TheMachine().WindowsFolder() / "Inf");
    std::filesystem::copy_file(program.parent_path() / "vsp.inf",
                               TheMachine().WindowsFolder() / "Inf" / "vsp.inf");
    EnsureDSResources();
    RegisterPortResources(vsp::ui::ApplicationInstance());
    EnsureWizardStrings();
    // ASSERT_TRUE returns from SetUp at once, so a failed platform check fails the test before its
    // body runs.
    ASSERT_TRUE(DetectPlatform());
}

void WizardTest::SetComponents(DWORD mask) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL", &key), ERROR_SUCCESS);
    // The mask is stored as a four-byte REG_DWORD, and the write's result is not checked.
    RegSetValueExA(key, "NVLComponents", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mask),
                   sizeof mask);
    RegCloseKey(key);
}

std::vector<std::string> WizardTest::Commands(const dsemu::Emulator& emulator) {
    std::vector<std::string> commands;
    for (const std::string& request : exchange_test::Requests(emulator)) {
        std::string suffix = exchange_test::SuffixOf(request);
        // The suffix's length is cut from the end. A request whose suffix is empty is kept whole.
        commands.push_back(request.substr(0, request.size() - suffix.size()));
    }
    return commands;
}

std::filesystem::path WizardTest::WindowsFile(const std::string& name) {
    return TheMachine().WindowsFolder() / name;
}

} // namespace wizard_test
