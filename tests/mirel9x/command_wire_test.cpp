// Every serial setting an application can give reaches the device server as the command the
// protocol numbers it with, on Windows 98: out-of-band through the synchronisation, in-band as
// each change of the DCB, against a device server on loopback.

#include "tests/mirel9x/port9x_fixture.h"
#include "tests/mirel_e2e/command_table.h"
#include "tests/mirel_e2e/device_server.h"

#include <gtest/gtest.h>

namespace mirel9x_test {
namespace {

class CommandsOnTheWire : public Port9xTest,
                          public ::testing::WithParamInterface<mirel_e2e::OnFlyPath> {};

TEST_P(CommandsOnTheWire, EverySettingSendsItsCode) {
    const mirel_e2e::OnFlyPath& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        mirel_e2e::StartDeviceServer({.transport = c.transport, .inband = c.inband});
    ASSERT_NE(server, nullptr);
    MakePort("COM9", ServerSettings(*server));
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(mirel_e2e::ApplyEveryRow(port, *server, mirel_e2e::PinReports::WithFlow), "");
    EXPECT_TRUE(CloseHandle(port));
}

INSTANTIATE_TEST_SUITE_P(Paths, CommandsOnTheWire, ::testing::ValuesIn(mirel_e2e::OnFlyPaths()),
                         mirel_e2e::OnFlyPathName);

} // namespace
} // namespace mirel9x_test
