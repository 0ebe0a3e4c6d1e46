#include "tests/applet_ports/panel_fixture.h"

#include "applet/common/color_edit.h"
#include "applet/common/common_resources.h"
#include "applet/ports/port_templates.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/ui/afxwin.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"

#include <cstring>
#include <filesystem>

namespace panel_test {

void PanelTest::SetUp() {
    MachineTest::SetUp();
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::create_directories(TheMachine().WindowsFolder() / "Inf");
    std::filesystem::copy_file(program.parent_path() / "vsp.inf",
                               TheMachine().WindowsFolder() / "Inf" / "vsp.inf");
    std::filesystem::create_directories(StateFolder() / "C" / "Program Files" / "Ombrel");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Ombrel",
                            &key),
              ERROR_SUCCESS);
    const char path[] = "C:\\Program Files\\Ombrel\\";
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
    MachineTest::TearDown();
}

vsp::MachineOptions PanelTest::MakeOptions() {
    vsp::MachineOptions options = MachineTest::MakeOptions();
    options.platform = Kind();
    return options;
}

PortNode* PanelTest::AddPort(CVspPortList& list, CPortConfig& config) {
    EXPECT_TRUE(list.AddPort(nullptr, &config));
    EXPECT_TRUE(list.EnumeratePorts());
    return list.FindNode(config.PortName);
}

std::optional<std::pair<DWORD, std::vector<BYTE>>> PanelTest::Value(const std::string& keyPath,
                                                                    const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::vector<BYTE> data;
    LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        data.resize(size);
        result = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    return std::make_pair(type, data);
}

std::optional<DWORD> PanelTest::Dword(const std::string& keyPath, const char* name) {
    auto value = Value(keyPath, name);
    if (!value || value->first != REG_DWORD || value->second.size() != 4)
        return std::nullopt;
    DWORD number = 0;
    std::memcpy(&number, value->second.data(), 4);
    return number;
}

std::optional<std::string> PanelTest::Sz(const std::string& keyPath, const char* name) {
    auto value = Value(keyPath, name);
    if (!value || value->first != REG_SZ || value->second.empty())
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value->second.data()));
}

std::string PanelTest::NodeKey(const std::string& instanceId) {
    return "SYSTEM\\CurrentControlSet\\Enum\\" + instanceId;
}

std::string PanelTest::DeviceKey(const std::string& instanceId) {
    return NodeKey(instanceId) + "\\Device Parameters";
}

bool PanelTest::SerialCommHas(const std::string& name) {
    return Sz("HARDWARE\\DEVICEMAP\\SERIALCOMM", name.c_str()) == name;
}

std::string PanelTest::SubstPorts() {
    return Sz("Software\\OMBREL\\VAR Ezivoro", "SubstPorts").value_or("<absent>");
}

std::vector<std::string> PanelTest::PortNodes() {
    std::vector<std::string> nodes;
    for (const vsp::DeviceNodeInfo& node : vsp::Machine::Get().Pnp().Nodes())
        if (node.instanceId.rfind("ROOT\\*VSP\\", 0) == 0)
            nodes.push_back(node.instanceId);
    return nodes;
}

HANDLE PanelTest::OpenAsApplication(const std::string& name) {
    return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

void PanelTest::WriteAsApplication(const std::string& name, const std::string& bytes) {
    HANDLE handle = OpenAsApplication(name);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(handle);
}

std::filesystem::path PanelTest::DefaultVspFile() {
    return StateFolder() / "C" / "Program Files" / "Ombrel" / "default.vsp";
}

} // namespace panel_test
