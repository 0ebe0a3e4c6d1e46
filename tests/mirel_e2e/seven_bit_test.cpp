// A port at 7 data bits whose device server escapes 0xFF in the data (in-band commands, or the
// escaping alone): the application reads 0x7F for it, and the port carries on.

#include "tests/mirel/port_fixture.h"
#include "tests/support/device_server.h"
#include "tests/support/serial_session.h"

#include <gtest/gtest.h>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
class SevenBits : public mirel_test::PortTest, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    SevenBits() : PortTest(mirel_test::PipelineKind::Network) {}
};

TEST_P(SevenBits, AnEscapedFFReachesTheApplicationAs7F) {
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = dsemu::Transport::Tcp, .inband = true});
    ASSERT_NE(server, nullptr);
    auto number = [](const std::string& text) {
        return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
    };
    SetValues({{"DestinationIp", number(DestinationIpValue(*server))},
               {"RemoteDataPort", number(DataPortValue(*server))},
               {"TransportProtocol", 1u},
               {"OnFly", GetParam()}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SevenBitEchoFailures(port), "");
    EXPECT_TRUE(CloseHandle(port));
}

INSTANTIATE_TEST_SUITE_P(OnTheFlyModes, SevenBits, ::testing::ValuesIn(kEscapingModes),
                         EscapingModeName);

} // namespace
} // namespace mirel_e2e
