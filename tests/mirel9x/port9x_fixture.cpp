/*
 * Sets up Windows 98 machine tests with a virtual COM port, then drives that port the way a Win32
 * application would. MakePort first maps the "*VSP" hardware ID to the port driver's device file
 * under VCOMM's port drivers key. It then creates a root device node and has SetValues write the
 * caller's settings, plus PortName, into that node's Device Parameters key. ServerSettings turns a
 * device server's configuration into such settings, and Open, ApplyLine, SetReadLimit and Echo
 * then act on the opened handle.
 */
#include "tests/mirel9x/port9x_fixture.h"

#include "platform/kernel/pnp_manager.h"
#include "platform/win32/registry.h"
#include "platform/win32/sync.h"
#include "tests/support/device_server.h"

#include <gtest/gtest.h>

namespace mirel9x_test {

namespace {

constexpr const char* kPortDriversKey =
    "System\\CurrentControlSet\\Services\\VxD\\VCOMM\\PortDrivers";

std::string DeviceKey(const std::string& instance) {
    return "System\\CurrentControlSet\\Enum\\" + instance + "\\Device Parameters";
}

// A uint32_t setting is stored as REG_DWORD, anything else as REG_SZ; the byte count includes the
// terminating NUL, so "COM9" writes 5 bytes.
void WriteValue(HKEY key, const std::string& name, const Setting& value) {
    LONG result = 0;
    if (const auto* number = std::get_if<std::uint32_t>(&value))
        result = RegSetValueExA(key, name.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(number), sizeof(*number));
    else {
        const std::string& text = std::get<std::string>(value);
        result = RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1));
    }
    // An ASSERT in a void helper returns only from this helper, so the failing value's name is
    // reported and the caller goes on writing.
    ASSERT_EQ(result, 0) << name;
}

} // namespace

vsp::MachineOptions Port9xTest::MakeOptions() {
    vsp::MachineOptions options = MachineTest::MakeOptions();
    options.platform = vsp::PlatformKind::Windows98Me;
    return options;
}

std::map<std::string, Setting> Port9xTest::ServerSettings(const dsemu::Emulator& server) {
    // Base 0 lets the text be decimal, 0x-prefixed hex or 0-prefixed octal.
    auto number = [](const std::string& text) {
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
    };
    const dsemu::Config& config = server.Configuration();
    // TransportProtocol is 1 for TCP and 0 for UDP; OnFly 2 puts commands in-band, 1 sends them
    // apart from the data.
    return {{"DestinationIp", number(vsp::test::DestinationIpValue(server))},
            {"RemoteDataPort", number(vsp::test::DataPortValue(server))},
            {"TransportProtocol", config.transport == dsemu::Transport::Tcp ? 1u : 0u},
            {"OnFly", config.inband ? 2u : 1u}};
}

std::string Port9xTest::MakePort(const std::string& name,
                                 const std::map<std::string, Setting>& settings) {
    HKEY drivers = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPortDriversKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &drivers, nullptr),
              0);
    WriteValue(drivers, "*VSP", std::string("MIREL9X.VXD"));
    RegCloseKey(drivers);

    vsp::RootDeviceSpec spec; // no service: VCOMM's port driver serves it
    std::string instance;
    EXPECT_EQ(TheMachine().Pnp().CreateRootDevice(spec, &instance), STATUS_SUCCESS);
    // PortName is written over the copy, so it wins over any PortName in `settings`.
    std::map<std::string, Setting> all = settings;
    all["PortName"] = name;
    SetValues(instance, all);
    return instance;
}

void Port9xTest::SetValues(const std::string& instance,
                           const std::map<std::string, Setting>& settings) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, DeviceKey(instance).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    for (const auto& [name, value] : settings)
        WriteValue(key, name, value);
    RegCloseKey(key);
}

std::uint32_t Port9xTest::LastError(const std::string& instance) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DeviceKey(instance).c_str(), 0, KEY_READ, &key) != 0)
        return 0xFFFFFFFF;
    // Preset so that a LastError value the query does not fill reads as 0xFFFFFFFF, like an
    // unopenable key.
    DWORD value = 0xFFFFFFFF;
    DWORD size = sizeof(value);
    DWORD type = 0;
    RegQueryValueExA(key, "LastError", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

HANDLE Port9xTest::Open(const std::string& name, DWORD flags) {
    std::string path = "\\\\.\\" + name;
    // Each char is copied into one char16_t, which keeps ASCII names such as "\\.\COM9" unchanged.
    std::u16string wide(path.begin(), path.end());
    // Share mode 0 opens the port exclusively.
    return CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

bool Port9xTest::ApplyLine(HANDLE port) {
    // The current DCB is read first, so only rate, size, parity and stop bits change and every
    // other field keeps the driver's value.
    DCB dcb{};
    if (!GetCommState(port, &dcb))
        return false;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return SetCommState(port, &dcb) != FALSE;
}

bool Port9xTest::SetReadLimit(HANDLE port, DWORD milliseconds) {
    // With every other timeout zero, a ReadFile returns after at most `milliseconds` in all, with
    // no interval or per-byte limit.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = milliseconds;
    return SetCommTimeouts(port, &timeouts) != FALSE;
}

std::string Port9xTest::Echo(HANDLE port, const std::string& text) {
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(written, text.size());
    EXPECT_TRUE(SetReadLimit(port, 10000));
    std::string back(text.size(), '\0');
    DWORD read = 0;
    ReadFile(port, back.data(), static_cast<DWORD>(back.size()), &read, nullptr);
    // A read that times out returns fewer bytes; trimming to `read` returns only what arrived, for
    // example "hel" for 3 of "hello"'s 5 bytes.
    back.resize(read);
    return back;
}

} // namespace mirel9x_test
