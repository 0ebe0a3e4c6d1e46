// A Windows 98 port at 7 data bits whose device server escapes 0xFF in the data (in-band
// commands, or the escaping alone): the application reads 0x7F for it, and the port carries on.

#include "tests/mirel9x/port9x_fixture.h"
#include "tests/support/device_server.h"
#include "tests/support/serial_session.h"

#include <gtest/gtest.h>

namespace mirel9x_test {
namespace {

class SevenBits : public Port9xTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(SevenBits, AnEscapedFFReachesTheApplicationAs7F) {
    std::unique_ptr<dsemu::Emulator> server =
        vsp::test::StartDeviceServer({.transport = dsemu::Transport::Tcp, .inband = true});
    ASSERT_NE(server, nullptr);
    std::map<std::string, Setting> settings = ServerSettings(*server);
    settings["OnFly"] = GetParam();
    MakePort("COM9", settings);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(vsp::test::SevenBitEchoFailures(port), "");
    EXPECT_TRUE(CloseHandle(port));
}

INSTANTIATE_TEST_SUITE_P(OnTheFlyModes, SevenBits, ::testing::ValuesIn(vsp::test::kEscapingModes),
                         vsp::test::EscapingModeName);

} // namespace
} // namespace mirel9x_test
