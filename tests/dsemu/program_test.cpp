// The dsemu program: its arguments, and the real program run as a child until SIGTERM.

#include "tests/dsemu/peer.h"
#include "tools/dsemu/arguments.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn below hands the test's own environment to the child through environ.
extern char** environ;

namespace dsemu::test {
namespace {

TEST(DsemuProgramArguments, TakeGoodValuesAndRefuseBadOnes) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
    };
    // Each case lists arguments and whether ParseArguments must accept them. cases[1] is reused
    // below to check the values it sets.
    const Case cases[] = {
        {{"--ip", "127.0.0.2"}, true},
        {{"--ip=127.0.0.2", "--mac", "0.1.2.3.4.5", "--data-port", "4001", "--transport", "tcp",
          "--routing", "client", "--destination", "127.0.0.1:5000", "--password", "abc",
          "--firmware", "V3.51b", "--telnet-port", "0", "--inband", "--verbose"},
         true},
        {{}, false},
        {{"--mac", "0.1.2.3.4.5"}, false},
        {{"--ip", "127.0.0.300"}, false},
        {{"--ip", "255.255.255.255"}, false},
        {{"--ip", "127.0.0.2", "--mac", "1.2.3"}, false},
        {{"--ip", "127.0.0.2", "--data-port", "70000"}, false},
        {{"--ip", "127.0.0.2", "--transport", "sctp"}, false},
        {{"--ip", "127.0.0.2", "--routing", "both"}, false},
        {{"--ip", "127.0.0.2", "--password", "toolongpw"}, false},
        {{"--ip", "127.0.0.2", "--destination", "nowhere"}, false},
        {{"--ip", "127.0.0.2", "--bogus", "1"}, false},
        {{"--ip", "127.0.0.2", "--log"}, false},
        {{"--ip", "127.0.0.2", "stray"}, false},
        {{"--ip", "127.0.0.2", "--serial", "cable", "--setup-button", "press"}, true},
        {{"--ip", "127.0.0.2", "--serial", "cable", "--setup-button", "power-up"}, true},
        {{"--ip", "127.0.0.2", "--serial", "cable", "--setup-button", "hold"}, false},
        {{"--ip", "127.0.0.2", "--setup-button", "press"}, false}, // no serial side to set up
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += argument + " ";
        // The joined arguments are shown in every failure message from this iteration.
        SCOPED_TRACE(joined);
        ProgramOptions options;
        std::string error;
        EXPECT_EQ(ParseArguments(c.arguments, options, error), c.accepted);
        // A refusal must always leave an explanation, and an acceptance must leave error empty.
        EXPECT_EQ(error.empty(), c.accepted) << error;
    }

    ProgramOptions options;
    std::string error;
    // options is fresh here, so the fields checked below come only from cases[1].
    ASSERT_TRUE(ParseArguments(cases[1].arguments, options, error));
    EXPECT_EQ(options.config.dataPort, 4001);
    EXPECT_EQ(options.config.transport, Transport::Tcp);
    EXPECT_EQ(options.config.routing, Routing::Client);
    EXPECT_EQ(options.config.telnetPort, std::optional<std::uint16_t>(0));
    EXPECT_TRUE(options.config.inband);
    EXPECT_FALSE(options.config.allowNonLoopback);
    EXPECT_FALSE(options.config.keepFrames) << "the program reads no frames back";
    EXPECT_EQ(options.config.mac, "0.1.2.3.4.5") << "the MAC given";
    ASSERT_TRUE(ParseArguments({"--ip", "192.0.2.7"}, options, error));
    EXPECT_TRUE(options.config.allowNonLoopback);
    // Without --mac, a MAC of its own: 0.1 and the four numbers of its address.
    EXPECT_EQ(options.config.mac, "0.1.192.0.2.7");
}

// The program as a child with its standard output and error on pipes.
class Child {
public:
    // One pipe each for standard output and error. In the child, the write ends are dup2'd onto
    // descriptors 1 and 2, and the child's copies of the read ends are closed.
    explicit Child(const std::vector<std::string>& arguments) {
        int out[2];
        int err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        // argv[0] is the program path itself, and argv points into the strings of `all`, which
        // live until the constructor returns.
        std::vector<std::string> all{DSEMU_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&m_pid, DSEMU_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // The parent closed its write ends just above, so a read sees end of file once the child
        // exits. Without that, the parent's own copies would keep both pipes open.
        m_out = out[0];
        m_err = err[0];
    }
    ~Child() {
        // m_pid is still positive only when Exit did not reap the child. SIGKILL then ends it and
        // waitpid reaps it.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
        ::close(m_err);
    }
    // Reads standard output up to its first line end.
    std::string FirstLine() {
        std::string text;
        // Reading stops once a '\n' has been seen, and text read in the same chunk after it is
        // returned too. End of file or a 5 s silence returns whatever was read.
        while (text.find('\n') == std::string::npos) {
            std::string more = ReadSome(m_out);
            if (more.empty())
                break;
            text += more;
        }
        return text;
    }
    std::string Errors() {
        std::string text;
        // Reads until end of file or a 5 s silence, so on a child that is still running this waits
        // the full kWait.
        for (std::string more = ReadSome(m_err); !more.empty(); more = ReadSome(m_err))
            text += more;
        return text;
    }
    void Signal(int number) { ::kill(m_pid, number); }
    // The exit code once the child has closed its output (bounded), or -1.
    int Exit() {
        // Drains standard output until end of file or a 5 s silence before collecting the status.
        while (!ReadSome(m_out).empty()) {
        }
        int status = 0;
        // WNOHANG returns 0 while the child has not yet exited, and the blocking waitpid then
        // follows.
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            // Output closed but not yet reaped: the exit is a moment away.
            ::waitpid(m_pid, &status, 0);
        }
        // Clearing m_pid keeps the destructor from signalling a process that has already been
        // reaped.
        m_pid = -1;
        // A child ended by a signal has no exit code, so it reports -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static std::string ReadSome(int descriptor) {
        pollfd entry{descriptor, POLLIN, 0};
        // ReadSome returns empty on time-out, error and end of file alike, and its callers treat
        // all three as nothing more to read.
        if (::poll(&entry, 1, static_cast<int>(kWait.count())) <= 0)
            return {};
        char buffer[512];
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

TEST(DsemuProgram, BadArgumentsExitWithTwoAndSayWhy) {
    // carrier-pigeon is not a transport, so parsing fails and the program must exit with 2.
    Child child({"--ip", "127.0.0.2", "--transport", "carrier-pigeon"});
    EXPECT_EQ(child.Exit(), 2);
    std::string errors = child.Errors();
    EXPECT_NE(errors.find("--transport"), std::string::npos) << errors;
    EXPECT_NE(errors.find("(dsemu --help tells the usage)\n"), std::string::npos) << errors;
}

TEST(DsemuProgram, RunsUntilTerminatedAndExitsWithZero) {
    std::string ip = NextTestIp();
    // A fresh address and data port 0 keep the child clear of other tests' sockets.
    Child child({"--ip", ip, "--mac", "0.1.2.3.4.99", "--data-port", "0"});
    std::string ready = child.FirstLine();
    // The first output line must announce the device on its address. Errors() is appended to the
    // failure message to show why it did not.
    ASSERT_NE(ready.find("device server " + ip), std::string::npos) << ready << child.Errors();
    UdpPeer tool;
    std::optional<std::string> reply = tool.Ask(Endpoint{*ParseIpv4(ip), kCommandPort}, "X");
    ASSERT_TRUE(reply.has_value());
    // The 13 characters are the reply letter A plus the 12-character MAC given on the command
    // line.
    EXPECT_EQ(reply->substr(0, 13), "A0.1.2.3.4.99");
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Exit(), 0);
}

// holder binds UDP 65535 on the address first, so the child cannot bind it and must exit with 1,
// naming the port.
TEST(DsemuProgram, AnAddressInUseIsReportedAndExitsWithOne) {
    Config config = TestConfig();
    auto holder = StartEmulator(config);
    Child child({"--ip", config.ip});
    EXPECT_EQ(child.Exit(), 1);
    EXPECT_NE(child.Errors().find("65535"), std::string::npos);
}

} // namespace
} // namespace dsemu::test
