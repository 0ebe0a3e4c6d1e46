#include "tests/automation/portman_fixture.h"

#include "platform/com/dispatch_driver.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/kernel/rtl.h"
#include "platform/machine/machine.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"

#include <cstring>
#include <filesystem>

#include <poll.h>

namespace portman_test {

SecondDataPort::SecondDataPort(const std::string& ip)
    : m_socket(vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::Yes)) {
    std::uint32_t address = 0;
    vsp::net::ParseAddress(ip, &address);
    if (m_socket.Bind(vsp::net::Policy(), {address, 0}) == 0)
        m_socket.LocalEndpoint(&m_bound);
}

std::string SecondDataPort::Next() {
    pollfd ready{m_socket.Fd(), POLLIN, 0};
    if (m_bound.port == 0 || ::poll(&ready, 1, 10000) != 1)
        return {};
    char datagram[64] = {};
    long received = m_socket.ReceiveFrom(datagram, sizeof datagram, nullptr, nullptr);
    return std::string(datagram, received > 0 ? static_cast<size_t>(received) : 0);
}

void PortManTest::SetUp() {
    MachineTest::SetUp();
    // What the product's setup leaves: the port driver's INF file and the registered library.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::create_directories(TheMachine().WindowsFolder() / "Inf");
    std::filesystem::copy_file(program.parent_path() / "vsp.inf",
                               TheMachine().WindowsFolder() / "Inf" / "vsp.inf");
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    HMODULE module = LoadLibraryA("PortMan.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    FreeLibrary(module);
}

void PortManTest::TearDown() {
    vsp::ClearCallFailures();
    // The library learns the system's kind when it is loaded: the next test loads it afresh.
    CoFreeUnusedLibraries();
    CoUninitialize();
    MachineTest::TearDown();
}

vsp::MachineOptions PortManTest::MakeOptions() {
    vsp::MachineOptions options = MachineTest::MakeOptions();
    options.platform = Kind();
    return options;
}

ComPtr<IDispatch> PortManTest::CreateManager() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Ombrel.PortManager", &clsid), S_OK);
    ComPtr<IDispatch> manager;
    HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                      reinterpret_cast<void**>(manager.Receive()));
    EXPECT_EQ(result, S_OK);
    return manager;
}

CallResult PortManTest::Call(IDispatch* object, const char16_t* member, WORD flags,
                             std::vector<Variant> arguments) {
    vsp::com::DispatchCall made =
        vsp::com::InvokeByName(object, member, flags, std::move(arguments));
    CallResult call;
    call.result = made.result;
    call.value = std::move(made.value);
    call.failure = made.failure;
    call.source = vsp::Utf8(made.source);
    call.description = vsp::Utf8(made.description);
    return call;
}

Variant PortManTest::Get(IDispatch* object, const char16_t* member,
                         std::vector<Variant> arguments) {
    CallResult call =
        Call(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(arguments));
    EXPECT_TRUE(SUCCEEDED(call.result))
        << vsp::Utf8(member) << ": 0x" << std::hex << call.result << " " << call.description;
    return call.value;
}

CallResult PortManTest::Put(IDispatch* object, const char16_t* member, Variant value) {
    return Call(object, member, DISPATCH_PROPERTYPUT, {std::move(value)});
}

ComPtr<IDispatch> PortManTest::Object(const Variant& value) {
    if (value.Get()->vt != VT_DISPATCH)
        return {};
    return ComPtr<IDispatch>(value.Get()->pdispVal);
}

std::string PortManTest::Text(const Variant& value) {
    Variant text;
    if (FAILED(VariantChangeType(text.Receive(), value.Get(), 0, VT_BSTR)))
        return "<not text>";
    return vsp::com::ToAnsi(text.Get()->bstrVal);
}

LONG PortManTest::Number(const Variant& value) {
    Variant number;
    if (FAILED(VariantChangeType(number.Receive(), value.Get(), 0, VT_I4)))
        return -999999;
    return number.Get()->lVal;
}

ComPtr<IDispatch>
PortManTest::Config(IDispatch* manager,
                    const std::vector<std::pair<const char16_t*, Variant>>& properties) {
    ComPtr<IDispatch> config = Object(Get(manager, u"GetDefaultConfig"));
    EXPECT_TRUE(config);
    for (const auto& [name, value] : properties) {
        CallResult put = Put(config.Get(), name, value);
        EXPECT_EQ(put.result, S_OK) << vsp::Utf8(name);
    }
    return config;
}

std::optional<std::pair<DWORD, std::vector<BYTE>>> PortManTest::Value(const std::string& keyPath,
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

std::optional<DWORD> PortManTest::Dword(const std::string& keyPath, const char* name) {
    auto value = Value(keyPath, name);
    if (!value || value->first != REG_DWORD || value->second.size() != 4)
        return std::nullopt;
    DWORD number = 0;
    std::memcpy(&number, value->second.data(), 4);
    return number;
}

std::optional<std::string> PortManTest::Sz(const std::string& keyPath, const char* name) {
    auto value = Value(keyPath, name);
    if (!value || value->first != REG_SZ || value->second.empty())
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value->second.data()));
}

bool PortManTest::KeyExists(const std::string& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string PortManTest::NodeKey(const std::string& instanceId) {
    return "SYSTEM\\CurrentControlSet\\Enum\\" + instanceId;
}

std::string PortManTest::DeviceKey(const std::string& instanceId) {
    return NodeKey(instanceId) + "\\Device Parameters";
}

bool PortManTest::SerialCommHas(const std::string& name) {
    return Sz("HARDWARE\\DEVICEMAP\\SERIALCOMM", name.c_str()) == name;
}

std::vector<std::string> PortManTest::PortNodes() {
    std::vector<std::string> nodes;
    for (const vsp::DeviceNodeInfo& node : vsp::Machine::Get().Pnp().Nodes())
        if (node.instanceId.rfind("ROOT\\*VSP\\", 0) == 0)
            nodes.push_back(node.instanceId);
    return nodes;
}

HANDLE PortManTest::OpenAsApplication(const std::string& name) {
    return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

} // namespace portman_test
