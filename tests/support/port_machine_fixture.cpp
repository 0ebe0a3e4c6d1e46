/*
 * Prepares an emulated machine for the port tools and reads back what they leave. SetUp copies
 * vsp.inf from the test program's folder into the machine's Windows\Inf folder, and MakeOptions
 * boots the kind Kind() returns. Dword and Sz both read through Value and narrow its type and
 * bytes to an optional, which ExpectNewPortKey and SerialCommHas compare with plain values. The
 * other helpers build Enum key paths, list device nodes from the machine's PnP manager, and open
 * or write a port through CreateFile and WriteFile.
 */
#include "tests/support/port_machine_fixture.h"

#include "platform/kernel/pnp_manager.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"
#include "portkey/port_key_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace vsp::test {

void PortMachineTest::SetUp() {
    MachineTest::SetUp();
    // The build puts vsp.inf beside the test programs.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    // create_directories accepts an existing Inf folder, but copy_file with default options throws
    // when vsp.inf is already there or missing beside the program.
    std::filesystem::create_directories(TheMachine().WindowsFolder() / "Inf");
    std::filesystem::copy_file(program.parent_path() / "vsp.inf",
                               TheMachine().WindowsFolder() / "Inf" / "vsp.inf");
}

MachineOptions PortMachineTest::MakeOptions() {
    MachineOptions options = MachineTest::MakeOptions();
    options.platform = Kind();
    return options;
}

std::optional<std::pair<DWORD, std::vector<BYTE>>>
PortMachineTest::Value(const std::string& keyPath, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::vector<BYTE> data;
    // The first query passes no buffer and only reports the type and the size needed; the second
    // reads the data into a buffer of exactly that size.
    LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS) {
        data.resize(size);
        result = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    // Catches a failure of either query; the key has been closed on both paths by now.
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    return std::make_pair(type, data);
}

void PortMachineTest::ExpectNewPortKey(const std::string& keyPath, const std::string& portName,
                                       DWORD destinationIp, DWORD remoteDataPort) {
    // Each row names a value and its default; a missing or non-DWORD value reads as nullopt and so
    // never equals the default.
    for (const portkey::NumberValue& row : portkey::kNumbers) {
        const std::string name(row.name);
        EXPECT_EQ(Dword(keyPath, name.c_str()), row.defaultValue) << name;
    }
    EXPECT_EQ(Dword(keyPath, portkey::kLastError), 0u);
    EXPECT_EQ(Dword(keyPath, portkey::kDestinationMacIpMapping), 0u);
    EXPECT_EQ(Dword(keyPath, portkey::kDestinationIp), destinationIp);
    EXPECT_EQ(Dword(keyPath, portkey::kRemoteDataPort), remoteDataPort);
    EXPECT_EQ(Sz(keyPath, portkey::kPortName), portName);
    EXPECT_EQ(Sz(keyPath, portkey::kDestinationEthernet), "0.0.0.0.0.0");
    // The three lists must exist as REG_BINARY with no bytes; ASSERT_TRUE returns from this
    // function at the first missing one, so later lists go unchecked.
    for (const char* list : {portkey::kSwitchPrefix, portkey::kStartChars, portkey::kEndChars}) {
        auto value = Value(keyPath, list);
        ASSERT_TRUE(value) << list;
        EXPECT_EQ(value->first, static_cast<DWORD>(REG_BINARY)) << list;
        EXPECT_TRUE(value->second.empty()) << list;
    }
}

std::optional<DWORD> PortMachineTest::Dword(const std::string& keyPath, const char* name) {
    auto value = Value(keyPath, name);
    // Only a REG_DWORD of exactly 4 bytes counts, so a missing value, another type or another size
    // all give nullopt.
    if (!value || value->first != REG_DWORD || value->second.size() != 4)
        return std::nullopt;
    DWORD number = 0;
    std::memcpy(&number, value->second.data(), 4);
    return number;
}

std::optional<std::string> PortMachineTest::Sz(const std::string& keyPath, const char* name) {
    auto value = Value(keyPath, name);
    // An empty REG_SZ gives nullopt; otherwise the string stops at the first NUL, which drops the
    // stored terminator.
    if (!value || value->first != REG_SZ || value->second.empty())
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value->second.data()));
}

bool PortMachineTest::KeyExists(const std::string& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string PortMachineTest::NodeKey(const std::string& instanceId) {
    return "SYSTEM\\CurrentControlSet\\Enum\\" + instanceId;
}

std::string PortMachineTest::DeviceKey(const std::string& instanceId) {
    return NodeKey(instanceId) + "\\Device Parameters";
}

bool PortMachineTest::SerialCommHas(const std::string& name) {
    // True only when SERIALCOMM holds a REG_SZ value whose data equals its own name, e.g. a value
    // COM5 with data COM5; a missing value compares unequal.
    return Sz("HARDWARE\\DEVICEMAP\\SERIALCOMM", name.c_str()) == name;
}

std::vector<std::string> PortMachineTest::PortNodes() {
    std::vector<std::string> nodes;
    for (const DeviceNodeInfo& node : Machine::Get().Pnp().Nodes())
        if (node.instanceId.rfind("ROOT\\*VSP\\", 0) == 0)
            nodes.push_back(node.instanceId);
    return nodes;
}

HANDLE PortMachineTest::OpenAsApplication(const std::string& name) {
    return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

void PortMachineTest::WriteAsApplication(const std::string& name, const std::string& bytes) {
    HANDLE handle = OpenAsApplication(name);
    // On a failed open ASSERT_NE returns from this function with the last error in the message, so
    // nothing is written or closed.
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    // A short write fails the test even when WriteFile itself reported success.
    EXPECT_EQ(written, bytes.size());
    CloseHandle(handle);
}

void PortMachineTest::RegisterPortsCoInstaller(const std::string& library) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Control\\CoDeviceInstallers", &key),
              ERROR_SUCCESS);
    // REG_MULTI_SZ data: one string "<library>,CoDeviceInstall" followed by two NULs; appending
    // them as characters keeps them inside size(), so RegSetValueExA stores both.
    std::string list = library + ",CoDeviceInstall" + '\0' + '\0';
    RegSetValueExA(key, "{4D36E978-E325-11CE-BFC1-08002BE10318}", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(list.data()), static_cast<DWORD>(list.size()));
    RegCloseKey(key);
}

} // namespace vsp::test
