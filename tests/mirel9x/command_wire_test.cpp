// Every serial setting an application can give reaches the device server as the command the
// protocol numbers it with, on Windows 98: out-of-band through the synchronisation, in-band as
// each change of the DCB, against a device server on loopback.

#include "tests/mirel9x/port9x_fixture.h"
#include "tests/support/command_table.h"
#include "tests/support/device_server.h"

#include <gtest/gtest.h>

namespace mirel9x_test {
namespace {

class CommandsOnTheWire : public Port9xTest,
                          public ::testing::WithParamInterface<vsp::test::OnFlyPath> {};

TEST_P(CommandsOnTheWire, EverySettingSendsItsCode) {
    const vsp::test::OnFlyPath& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        vsp::test::StartDeviceServer({.transport = c.transport, .inband = c.inband});
    ASSERT_NE(server, nullptr);
    MakePort("COM9", ServerSettings(*server));
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(vsp::test::ApplyEveryRow(port, *server, vsp::test::PinReports::WithFlow), "");
    EXPECT_TRUE(CloseHandle(port));
}

INSTANTIATE_TEST_SUITE_P(Paths, CommandsOnTheWire, ::testing::ValuesIn(vsp::test::OnFlyPaths()),
                         vsp::test::OnFlyPathName);

} // namespace
} // namespace mirel9x_test
