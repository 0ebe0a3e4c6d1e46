// PortMan on a machine booted as Windows 98 with the 9x port driver installed as its setup
// leaves it: ports added under Root\*VSP are served by mirel-9x through VCOMM, carry data to the
// device server, and are held for their configuration through the escape the tools send.

#include "platform/kernel/rtl.h"
#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"
#include "tests/automation/portman_fixture.h"
#include "tests/support/device_server.h"

#include <gtest/gtest.h>

namespace portman_test {
namespace {

using namespace std::chrono_literals;

constexpr char kPortDriversKey[] = "System\\CurrentControlSet\\Services\\VxD\\VCOMM\\PortDrivers";
constexpr char kFirstNode[] = "ROOT\\*VSP\\0000";

class NineXDriverTest : public PortManTest {
protected:
    vsp::PlatformKind Kind() const override { return vsp::PlatformKind::Windows98Me; }
    void SetUp() override {
        PortManTest::SetUp();
        // The setup's entry that makes VCOMM load the port driver for "*VSP" nodes.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPortDriversKey, 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        static constexpr char kDeviceFile[] = "MIREL9X.VXD";
        ASSERT_EQ(RegSetValueExA(key, "*VSP", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDeviceFile),
                                 sizeof kDeviceFile),
                  0);
        RegCloseKey(key);
    }

    // A port added through the manager for `server`'s data port; null when the add failed.
    ComPtr<IDispatch> AddPort(IDispatch* manager, const dsemu::Emulator& server) {
        ComPtr<IDispatch> config =
            Config(manager, {{u"Name", Variant(u"COM3")},
                             {u"Address", Variant(vsp::Utf16(server.Configuration().ip))},
                             {u"Port", Variant(static_cast<LONG>(server.Snapshot().dataPort))}});
        CallResult added = Call(manager, u"Add", DISPATCH_METHOD, {Variant(config.Get())});
        EXPECT_EQ(added.result, S_OK) << added.description;
        return Object(added.value);
    }
};

TEST_F(NineXDriverTest, AnAddedPortCarriesTheApplicationsBytesBothWays) {
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer();
    ASSERT_NE(server, nullptr);
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port = AddPort(manager.Get(), *server);
    ASSERT_TRUE(port);
    EXPECT_EQ(PortNodes(), std::vector<std::string>{kFirstNode});

    HANDLE handle = OpenAsApplication("COM3");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle, "hello", 5, &written, nullptr));
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = 10000;
    ASSERT_TRUE(SetCommTimeouts(handle, &timeouts));
    char back[5] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(handle, back, sizeof back, &read, nullptr));
    EXPECT_EQ(std::string(back, read), "hello");
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(vsp::test::ReceivedData(*server), "hello");
    // The driver's account of the open, read back by the port object.
    EXPECT_EQ(Number(Get(port.Get(), u"LastError")), 0);
    EXPECT_EQ(Dword(DeviceKey(kFirstNode), "LastError"), 0u);
}

// A locked port is held through the configuration escape: applications are refused, the
// lock sends nothing to the device server, and a new data port stored meanwhile is taken at
// the next open, with no traffic to the old one.
TEST_F(NineXDriverTest, ALockedPortRefusesApplicationsAndTheNextOpenTakesTheNewSettings) {
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer({.echo = false});
    ASSERT_NE(server, nullptr);
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port = AddPort(manager.Get(), *server);
    ASSERT_TRUE(port);

    SecondDataPort newPort(server->Configuration().ip);
    ASSERT_NE(newPort.Port(), 0);

    EXPECT_EQ(Get(port.Get(), u"LockPort").Get()->boolVal, VARIANT_TRUE);
    HANDLE refused = OpenAsApplication("COM3");
    EXPECT_EQ(refused, INVALID_HANDLE_VALUE);
    ComPtr<IDispatch> changed = Object(Get(port.Get(), u"Config"));
    ASSERT_EQ(Put(changed.Get(), u"Port", Variant(static_cast<LONG>(newPort.Port()))).result, S_OK);
    ASSERT_EQ(Put(port.Get(), u"Config", Variant(changed.Get())).result, S_OK);
    EXPECT_EQ(Dword(DeviceKey(kFirstNode), "RemoteDataPort"), newPort.Port());
    EXPECT_EQ(Get(port.Get(), u"UnlockPort").Get()->vt, VT_EMPTY);
    // Neither the lock nor the change sent the device server anything.
    EXPECT_EQ(server->FrameCount(dsemu::Channel::Command, dsemu::Direction::Received), 0u);
    EXPECT_EQ(server->FrameCount(dsemu::Channel::DataUdp, dsemu::Direction::Received), 0u);

    HANDLE handle = OpenAsApplication("COM3");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(handle, "two", 3, &written, nullptr));
    EXPECT_EQ(newPort.Next(), "two");
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(server->FrameCount(dsemu::Channel::DataUdp, dsemu::Direction::Received), 0u);
}

TEST_F(NineXDriverTest, AnOpenPortIsNeitherLockedNorRemoved) {
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer({.echo = false});
    ASSERT_NE(server, nullptr);
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port = AddPort(manager.Get(), *server);
    ASSERT_TRUE(port);
    HANDLE handle = OpenAsApplication("COM3");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(Get(port.Get(), u"LockPort").Get()->boolVal, VARIANT_FALSE);
    EXPECT_EQ(Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(0)}).failure, E_FAIL);
    EXPECT_EQ(PortNodes(), std::vector<std::string>{kFirstNode});
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(0)}).result, S_OK);
    EXPECT_TRUE(PortNodes().empty());
}

} // namespace
} // namespace portman_test
