// Every serial setting an application can give reaches the device server as the command the
// protocol numbers it with: a Windows 2000 port in this test's machine with its own network
// transports, on every on-the-fly path, against a device server on loopback.

#include "tests/mirel/port_fixture.h"
#include "tests/support/command_table.h"
#include "tests/support/device_server.h"

#include <gtest/gtest.h>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
class CommandsOnTheWire : public mirel_test::PortTest,
                          public ::testing::WithParamInterface<OnFlyPath> {
protected:
    CommandsOnTheWire() : PortTest(mirel_test::PipelineKind::Network) {}
};

TEST_P(CommandsOnTheWire, EverySettingSendsItsCode) {
    const OnFlyPath& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = c.transport, .inband = c.inband});
    ASSERT_NE(server, nullptr);
    auto number = [](const std::string& text) {
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
    };
    SetValues({{"DestinationIp", number(DestinationIpValue(*server))},
               {"RemoteDataPort", number(DataPortValue(*server))},
               {"TransportProtocol", c.transport == dsemu::Transport::Tcp ? 1u : 0u},
               {"OnFly", c.inband ? 2u : 1u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // In-band, a setting request sends only its own command: the handflow's is PFC alone.
    EXPECT_EQ(ApplyEveryRow(port, *server, c.inband ? PinReports::NotSent : PinReports::WithFlow),
              "");
    EXPECT_TRUE(CloseHandle(port));
}

INSTANTIATE_TEST_SUITE_P(Paths, CommandsOnTheWire, ::testing::ValuesIn(OnFlyPaths()),
                         OnFlyPathName);

} // namespace
} // namespace mirel_e2e
