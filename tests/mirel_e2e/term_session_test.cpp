// `vspbox term` as a person uses it: options checked by type and range with a line that says
// what is allowed, 9600 8N1 unless told otherwise and the settings applied printed, time-outs
// said as such, a port waiting for its device server saying so on a terminal, and --dsemu
// pointing the port at the device server it starts for the session only.

#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include "platform/net/policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

struct ArgumentCase {
    std::vector<std::string> options; // after "term COM9"
    std::string words;                // in the one line of errors
};

// None of these boots the machine: the state folder stays empty. They run at once, each its
// own vspbox, so that the table takes the time of one run.
TEST(TermArguments, AreCheckedByTypeAndRangeWithWhatIsAllowed) {
    const std::string bauds = "--baud takes a whole number from 1 to 4294967295, not ";
    const std::string dsemu = "--dsemu takes IP[,echo][,tcp][,inband][,port=N]";
    vsp::test::TempFolder state;
    std::vector<std::pair<std::unique_ptr<VspboxProcess>, std::string>> runs;
    for (const ArgumentCase& c : {
             ArgumentCase{{"extra"}, "unexpected argument \"extra\""},
             ArgumentCase{{"--baud", "0"}, bauds + "\"0\""},
             ArgumentCase{{"--baud", "-9600"}, bauds + "\"-9600\""},
             ArgumentCase{{"--baud", "99999999999999"}, bauds + "\"99999999999999\""},
             ArgumentCase{{"--baud", "4294967296"}, bauds + "\"4294967296\""},
             ArgumentCase{{"--baud", "fast"}, bauds + "\"fast\""},
             ArgumentCase{{"--baud"}, "--baud needs a value"},
             ArgumentCase{{"--parity", "noen"},
                          "--parity takes one of none, odd, even, mark or "
                          "space, not \"noen\""},
             ArgumentCase{{"--bits", "300"}, "--bits takes 7 or 8, not \"300\""},
             ArgumentCase{{"--flow", "xon"}, "--flow takes none or hw, not \"xon\""},
             ArgumentCase{{"--dtr", "maybe"}, "--dtr takes on or off, not \"maybe\""},
             ArgumentCase{{"--rts", "\x1B[2J"}, "--rts takes on or off, not \"\\x1B[2J\""},
             ArgumentCase{{"--flow", "hw", "--rts", "on"},
                          "--rts cannot be combined with --flow hw"},
             ArgumentCase{{"--read", "-1"}, "--read takes a whole number from 0 to 2147483647"},
             ArgumentCase{{"--read", "99999999"}, "--read above 16777216 bytes needs --out"},
             ArgumentCase{{"--timeout", "12x"}, "--timeout takes a whole number from 1 to 3600000"},
             ArgumentCase{{"--timeout", "0"}, "--timeout takes a whole number from 1 to 3600000"},
             ArgumentCase{{"--send-hex", "4"}, "--send-hex takes bytes as pairs of hex digits"},
             ArgumentCase{{"--send", "x", "--send-file", "-"}, "cannot be combined"},
             ArgumentCase{{"--bogus"}, "unknown option --bogus"},
             ArgumentCase{{"--dsemu", "127.0.0.9,udp"},
                          dsemu + " (port from 1 to 65534), not \"udp\""},
             ArgumentCase{{"--dsemu", "127.0.0.9,port=70000"}, "not \"port=70000\""},
             ArgumentCase{{"--dsemu", "999.1.1.1,echo"}, dsemu + " with a dotted IP address"},
         }) {
        std::vector<std::string> arguments = {"term", "COM9"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        runs.push_back({std::make_unique<VspboxProcess>(state.Path(), arguments), c.words});
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"term"}, {"term", "--baud", "9600", "COM9"}})
        runs.push_back({std::make_unique<VspboxProcess>(state.Path(), arguments),
                        "name the port first: vspbox term COMn [options]"});
    for (auto& [program, words] : runs) {
        ProgramResult result = program->Finish(90s);
        EXPECT_EQ(result.exitCode, 2) << words;
        EXPECT_THAT(result.errors, StartsWith("vspbox: "));
        EXPECT_THAT(result.errors, HasSubstr(words));
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_EQ(result.output, "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(state.Path()));
}

// A port set up for a device server of the test's.
class TermSession : public ::testing::Test {
protected:
    void SetUpPort(const dsemu::Emulator& server) {
        ProgramResult set = Run({"port", "add", "COM9", "Address=" + server.Configuration().ip,
                                 "Port=" + DataPortValue(server), "OnTheFlyCommands=1"});
        ASSERT_EQ(set.exitCode, 0) << set.output << set.errors;
    }
    ProgramResult Run(const std::vector<std::string>& arguments) {
        return RunVspbox(m_state.Path(), arguments);
    }
    // The port's device key as `reg export` prints it.
    std::string PortKey() {
        ProgramResult exported =
            Run({"reg", "export",
                 "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\0000\\Device "
                 "Parameters"});
        EXPECT_EQ(exported.exitCode, 0) << exported.errors;
        return exported.output;
    }

    vsp::test::TempFolder m_state;
};

// Settings given reach the device server; a later session that gives none is 9600 8N1 again,
// whatever the one before left. Both print what they applied.
TEST_F(TermSession, LineSettingsDefaultTo9600EightNoneOneAndArePrinted) {
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer();
    ASSERT_NE(server, nullptr);
    SetUpPort(*server);

    ProgramResult given =
        Run({"term", "COM9", "--baud", "19200", "--parity", "even", "--bits", "7", "--send", "x"});
    EXPECT_EQ(given.exitCode, 0) << given.output << given.errors;
    EXPECT_THAT(given.output, HasSubstr("COM9: 19200 baud, 7E1, flow none, DTR on, RTS on\n"));
    dsemu::State state = server->Snapshot();
    EXPECT_EQ(state.baudIndex, 4);
    EXPECT_EQ(state.parity, 1); // even
    EXPECT_EQ(state.dataBits, 0);

    ProgramResult plain = Run({"term", "COM9", "--send", "y"});
    EXPECT_EQ(plain.exitCode, 0) << plain.output << plain.errors;
    EXPECT_THAT(plain.output, HasSubstr("COM9: 9600 baud, 8N1, flow none, DTR on, RTS on\n"));
    state = server->Snapshot();
    EXPECT_EQ(state.baudIndex, 3);
    EXPECT_EQ(state.parity, 0);
    EXPECT_EQ(state.dataBits, 1);
}

TEST_F(TermSession, AShortReadSaysItTimedOut) {
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer({.echo = false});
    ASSERT_NE(server, nullptr);
    SetUpPort(*server);
    ProgramResult result =
        Run({"term", "COM9", "--send", "abc", "--read", "3", "--timeout", "300"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("sent 3 bytes\nread 0 of 3 bytes (timed out after "
                                         "300 ms): \n"));
    // Nothing to wait for shows only on a terminal.
    EXPECT_THAT(result.output, Not(HasSubstr("... ")));
}

// The port's worker is busy with its commands to a device server that never answers (three
// tries of three seconds), so the write waits; the session gives up on it after --timeout (the
// read that follows has what is left of it, nothing), says so before the read's line, and
// on a terminal the port says in words, once, that nothing answers at the device server's
// command port. The session ends at its time-out: neither the read nor the port's close waits
// it out again (the close, with nothing written to deliver, does not wait for the commands'
// replies).
TEST_F(TermSession, AWriteThePortCannotTakeTimesOutAndTheWaitShows) {
    std::string address = UniqueLoopback();
    ProgramResult set = Run({"port", "add", "COM9", "Address=" + address});
    ASSERT_EQ(set.exitCode, 0) << set.output << set.errors;

    // Longer than a command's first try, so that the wait shows while the session waits.
    VspboxProcess term(m_state.Path(),
                       {"term", "COM9", "--send", "hi", "--read", "2", "--timeout", "4000"},
                       VspboxProcess::Output::Terminal);
    ASSERT_TRUE(term.Started());
    std::string output = term.ReadLine(60s);
    ASSERT_THAT(output, HasSubstr("COM9: 9600 baud")) << "the session did not start";
    auto sessionStart = std::chrono::steady_clock::now();
    ProgramResult result = term.Finish(90s);
    auto session = std::chrono::steady_clock::now() - sessionStart;
    output += result.output;
    std::erase(output, '\r');
    EXPECT_EQ(result.exitCode, 1) << output << result.errors;
    // The write's 4 s, the close and the shutdown; a read that waited its own 4 s again would
    // take 8 s at least.
    EXPECT_LT(session, 7s) << output;
    EXPECT_THAT(output, HasSubstr("COM9: the write timed out after 4000 ms (0 of 2 bytes sent): "
                                  "the port waits for its device server at " +
                                  address + ":1001 over UDP\n"));
    EXPECT_THAT(output, HasSubstr("read 0 of 2 bytes (timed out after 4000 ms): \n"));
    // Said in the order it happened: the write gave up first, then the read.
    EXPECT_LT(output.find("the write timed out"), output.find("read 0 of 2 bytes")) << output;
    std::string silence = "... COM9: nothing answers at " + address +
                          ":65535 (the device server's on-the-fly commands)";
    EXPECT_THAT(output, HasSubstr(silence));
    EXPECT_EQ(output.find(silence), output.rfind(silence)) << output;
    EXPECT_THAT(output, Not(HasSubstr("timed out, status")));
    EXPECT_THAT(output, Not(HasSubstr("failed, status")))
        << "the close's end of the wait is no failure";
}

// A TCP port whose commands travel in band waits for them on its data connection: on a
// terminal it names the device server's data port, the address it actually waits on, never
// the command port its commands do not use.
TEST_F(TermSession, InBandCommandsThatNobodyAnswersNameTheDataPort) {
    std::string address = UniqueLoopback();
    ProgramResult set = Run({"port", "add", "COM9", "Address=" + address, "Port=4321",
                             "TransportProtocol=1", "OnTheFlyCommands=2"});
    ASSERT_EQ(set.exitCode, 0) << set.output << set.errors;

    VspboxProcess term(m_state.Path(), {"term", "COM9", "--send", "hi", "--timeout", "300"},
                       VspboxProcess::Output::Terminal);
    ASSERT_TRUE(term.Started());
    ProgramResult result = term.Finish(90s);
    std::string output = result.output;
    std::erase(output, '\r');
    EXPECT_EQ(result.exitCode, 1) << output;
    EXPECT_THAT(output, HasSubstr("... COM9: nothing answers at " + address +
                                  ":4321 (the device server's in-band commands)\n"));
    EXPECT_THAT(output, Not(HasSubstr(":65535")));
}

// A long transfer on a terminal shows on one line that is drawn again how far it got, and
// Ctrl-C ends it at once saying how far it got, with the exit status of an interrupted program;
// off a terminal nothing shows while it runs.
TEST_F(TermSession, ALongTransferShowsItsProgressAndCtrlCSaysHowFarItGot) {
    ProgramResult set = Run({"port", "add", "COM9"});
    ASSERT_EQ(set.exitCode, 0) << set.output << set.errors;
    std::filesystem::path file = m_state.Path() / "big.bin";
    std::ofstream(file, std::ios::binary) << std::string(200000, 'x');
    for (VspboxProcess::Output where :
         {VspboxProcess::Output::Terminal, VspboxProcess::Output::Pipe}) {
        bool terminal = where == VspboxProcess::Output::Terminal;
        SCOPED_TRACE(terminal ? "on a terminal" : "off a terminal");
        std::filesystem::remove(m_state.Path() / "got.bin");
        // The device server takes 11520 bytes a second: the echo takes 17 seconds.
        VspboxProcess term(m_state.Path(),
                           {"term", "COM9", "--dsemu", UniqueLoopback() + ",echo,tcp,rate=11520",
                            "--send-file", file.string(), "--out",
                            (m_state.Path() / "got.bin").string()},
                           where);
        ASSERT_TRUE(term.Started());
        // On a terminal the settings line comes before the transfer, and two drawings of the
        // progress line follow within seconds (off one, the lines wait in the output's buffer).
        std::string shown;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        auto drawings = [&] {
            std::size_t count = 0;
            for (std::size_t at = shown.find("\rsent "); at != std::string::npos;
                 at = shown.find("\rsent ", at + 1))
                ++count;
            return count;
        };
        while (terminal && std::chrono::steady_clock::now() < deadline &&
               shown.find("COM9: 9600 baud") == std::string::npos) {
            std::vector<std::uint8_t> got = term.Read(1, 1s);
            shown.append(got.begin(), got.end());
        }
        // The transfer runs once bytes came back; on a terminal, the line was drawn twice.
        std::filesystem::path got = m_state.Path() / "got.bin";
        auto running = [&] {
            std::error_code error;
            std::uintmax_t size = std::filesystem::file_size(got, error);
            return !error && size > 0 && (!terminal || drawings() >= 2);
        };
        while (std::chrono::steady_clock::now() < deadline && !running()) {
            std::vector<std::uint8_t> more = term.Read(1, 100ms);
            shown.append(more.begin(), more.end());
        }
        ASSERT_TRUE(running()) << shown;
        term.Signal(SIGINT);
        auto interrupted = std::chrono::steady_clock::now();
        ProgramResult result = term.Finish(30s);
        EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 5s) << "it ends at once";
        std::string all = shown + result.output + result.errors;
        EXPECT_EQ(result.exitCode, 130) << all;
        EXPECT_THAT(all,
                    ::testing::ContainsRegex(
                        "vspbox: interrupted: [0-9,]+ of 200,000 bytes sent, [0-9,]+ received"))
            << all;
        if (terminal) {
            EXPECT_GE(drawings(), 2u) << all;
            EXPECT_THAT(all, ::testing::ContainsRegex(
                                 "\rsent [0-9,]+ of 200,000 bytes, received [0-9,]+, [0-9,]+ "
                                 "bytes/s"))
                << all;
        } else {
            EXPECT_THAT(all, Not(HasSubstr("bytes/s"))) << all;
        }
    }
}

// An address the network policy keeps the port from is said to be so when it is stored, with
// how to allow it, and the session names the policy rather than a device server (nothing is
// sent there: the policy refuses it).
TEST_F(TermSession, AnAddressOutsideLoopbackIsSaidToBeKeptByThePolicy) {
    const std::string policy = "vspbox: the network policy (loopback mode) keeps 192.0.2.50 "
                               "unreachable: only 127.0.0.0/8 may be reached (vspbox --network "
                               "host COMMAND ... reaches the host's network)\n";
    ProgramResult added = Run({"port", "add", "COM8", "Address=192.0.2.50"});
    EXPECT_EQ(added.exitCode, 0) << added.output << added.errors;
    EXPECT_THAT(added.errors, HasSubstr(policy));
    ProgramResult set = Run({"port", "set", "COM8", "Port=1002"});
    EXPECT_EQ(set.exitCode, 0) << set.output << set.errors;
    EXPECT_THAT(set.errors, HasSubstr(policy));
    ProgramResult loopback = Run({"port", "set", "COM8", "Address=127.0.0.9"});
    EXPECT_THAT(loopback.errors, Not(HasSubstr("network policy"))) << loopback.errors;
    ASSERT_EQ(Run({"port", "set", "COM8", "Address=192.0.2.50"}).exitCode, 0);

    ProgramResult term = Run({"term", "COM8", "--send", "hi", "--read", "2", "--timeout", "300"});
    EXPECT_EQ(term.exitCode, 1) << term.output << term.errors;
    EXPECT_THAT(term.errors, HasSubstr("the port waits for its device server at 192.0.2.50:1002 "
                                       "over UDP; the network policy (loopback mode) keeps "
                                       "192.0.2.50 unreachable"));
}

// A read of a port that has written nothing: by default the port connects when data are first
// written, so a device server that talks first is not heard; the session says so, and how to
// have the port connect when it opens. A port that does so hears no such note.
TEST_F(TermSession, AReadWithNothingWrittenSaysThePortConnectsOnData) {
    auto server = StartDeviceServer({.transport = dsemu::Transport::Tcp});
    ASSERT_TRUE(server);
    ProgramResult set = Run({"port", "add", "COM9", "Address=" + server->Configuration().ip,
                             "Port=" + DataPortValue(*server), "TransportProtocol=tpTCP"});
    ASSERT_EQ(set.exitCode, 0) << set.output << set.errors;
    const std::string note =
        "vspbox: COM9 connects to its device server when data are first written to it "
        "(ConnectionMode=1), and nothing was written: a device server that sends first is heard "
        "once the port connects when it opens (vspbox port set COM9 ConnectionMode=0)\n";
    ProgramResult read = Run({"term", "COM9", "--read", "3", "--timeout", "300"});
    EXPECT_EQ(read.exitCode, 1) << read.output << read.errors;
    EXPECT_THAT(read.errors, HasSubstr(note));
    ASSERT_EQ(Run({"port", "set", "COM9", "ConnectionMode=0"}).exitCode, 0);
    read = Run({"term", "COM9", "--read", "3", "--timeout", "300"});
    EXPECT_EQ(read.exitCode, 1) << read.output << read.errors;
    EXPECT_THAT(read.errors, Not(HasSubstr("ConnectionMode"))) << read.errors;
}

struct DsemuCase {
    std::string name;
    std::string items; // after the address
    std::string transport;
    std::string frames; // the data channel in the frame log
    bool verbose;
    // The port's own settings, and the destination `port list` shows for them.
    std::vector<std::string> settings = {};
    std::string listed = "127.0.0.1:1001";
    friend void PrintTo(const DsemuCase& c, std::ostream* out) { *out << c.name; }
};

class TermWithDsemu : public TermSession, public ::testing::WithParamInterface<DsemuCase> {};

// The port points at the device server for the session, over the transport asked for, and is
// as it was afterwards; the frame log shows with --verbose alone. A port of several
// destinations sends the session's bytes to this one too.
TEST_P(TermWithDsemu, PointsThePortAtItForTheSession) {
    const DsemuCase& c = GetParam();
    std::vector<std::string> add = {"port", "add", "COM9"};
    add.insert(add.end(), c.settings.begin(), c.settings.end());
    ProgramResult set = Run(add);
    ASSERT_EQ(set.exitCode, 0) << set.output << set.errors;
    ProgramResult listed = Run({"port", "list"});
    EXPECT_THAT(listed.output, HasSubstr("COM9     UDP       " + c.listed + " ")) << listed.output;
    std::string before = PortKey();
    ASSERT_THAT(before, HasSubstr("\"PortName\"=\"COM9\""));

    std::string address = UniqueLoopback();
    std::vector<std::string> arguments = {"term",   "COM9",  "--dsemu", address + c.items,
                                          "--send", "hello", "--read",  "5"};
    if (c.verbose)
        arguments.push_back("--verbose");
    ProgramResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("COM9 points at the device server " + address + ":"));
    EXPECT_THAT(result.output, HasSubstr(" over " + c.transport));
    EXPECT_THAT(result.output, HasSubstr("read 5 bytes: hello\n"));
    if (c.verbose)
        EXPECT_THAT(result.errors, HasSubstr(" rx " + c.frames));
    else
        EXPECT_THAT(result.errors, Not(HasSubstr(" rx "))) << result.errors;
    EXPECT_EQ(PortKey(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, TermWithDsemu,
    ::testing::Values(DsemuCase{"Udp", ",echo", "UDP for this session", "data-udp", false},
                      DsemuCase{"UdpVerbose", ",echo", "UDP for this session", "data-udp", true},
                      DsemuCase{"Tcp", ",echo,tcp", "TCP for this session", "data-tcp", true},
                      DsemuCase{"TcpInBand", ",echo,inband", "TCP with in-band commands",
                                "data-tcp", false},
                      DsemuCase{"MultiDestinationPort",
                                ",echo",
                                "UDP for this session",
                                "data-udp",
                                false,
                                {"DestinationMode=1", "SwitchPrefix=hex:1B",
                                 "Destinations=41@127.0.0.5:1001;42@127.0.0.6:1001"},
                                "127.0.0.5:1001;127.0.0.6:1001"}),
    [](const ::testing::TestParamInfo<DsemuCase>& info) { return info.param.name; });

TEST_F(TermSession, DsemuNeedsAPortToPoint) {
    ProgramResult result =
        Run({"term", "COM7", "--dsemu", UniqueLoopback() + ",echo", "--send", "x"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors,
                HasSubstr("vspbox: there is no port COM7 (vspbox port add COM7 makes one)\n"));
}

} // namespace
} // namespace mirel_e2e
