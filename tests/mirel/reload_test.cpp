// The configuration door and the reload code: a tool holds the port, rewrites its settings and
// restarts it without Plug and Play.
#include "driver/mirel/port_device.h"
#include "tests/mirel/port_fixture.h"

namespace mirel_test {
namespace {

using ReloadTest = PortTest;

TEST_F(ReloadTest, TheConfigurationDoorHoldsThePortAndReloadTakesTheNewSettings) {
    SetValues({{"OnFly", 1u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_TRUE(WaitForPipeline(1));

    HANDLE door = Open("RoveDiroVODCOM9");
    ASSERT_NE(door, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Control(door, IOCTL_VAVADAPORT_CONFIG_HANDLE, nullptr, 0, nullptr, 0).status,
              STATUS_SUCCESS);
    // While the tool holds the door no application gets the port.
    EXPECT_EQ(Open("COM9"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    SetValues({{"PortName", std::string("COM8")}, {"RXTXLogging", 1u}});
    EXPECT_EQ(Control(door, IOCTL_VAVADAPORT_RELOAD_CONFIG, nullptr, 0, nullptr, 0).status,
              STATUS_SUCCESS);
    ASSERT_TRUE(WaitForPipeline(2));
    EXPECT_EQ(LastError(), 0);
    CloseHandle(door);

    EXPECT_EQ(Open("COM9"), INVALID_HANDLE_VALUE);
    HANDLE port = Open("COM8", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "new", 3, &written, nullptr));
    ASSERT_TRUE(Log().WaitFor("data", 1));
    EXPECT_EQ(Log().SentData(), ToBytes("new"));
    CloseHandle(port);
}

TEST_F(ReloadTest, AReloadToABadNameLeavesThePortStoppedWithItsStatus) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE door = Open("RoveDiroVODCOM9");
    ASSERT_NE(door, INVALID_HANDLE_VALUE);
    SetValues({{"PortName", std::string("COM 8")}});
    EXPECT_EQ(Control(door, IOCTL_VAVADAPORT_RELOAD_CONFIG, nullptr, 0, nullptr, 0).status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), 0xE0000001);
    CloseHandle(door);
    EXPECT_EQ(Open("COM9"), INVALID_HANDLE_VALUE);
}

} // namespace
} // namespace mirel_test
