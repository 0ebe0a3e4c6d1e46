// `vspbox term` against the device servers the protocol allows, on Windows 2000 and Windows 98
// machines: replies worded in each way the protocol lets a device server word them, a lost
// command, bytes written just before the close, a device server that is gone. The session's
// exit says whether everything asked for happened.

#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// How many times `part` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class TermDelivery : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) {
        return RunVspbox(m_state.Path(), arguments);
    }
    // Adds COM9 on the machine `kind` ("2000" or "98"), pointed at nothing yet.
    void AddPort(const std::string& kind, const std::vector<std::string>& settings = {}) {
        std::vector<std::string> arguments = {"--os", kind, "port", "add", "COM9"};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        ProgramResult added = Run(arguments);
        ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
    }

    vsp::test::TempFolder m_state;
};

struct KindCase {
    std::string name;
    std::string kind;  // the machine: "2000" or "98"
    std::string items; // the device server after its address (--dsemu)
    friend void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }
};

class DeviceServerKinds : public TermDelivery, public ::testing::WithParamInterface<KindCase> {};

// Whatever the wording of its replies, the settings synchronisation completes at the first try
// of every command and the echo comes back.
TEST_P(DeviceServerKinds, TheEchoComesBackWithoutATimeOut) {
    const KindCase& c = GetParam();
    AddPort(c.kind);
    ProgramResult result = Run({"term", "COM9", "--dsemu", UniqueLoopback() + c.items, "--send",
                                "hello", "--read", "5", "--monitor"});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("read 5 bytes: hello\n"));
    EXPECT_THAT(result.output, HasSubstr("command 9 (pin reports) value 20 (DSR and CTS) done"));
    EXPECT_THAT(result.output, Not(HasSubstr("timed out")));
    EXPECT_THAT(result.output, Not(HasSubstr("dropped")));
    EXPECT_THAT(result.output, Not(HasSubstr("switched off")));
}

// The device server leaves the first command unanswered, as a lost datagram does: that one
// command is tried again, once.
TEST_P(DeviceServerKinds, OneLostCommandCostsOneRetry) {
    const KindCase& c = GetParam();
    AddPort(c.kind);
    ProgramResult result =
        Run({"term", "COM9", "--dsemu", UniqueLoopback() + c.items + ",ignore=1", "--send", "hello",
             "--read", "5", "--timeout", "8000", "--monitor"});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("read 5 bytes: hello\n"));
    EXPECT_EQ(Occurrences(result.output, " timed out,"), 1u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("command 5 (read DSR) value 0 timed out"));
    EXPECT_THAT(result.output, Not(HasSubstr("switched off")));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DeviceServerKinds,
    ::testing::Values(KindCase{"EchoedOn2000", "2000", ",echo"},
                      KindCase{"FixedNumberOn2000", "2000", ",echo,reply=0"},
                      KindCase{"BareLetterOn2000", "2000", ",echo,reply=letter"},
                      KindCase{"EchoedOn98", "98", ",echo"},
                      KindCase{"FixedNumberOn98", "98", ",echo,reply=0"},
                      KindCase{"BareLetterOn98", "98", ",echo,reply=letter"},
                      KindCase{"EchoedInBand", "2000", ",echo,inband"},
                      KindCase{"FixedNumberInBand", "2000", ",echo,inband,reply=0"},
                      KindCase{"BareLetterInBand", "2000", ",echo,inband,reply=letter"}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

struct CloseCase {
    std::string name;
    std::string kind;
    dsemu::Transport transport;
    bool immediate;
    friend void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }
};

class TermWriteThenClose : public TermDelivery, public ::testing::WithParamInterface<CloseCase> {};

// The application writes and closes at once, with nothing read: every byte reaches the device
// server, whether it leaves at once or waits in a packet, over UDP or TCP.
TEST_P(TermWriteThenClose, EveryByteReachesTheDeviceServer) {
    const CloseCase& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = c.transport, .echo = false});
    ASSERT_NE(server, nullptr);
    AddPort(c.kind,
            {"Address=" + server->Configuration().ip, "Port=" + DataPortValue(*server),
             c.transport == dsemu::Transport::Tcp ? "TransportProtocol=1" : "TransportProtocol=0",
             c.immediate ? "SendDataImmediatly=True" : "SendDataImmediatly=False",
             "UseMaxDelay=False"});
    const std::string text = "0123456789";
    for (int run = 0; run < 2; ++run) {
        ProgramResult result = Run({"term", "COM9", "--send", text});
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        EXPECT_THAT(result.output, HasSubstr("sent 10 bytes\n"));
    }
    dsemu::Channel channel =
        c.transport == dsemu::Transport::Tcp ? dsemu::Channel::DataTcp : dsemu::Channel::DataUdp;
    EXPECT_TRUE(server->WaitForBytes(channel, dsemu::Direction::Received, 2 * text.size(), 10s));
    EXPECT_EQ(ReceivedData(*server), text + text);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TermWriteThenClose,
    ::testing::Values(CloseCase{"UdpImmediateOn2000", "2000", dsemu::Transport::Udp, true},
                      CloseCase{"UdpPacketisedOn2000", "2000", dsemu::Transport::Udp, false},
                      CloseCase{"TcpImmediateOn2000", "2000", dsemu::Transport::Tcp, true},
                      CloseCase{"TcpPacketisedOn2000", "2000", dsemu::Transport::Tcp, false},
                      CloseCase{"UdpImmediateOn98", "98", dsemu::Transport::Udp, true},
                      CloseCase{"UdpPacketisedOn98", "98", dsemu::Transport::Udp, false},
                      CloseCase{"TcpImmediateOn98", "98", dsemu::Transport::Tcp, true},
                      CloseCase{"TcpPacketisedOn98", "98", dsemu::Transport::Tcp, false}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

class GoneDeviceServer : public TermDelivery, public ::testing::WithParamInterface<std::string> {};

// The device server is gone: the bytes written cannot leave. The close says so in the monitor,
// and the session tells how many and fails.
TEST_P(GoneDeviceServer, TheCloseSaysWhatDidNotLeave) {
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = dsemu::Transport::Tcp, .echo = false});
    ASSERT_NE(server, nullptr);
    AddPort(GetParam(), {"Address=" + server->Configuration().ip, "Port=" + DataPortValue(*server),
                         "TransportProtocol=1", "OnTheFlyCommands=0", "ConnectionMode=cmOnData"});
    server->Stop();
    ProgramResult result = Run({"term", "COM9", "--send", "hello", "--monitor"});
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    EXPECT_THAT(result.output,
                HasSubstr("monitor: COM9 at the close, 5 bytes written to the port were not sent"));
    EXPECT_THAT(result.errors,
                HasSubstr("COM9: 5 bytes written to the port did not leave it before it closed\n"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, GoneDeviceServer, ::testing::Values("2000", "98"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return "On" + info.param;
                         });

struct SlowReaderCase {
    std::string name;
    std::string kind;
    std::size_t size;    // bytes sent from a file
    std::string timeout; // --timeout, the port's write time-out and so its close's bound
    friend void PrintTo(const SlowReaderCase& c, std::ostream* out) { *out << c.name; }
};

class SlowReader : public TermDelivery, public ::testing::WithParamInterface<SlowReaderCase> {};

// The device server takes its TCP data as a 115200-baud line drains them, about 11.5 KB/s. The
// session's close waits while it takes what was sent, within the close's bound: all of it
// arrives.
TEST_P(SlowReader, TheCloseWaitsWhileItTakesEverything) {
    const SlowReaderCase& c = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = dsemu::Transport::Tcp, .echo = false});
    ASSERT_NE(server, nullptr);
    dsemu::Knobs knobs = server->GetKnobs();
    knobs.dataReadRate = 11500;
    server->SetKnobs(knobs);
    AddPort(c.kind, {"Address=" + server->Configuration().ip, "Port=" + DataPortValue(*server),
                     "TransportProtocol=1", "OnTheFlyCommands=0"});
    std::string content;
    for (std::size_t i = 0; i < c.size; ++i)
        content.push_back(static_cast<char>('a' + i % 26));
    std::string file = (m_state.Path() / "out.bin").string();
    std::ofstream(file, std::ios::binary) << content;

    ProgramResult result = Run({"term", "COM9", "--send-file", file, "--timeout", c.timeout});
    EXPECT_THAT(result.output, HasSubstr("sent " + std::to_string(c.size) + " bytes\n"));
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_TRUE(
        server->WaitForBytes(dsemu::Channel::DataTcp, dsemu::Direction::Received, c.size, 10s));
    EXPECT_EQ(ReceivedData(*server), content);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SlowReader,
    ::testing::Values(SlowReaderCase{"TakesAllOn2000", "2000", 30000, "10000"},
                      SlowReaderCase{"TakesAllOn98", "98", 30000, "10000"}),
    [](const ::testing::TestParamInfo<SlowReaderCase>& info) { return info.param.name; });

// --send goes first when the session streams what comes back to a file.
TEST_F(TermDelivery, SendGoesFirstWhenTheOutputGoesToAFile) {
    AddPort("2000");
    std::string file = (m_state.Path() / "received.bin").string();
    ProgramResult result = Run({"term", "COM9", "--dsemu", UniqueLoopback() + ",echo", "--send",
                                "hello", "--out", file, "--read", "5"});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("sent 5 bytes\n"));
    std::ifstream in(file, std::ios::binary);
    std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(received, "hello");
}

} // namespace
} // namespace mirel_e2e
