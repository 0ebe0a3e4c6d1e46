// The vspbox program end to end: `vspbox port set` makes a virtual port to a device server on
// loopback, `vspbox term` is the application on it, and the device server (dsemu, in this test
// process) shows what reached it. Every vspbox run boots the machine in the test's state folder
// and checks its own shutdown (a machine that leaves anything behind makes vspbox fail).

#include "tests/mirel_e2e/device_server.h"
#include "tests/mirel_e2e/vspbox_run.h"
#include "tests/support/machine_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirel_e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class VspboxTest : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) {
        ProgramResult result = RunVspbox(m_state.Path(), arguments);
        return result;
    }
    // Runs and expects success; the output.
    std::string RunOk(const std::vector<std::string>& arguments) {
        ProgramResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        return result.output;
    }

private:
    vsp::test::TempFolder m_state;
};

struct TermCase {
    std::string name;
    dsemu::Transport transport;
    bool inband;
    friend void PrintTo(const TermCase& c, std::ostream* out) { *out << c.name; }
};

class TermOverNetwork : public VspboxTest, public ::testing::WithParamInterface<TermCase> {};

// The plainest session: an application on COM9 at 9600 8N1 sends "hello" and reads the echo.
TEST_P(TermOverNetwork, TheApplicationsBytesAndSettingsReachTheDeviceServer) {
    const TermCase& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = c.transport, .inband = c.inband});
    ASSERT_NE(server, nullptr);
    std::string set = RunOk({"port", "set", "COM9", "DestinationIp=" + DestinationIpValue(*server),
                             "RemoteDataPort=" + DataPortValue(*server),
                             c.transport == dsemu::Transport::Tcp ? "TransportProtocol=1"
                                                                  : "TransportProtocol=0",
                             c.inband ? "OnFly=2" : "OnFly=1"});
    EXPECT_THAT(set, HasSubstr("COM9 (ROOT\\PORTS\\0000): running (LastError 0x00000000)"));

    std::string term = RunOk({"term", "COM9", "--baud", "9600", "--parity", "none", "--bits", "8",
                              "--send", "hello", "--read", "5", "--monitor"});
    EXPECT_THAT(term, HasSubstr("sent 5 bytes"));
    EXPECT_THAT(term, HasSubstr("read 5 bytes: hello"));
    // Every command had its reply in time: the ones sent while a setting request's own
    // command was connecting included.
    EXPECT_THAT(term, Not(HasSubstr("timed out")));
    EXPECT_THAT(term, Not(HasSubstr("failed")));
    EXPECT_EQ(CheckSession(ReceivedEvents(*server), "hello", {"PBR3", "PPR0", "PBB1"}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Transports, TermOverNetwork,
    ::testing::Values(TermCase{"UdpOutOfBand", dsemu::Transport::Udp, false},
                      TermCase{"TcpOutOfBand", dsemu::Transport::Tcp, false},
                      TermCase{"TcpInBand", dsemu::Transport::Tcp, true}),
    [](const ::testing::TestParamInfo<TermCase>& info) { return info.param.name; });

TEST_F(VspboxTest, TermWithMonitorShowsThePortsRecords) {
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer();
    ASSERT_NE(server, nullptr);
    RunOk({"port", "set", "COM9", "DestinationIp=" + DestinationIpValue(*server),
           "RemoteDataPort=" + DataPortValue(*server), "RXTXLogging=1"});
    std::string term =
        RunOk({"term", "COM9", "--baud", "19200", "--send", "abc", "--read", "3", "--monitor"});
    std::string peer = server->Configuration().ip + ":" + DataPortValue(*server);
    for (const std::string& line :
         {std::string("monitor: COM9 port opened"),
          "monitor: COM9 command 1 (baud rate) value 4 done, status 0x00000000, device server " +
              server->Configuration().ip,
          std::string("monitor: COM9 data sent (3 bytes) 61 62 63"),
          "monitor: COM9 connected to " + peer + " over UDP",
          std::string("monitor: COM9 data received (3 bytes) 61 62 63"),
          std::string("monitor: COM9 port closed"), std::string("read 3 bytes: abc")})
        EXPECT_THAT(term, HasSubstr(line + "\n"));
    // The ports are given back at the end of the monitor; they start again at the next boot.
    EXPECT_THAT(RunOk({"port", "list"}), HasSubstr("started      running (0x00000000)"));
}

TEST_F(VspboxTest, MonitorRunsAnyCommandWithTheRecords) {
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer();
    ASSERT_NE(server, nullptr);
    RunOk({"port", "set", "COM4", "DestinationIp=" + DestinationIpValue(*server),
           "RemoteDataPort=" + DataPortValue(*server)});
    std::string term = RunOk({"monitor", "term", "COM4", "--send", "x"});
    EXPECT_THAT(term, HasSubstr("monitor: COM4 port opened\n"));
    EXPECT_THAT(term, HasSubstr("monitor: COM4 port closed\n"));
    EXPECT_EQ(Run({"monitor"}).exitCode, 2);
    EXPECT_EQ(Run({"monitor", "monitor", "port", "list"}).exitCode, 2);
}

// Bad names and taken names: the port does not start, and its status says why.
TEST_F(VspboxTest, PortListShowsWhyAPortDidNotStart) {
    std::string bad = RunOk({"port", "set", "COM8", "PortName=COM 8"});
    EXPECT_THAT(bad, HasSubstr("invalid configuration (LastError 0xE0000001)"));
    RunOk({"port", "set", "COM9"});
    std::string taken = RunOk({"port", "set", "COM7", "PortName=COM9"});
    EXPECT_THAT(taken, HasSubstr("COM name in use (LastError 0xE0000002)"));
    RunOk({"port", "set", "COM6", "PortName=..\\COM6"});

    std::string list = RunOk({"port", "list"});
    EXPECT_THAT(list, HasSubstr("COM 8    ROOT\\PORTS\\0000    not started  invalid configuration "
                                "(0xE0000001)"));
    EXPECT_THAT(list, HasSubstr("COM9     ROOT\\PORTS\\0001    started      running (0x00000000)"));
    EXPECT_THAT(list, HasSubstr("COM9     ROOT\\PORTS\\0002    not started  COM name in use "
                                "(0xE0000002)"));
    EXPECT_THAT(list, HasSubstr("..\\COM6  ROOT\\PORTS\\0003    not started  invalid "
                                "configuration (0xE0000001)"));

    // Removing the port that holds the name lets the other one have it at the next boot.
    EXPECT_THAT(RunOk({"port", "remove", "COM9"}), HasSubstr("COM9 removed"));
    list = RunOk({"port", "list"});
    EXPECT_THAT(list, HasSubstr("COM9     ROOT\\PORTS\\0002    started      running (0x00000000)"));
}

TEST_F(VspboxTest, TheDemoRunsOnAFreshMachine) {
    ProgramResult demo = Run({"demo"});
    ASSERT_EQ(demo.exitCode, 0) << demo.output << demo.errors;
    for (const char* line :
         {"read 5 bytes: hello\n", "read 5 bytes: world\n", "monitor: COM3 port opened\n",
          "monitor: COM3 data sent (5 bytes) 68 65 6C 6C 6F\n", "received on command: PBR4\n",
          "received on data-udp: hello\n", "sent on data-udp: world\n",
          "machine shut down cleanly\n"})
        EXPECT_THAT(demo.output, HasSubstr(line));
}

} // namespace
} // namespace mirel_e2e
