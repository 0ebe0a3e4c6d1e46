// The main road on Windows 98: an application opens COM9, sets 9600 8N1 and sends bytes that
// the device server echoes, over UDP and TCP with out-of-band commands and over TCP in-band.
// The device server sees the same session the Windows 2000/XP driver gives it.

#include "tests/mirel9x/port9x_fixture.h"
#include "tests/mirel_e2e/device_server.h"

#include <gtest/gtest.h>

namespace mirel9x_test {
namespace {

using mirel_e2e::CheckSession;
using mirel_e2e::DataPortValue;
using mirel_e2e::DestinationIpValue;
using mirel_e2e::ReceivedEvents;
using mirel_e2e::StartDeviceServer;

std::uint32_t Number(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0));
}

struct RoadCase {
    std::string name;
    dsemu::Transport transport;
    bool inband;
};

class MainRoad : public Port9xTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(MainRoad, TheApplicationsBytesAndSettingsReachTheDeviceServerAndComeBack) {
    const RoadCase& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = c.transport, .inband = c.inband});
    ASSERT_NE(server, nullptr);
    std::string instance =
        MakePort("COM9", {{"DestinationIp", Number(DestinationIpValue(*server))},
                          {"RemoteDataPort", Number(DataPortValue(*server))},
                          {"TransportProtocol", c.transport == dsemu::Transport::Tcp ? 1u : 0u},
                          {"OnFly", c.inband ? 2u : 1u}});

    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(LastError(instance), 0u);
    ASSERT_TRUE(ApplyLine(port));
    EXPECT_EQ(Echo(port, "hello"), "hello");
    EXPECT_TRUE(CloseHandle(port));
    EXPECT_EQ(CheckSession(ReceivedEvents(*server), "hello", {"PBR3", "PPR0", "PBB1"}), "");
}

INSTANTIATE_TEST_SUITE_P(Transports, MainRoad,
                         ::testing::Values(RoadCase{"UdpOutOfBand", dsemu::Transport::Udp, false},
                                           RoadCase{"TcpOutOfBand", dsemu::Transport::Tcp, false},
                                           RoadCase{"TcpInBand", dsemu::Transport::Tcp, true}),
                         [](const ::testing::TestParamInfo<RoadCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace mirel9x_test
