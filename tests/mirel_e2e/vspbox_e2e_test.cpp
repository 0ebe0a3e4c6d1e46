// The vspbox program end to end: `vspbox port add` makes a virtual port to a device server on
// loopback through the port-manager library, `vspbox term` is the application on it, and the
// device server (dsemu, in this test process) shows what reached it. Every vspbox run boots the
// machine in the test's state folder and checks its own shutdown (a machine that leaves anything
// behind makes vspbox fail).

#include "platform/base/text.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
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

    vsp::test::TempFolder m_state;
};

// The systems a state folder may boot as: the options of its first run, and a kind the folder
// then refuses.
struct SystemCase {
    std::string name;
    std::vector<std::string> bootOptions;
    std::string otherKind;
    std::string otherName;
    friend void PrintTo(const SystemCase& c, std::ostream* out) { *out << c.name; }
};

const SystemCase kWindows2000{"Windows2000", {}, "98", "Windows 98"};
// mirel-9x through VCOMM.
const SystemCase kWindows98{"Windows98", {"--os", "98"}, "2000", "Windows 2000"};

// `arguments` of a folder's first run, after the options that boot it as `system`.
std::vector<std::string> FirstRun(const SystemCase& system, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), system.bootOptions.begin(), system.bootOptions.end());
    return arguments;
}

struct TermCase {
    std::string name;
    dsemu::Transport transport;
    bool inband;
    friend void PrintTo(const TermCase& c, std::ostream* out) { *out << c.name; }
};

class TermOverNetwork : public VspboxTest,
                        public ::testing::WithParamInterface<std::tuple<SystemCase, TermCase>> {};

// The plainest session: an application on COM9 at 9600 8N1 sends "hello" and reads the echo.
TEST_P(TermOverNetwork, TheApplicationsBytesAndSettingsReachTheDeviceServer) {
    const auto& [system, c] = GetParam();
    std::unique_ptr<dsemu::Emulator> server =
        StartDeviceServer({.transport = c.transport, .inband = c.inband});
    ASSERT_NE(server, nullptr);
    std::string added =
        RunOk(FirstRun(system, {"port", "add", "COM9", "Address=" + server->Configuration().ip,
                                "Port=" + DataPortValue(*server),
                                c.transport == dsemu::Transport::Tcp ? "TransportProtocol=1"
                                                                     : "TransportProtocol=0",
                                c.inband ? "OnTheFlyCommands=2" : "OnTheFlyCommands=1"}));
    EXPECT_THAT(added, HasSubstr("COM9 added\nCOM9: running (LastError 0x00000000)"));

    std::string term = RunOk({"term", "COM9", "--baud", "9600", "--parity", "none", "--bits", "8",
                              "--send", "hello", "--read", "5", "--monitor"});
    EXPECT_THAT(term, HasSubstr("sent 5 bytes"));
    EXPECT_THAT(term, HasSubstr("read 5 bytes: hello"));
    for (const char* line : {"monitor: COM9 port opened\n", "monitor: COM9 port closed\n"})
        EXPECT_THAT(term, HasSubstr(line));
    // Every command had its reply in time: the ones sent while a setting request's own
    // command was connecting included.
    EXPECT_THAT(term, Not(HasSubstr("timed out")));
    EXPECT_THAT(term, Not(HasSubstr("failed")));
    EXPECT_EQ(CheckSession(ReceivedEvents(*server), "hello", {"PBR3", "PPR0", "PBB1"}), "");
    // The port list shows the port with what its last open wrote.
    EXPECT_THAT(RunOk({"port", "list"}), HasSubstr("running (0x00000000)"));
    // The folder belongs to the kind it first booted as: it refuses to boot as another.
    ProgramResult other = Run({"--os", system.otherKind, "port", "list"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_THAT(other.errors, HasSubstr("cannot boot as " + system.otherName));
}

INSTANTIATE_TEST_SUITE_P(
    SystemsAndTransports, TermOverNetwork,
    ::testing::Combine(::testing::Values(kWindows2000, kWindows98),
                       ::testing::Values(TermCase{"UdpOutOfBand", dsemu::Transport::Udp, false},
                                         TermCase{"TcpOutOfBand", dsemu::Transport::Tcp, false},
                                         TermCase{"TcpInBand", dsemu::Transport::Tcp, true})),
    [](const ::testing::TestParamInfo<std::tuple<SystemCase, TermCase>>& info) {
        return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
    });

class OnEachSystem : public VspboxTest, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(OnEachSystem, TermWithMonitorShowsThePortsRecords) {
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer();
    ASSERT_NE(server, nullptr);
    RunOk(FirstRun(GetParam(), {"port", "add", "COM9", "Address=" + server->Configuration().ip,
                                "Port=" + DataPortValue(*server), "DataLogging=True"}));
    std::string term =
        RunOk({"term", "COM9", "--baud", "19200", "--send", "abc", "--read", "3", "--monitor"});
    std::string peer = server->Configuration().ip + ":" + DataPortValue(*server);
    for (const std::string& line :
         {std::string("monitor: COM9 port opened"),
          "monitor: COM9 command 1 (baud rate) value 4 (19200 baud) done, status 0x00000000, "
          "device server " +
              server->Configuration().ip,
          std::string("monitor: COM9 data sent (3 bytes) 61 62 63"),
          "monitor: COM9 connected to " + peer + " over UDP",
          std::string("monitor: COM9 data received (3 bytes) 61 62 63"),
          std::string("monitor: COM9 port closed"), std::string("read 3 bytes: abc")})
        EXPECT_THAT(term, HasSubstr(line + "\n"));
    // The ports are given back at the end of the monitor; they start again at the next boot.
    EXPECT_THAT(RunOk({"port", "list"}), HasSubstr("running (0x00000000)"));
}

// A block of 600 bytes that the device server sends in one datagram is one record in the
// monitor, at 7 data bits as at 8, holding the bytes the application reads: at 7 bits each with
// its eighth bit cleared.
TEST_P(OnEachSystem, OneReceivedBlockIsOneRecordAtEitherDataBits) {
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer({.echo = false});
    ASSERT_NE(server, nullptr);
    RunOk(FirstRun(GetParam(), {"port", "add", "COM9", "Address=" + server->Configuration().ip,
                                "Port=" + DataPortValue(*server), "DataLogging=True"}));
    std::vector<std::uint8_t> block(600);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(0x80 + i % 128);
    for (int bits : {7, 8}) {
        SCOPED_TRACE(std::to_string(bits) + " data bits");
        server->ClearLog();
        VspboxProcess term(m_state.Path(),
                           {"term", "COM9", "--bits", std::to_string(bits), "--send", "x", "--read",
                            "600", "--timeout", "20000", "--hex", "--monitor"});
        ASSERT_TRUE(term.Started());
        // The "x" tells the device server where the port is; the block goes back there.
        ASSERT_TRUE(server->WaitForFrames(dsemu::Channel::DataUdp, dsemu::Direction::Received, 1,
                                          std::chrono::seconds(30)));
        ASSERT_TRUE(server->SendData(block));
        ProgramResult result = term.Finish(std::chrono::seconds(90));
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;

        std::uint8_t mask = bits == 7 ? 0x7F : 0xFF;
        std::string read = "read 600 bytes: ";
        for (std::uint8_t byte : block) {
            char text[4];
            std::snprintf(text, sizeof(text), "%02X ", byte & mask);
            read += text;
        }
        EXPECT_THAT(result.output, HasSubstr(read + "\n"));
        std::vector<std::string> records;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (line.find("data received") != std::string::npos)
                records.push_back(line);
        ASSERT_EQ(records.size(), 1u) << result.output;
        EXPECT_THAT(records[0], HasSubstr("monitor: COM9 data received (600 bytes) " +
                                          read.substr(16, 3 * 8 - 1)));
    }
}

// DTR and RTS that the application turns off through its line settings go off at the device
// server too, on both kinds, out-of-band and in-band.
TEST_P(OnEachSystem, DtrAndRtsTurnedOffReachTheDeviceServer) {
    for (bool inband : {false, true}) {
        SCOPED_TRACE(inband ? "in-band" : "out-of-band");
        vsp::test::TempFolder state;
        std::unique_ptr<dsemu::Emulator> server =
            StartDeviceServer({.transport = inband ? dsemu::Transport::Tcp : dsemu::Transport::Udp,
                               .inband = inband});
        ASSERT_NE(server, nullptr);
        std::vector<std::string> add = {"port", "add", "COM9",
                                        "Address=" + server->Configuration().ip,
                                        "Port=" + DataPortValue(*server)};
        if (inband) {
            add.push_back("TransportProtocol=1");
            add.push_back("OnTheFlyCommands=2");
        }
        ProgramResult added = RunVspbox(state.Path(), FirstRun(GetParam(), add));
        ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
        ProgramResult term = RunVspbox(
            state.Path(), {"term", "COM9", "--dtr", "off", "--rts", "off", "--send", "x"});
        ASSERT_EQ(term.exitCode, 0) << term.output << term.errors;
        EXPECT_THAT(term.output, HasSubstr("DTR off, RTS off"));
        std::string lastDtr;
        std::string lastRts;
        for (const std::string& event : ReceivedEvents(*server)) {
            if (event.starts_with("cmd:PS3"))
                lastDtr = event;
            if (event.starts_with("cmd:PS5"))
                lastRts = event;
        }
        EXPECT_EQ(lastDtr, "cmd:PS31");
        EXPECT_EQ(lastRts, "cmd:PS51");
    }
}

TEST_F(VspboxTest, MonitorRunsAnyCommandWithTheRecords) {
    std::unique_ptr<dsemu::Emulator> server = StartDeviceServer();
    ASSERT_NE(server, nullptr);
    RunOk({"port", "add", "COM4", "Address=" + server->Configuration().ip,
           "Port=" + DataPortValue(*server)});
    std::string term = RunOk({"monitor", "term", "COM4", "--send", "x"});
    EXPECT_THAT(term, HasSubstr("monitor: COM4 port opened\n"));
    EXPECT_THAT(term, HasSubstr("monitor: COM4 port closed\n"));
    EXPECT_EQ(Run({"monitor"}).exitCode, 2);
    EXPECT_EQ(Run({"monitor", "monitor", "port", "list"}).exitCode, 2);
}

// The line of `port list` for a port: it starts with the name and ends with the status.
bool Lists(const std::string& list, const std::string& name, const std::string& status) {
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + " ", 0) == 0 && line.ends_with(status))
            return true;
    return false;
}

// A name that would open another device is refused before the machine boots; bad names and taken
// names written into the registry by hand keep the port from starting, and its status says why.
TEST_F(VspboxTest, PortListShowsWhyAPortDidNotStart) {
    ProgramResult refused = Run({"port", "add", "COM 8"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.errors, HasSubstr("Name=COM 8"));
    RunOk({"port", "add", "COM8"});
    RunOk({"port", "add", "COM9"});
    RunOk({"port", "add", "COM7"});
    std::string file = (m_state.Path() / "names.reg").string();
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\0000"
                           "\\Device Parameters]\n\"PortName\"=\"COM 8\"\n\n"
                           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\0002"
                           "\\Device Parameters]\n\"PortName\"=\"COM9\"\n";
    RunOk({"reg", "import", file});

    std::string list = RunOk({"port", "list"});
    EXPECT_TRUE(Lists(list, "COM 8", "invalid configuration (0xE0000001)")) << list;
    EXPECT_TRUE(Lists(list, "COM9", "running (0x00000000)")) << list;
    EXPECT_TRUE(Lists(list, "COM9", "COM name in use (0xE0000002)")) << list;

    // Removing the port that holds the name lets the other one have it at the next boot.
    EXPECT_THAT(RunOk({"port", "remove", "COM9"}), HasSubstr("COM9 removed"));
    list = RunOk({"port", "list"});
    EXPECT_TRUE(Lists(list, "COM9", "running (0x00000000)")) << list;
    EXPECT_FALSE(Lists(list, "COM9", "COM name in use (0xE0000002)")) << list;
}

TEST_F(VspboxTest, PortSetChangesAPortsSettingsThroughTheLibrary) {
    RunOk({"port", "add", "Port=2002"});
    EXPECT_THAT(RunOk({"port", "list"}),
                HasSubstr("COM1     UDP       127.0.0.1:2002        -         Virtual Serial "
                          "Port (COM1)"));
    EXPECT_THAT(
        RunOk({"port", "set", "com1", "Address=0.1.2.3.4.5", "Port=3003", "StartChars=hex:02,03"}),
        HasSubstr("COM1: running (LastError 0x00000000)"));
    EXPECT_THAT(RunOk({"port", "list"}), HasSubstr("00:01:02:03:04:05:3003"));
    EXPECT_THAT(RunOk({"call", "Ombrel.PortManager", "Item.Config.StartChars", "COM1"}),
                HasSubstr("hex:02,03"));
    ProgramResult wrong = Run({"port", "set", "COM1", "MaxLength=0"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_THAT(wrong.errors, HasSubstr("MaxLength=0"));
    ProgramResult none = Run({"port", "set", "COM5", "Port=1"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.errors, HasSubstr("there is no port COM5"));
}

// The status a port's last start stored in its device key, read from the state folder by a
// machine that starts no device.
std::optional<ULONG> StoredLastError(const std::filesystem::path& state, const char* instance) {
    vsp::MachineOptions options;
    options.stateFolder = state;
    options.startDevices = false;
    vsp::Machine machine(options);
    vsp::Registry& registry = machine.GetRegistry();
    vsp::Registry::KeyPtr key;
    vsp::RegistryValue value;
    std::optional<ULONG> status;
    if (registry.OpenPath(u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\" +
                              vsp::Utf16(instance) + u"\\Device Parameters",
                          key) == vsp::RegistryStatus::Success &&
        registry.GetValue(key, u"LastError", value) == vsp::RegistryStatus::Success)
        status = value.AsDword();
    EXPECT_TRUE(machine.Shutdown().Clean());
    return status;
}

// Stores, through vspbox, a status that no start of the port `instance` stores: its start
// would write its own over it.
void PlantStatusNoStartGives(const std::filesystem::path& state, const char* instance) {
    std::string file = (state / "status.reg").string();
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\"
                        << instance << "\\Device Parameters]\n\"LastError\"=dword:e0000005\n";
    ProgramResult imported = RunVspbox(state, {"reg", "import", file});
    ASSERT_EQ(imported.exitCode, 0) << imported.errors;
    ASSERT_EQ(StoredLastError(state, instance), 0xE0000005);
}

// Changing one port's settings starts that port alone; the others start at the next full boot.
TEST_F(VspboxTest, PortSetStartsOnlyThePortItChanges) {
    RunOk({"port", "add", "COM3"});
    RunOk({"port", "add", "COM4"});
    ASSERT_NO_FATAL_FAILURE(PlantStatusNoStartGives(m_state.Path(), "0001"));

    EXPECT_THAT(RunOk({"port", "set", "COM3", "Port=2003"}),
                HasSubstr("COM3: running (LastError 0x00000000)"));
    EXPECT_EQ(StoredLastError(m_state.Path(), "0001"), 0xE0000005);
    EXPECT_EQ(StoredLastError(m_state.Path(), "0000"), 0u);
    EXPECT_TRUE(Lists(RunOk({"port", "list"}), "COM4", "running (0x00000000)"));
    EXPECT_EQ(StoredLastError(m_state.Path(), "0001"), 0u);
}

// Commands that need no running port start none, and the commands on one port start that port
// alone; a command run inside a lock finds every port started, as it would on its own.
TEST_F(VspboxTest, CommandsThatNeedNoPortStartNone) {
    RunOk({"port", "add", "COM3", "OnTheFlyCommands=0"});
    RunOk({"port", "add", "COM4", "OnTheFlyCommands=0"});
    ASSERT_NO_FATAL_FAILURE(PlantStatusNoStartGives(m_state.Path(), "0001"));
    std::string other = (m_state.Path() / "other.reg").string();
    std::ofstream(other)
        << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
           "Other]\n\"Value\"=dword:00000001\n";
    std::string missing = (m_state.Path() / "missing.ini").string();
    struct Case {
        std::vector<std::string> command;
        int exitCode;
        std::string output;
    };
    for (const Case& c : std::vector<Case>{
             {{"reg", "import", other}, 0, "imported"},
             {{"ui", "message", "hello"}, 0, "answer: 1"},
             {{"sign", missing}, 1, ""},
             {{"verify", missing}, 1, ""},
             // Alone it says what it is for, and locks nothing.
             {{"port", "lock", "COM3"}, 2, ""},
             {{"port", "unlock", "COM3"}, 0, "COM3 was not locked"},
         }) {
        std::string said;
        for (const std::string& word : c.command)
            said += word + " ";
        ProgramResult result = Run(c.command);
        EXPECT_EQ(result.exitCode, c.exitCode) << said << result.errors;
        EXPECT_THAT(result.output, HasSubstr(c.output)) << said;
        // The first command that starts COM4 fails here; the later ones find its status gone.
        EXPECT_EQ(StoredLastError(m_state.Path(), "0001"), 0xE0000005) << said;
    }
    EXPECT_EQ(StoredLastError(m_state.Path(), "0000"), 0u);

    EXPECT_TRUE(
        Lists(RunOk({"port", "lock", "COM3", "port", "list"}), "COM4", "running (0x00000000)"));
    EXPECT_EQ(StoredLastError(m_state.Path(), "0001"), 0u);

    ASSERT_NO_FATAL_FAILURE(PlantStatusNoStartGives(m_state.Path(), "0001"));
    EXPECT_THAT(RunOk({"port", "remove", "COM3"}), HasSubstr("COM3 removed"));
    EXPECT_EQ(StoredLastError(m_state.Path(), "0001"), 0xE0000005);
    EXPECT_TRUE(Lists(RunOk({"port", "list"}), "COM4", "running (0x00000000)"));
}

TEST_F(VspboxTest, ALockedPortRefusesApplicationsUntilUnlocked) {
    // No commands to wait for: nothing answers at the default destination.
    RunOk({"port", "add", "COM3", "OnTheFlyCommands=0"});
    // The application inside the lock cannot open the port.
    ProgramResult locked = Run({"port", "lock", "COM3", "term", "COM3", "--send", "x"});
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_THAT(locked.output, HasSubstr("COM3 locked\nCOM3 unlocked\n"));
    EXPECT_THAT(locked.errors,
                HasSubstr("vspbox: cannot open COM3: Access is denied. (error 5)\n"));
    EXPECT_THAT(RunOk({"port", "lock", "COM3", "port", "unlock", "COM3"}),
                HasSubstr("COM3 unlocked\nCOM3 was not locked\n"));
    EXPECT_THAT(RunOk({"port", "unlock", "COM3"}), HasSubstr("COM3 was not locked"));
    EXPECT_THAT(RunOk({"term", "COM3", "--send", "x"}), HasSubstr("sent 1 bytes"));
}

TEST_F(VspboxTest, CallInvokesAnyMemberAndPrintsTheErrorText) {
    EXPECT_EQ(RunOk({"call", "Ombrel.PortManager", "Count"}), "0\n");
    EXPECT_EQ(RunOk({"call", "Ombrel.PortManager", "GetDefaultConfig.MaxLength"}), "255\n");
    RunOk({"port", "add", "COM4"});
    EXPECT_EQ(RunOk({"call", "ombrel.portmanager", "item.config.friendlyname", "0"}),
              "Virtual Serial Port (COM4)\n");
    ProgramResult missing = Run({"call", "Ombrel.PortManager", "Item", "COM9"});
    EXPECT_EQ(missing.exitCode, 1);
    ProgramResult busy =
        Run({"port", "lock", "COM4", "call", "Ombrel.PortManager", "Remove", "COM4"});
    EXPECT_THAT(busy.errors, HasSubstr("This VSP is currently opened by another application and "
                                       "cannot be deleted."));
    EXPECT_EQ(Run({"call", "No.Such.Class", "Count"}).exitCode, 1);
    EXPECT_EQ(Run({"call", "Ombrel.PortManager"}).exitCode, 2);
}

// A state folder belongs to the kind it first booted as, so each kind gets its own.
TEST_F(VspboxTest, TheMachineBootsAsTheSystemGiven) {
    vsp::test::TempFolder nt4Folder;
    ProgramResult nt4 = RunVspbox(nt4Folder.Path(), {"--os", "nt4", "port", "add", "COM5"});
    EXPECT_EQ(nt4.exitCode, 1);
    EXPECT_THAT(nt4.errors, HasSubstr("VAR Ezivoro device could not be found"));
    vsp::test::TempFolder nt351Folder;
    ProgramResult old =
        RunVspbox(nt351Folder.Path(), {"--os", "nt351", "call", "Ombrel.PortManager", "Count"});
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_THAT(old.errors, HasSubstr("Unsupported Windows version."));
    EXPECT_THAT(RunOk({"--os", "98", "port", "add", "COM6"}), HasSubstr("COM6 added"));
    EXPECT_EQ(Run({"--os", "os2", "port", "list"}).exitCode, 2);
}

// The lines of the demo that must come in this order: each session's records follow it, before
// the next step, and each value stands beside its meaning.
const std::vector<std::string> kDemoInOrder = {
    "application: opens COM3 at 9600 8N1",
    "read 5 bytes: hello\n",
    "monitor: COM3 port opened\n",
    "monitor: COM3 command 1 (baud rate) value 3 (9600 baud) done",
    "monitor: COM3 data sent (5 bytes) 68 65 6C 6C 6F\n",
    "monitor: COM3 data received (5 bytes) 68 65 6C 6C 6F\n",
    "monitor: COM3 port closed\n",
    "application: opens COM3 again at 19200 baud",
    "read 5 bytes: world\n",
    "monitor: COM3 port opened\n",
    "monitor: COM3 command 1 (baud rate) value 4 (19200 baud) done",
    "monitor: COM3 data received (5 bytes) 77 6F 72 6C 64\n",
    "monitor: COM3 port closed\n",
    "machine shut down cleanly\n",
    "received on data-udp: hello\n",
    "received on command: PBR4\n",
    "sent on data-udp: world\n",
    "summary: an application opened the virtual port COM3 twice, at 9600 and at 19200 baud; its "
    "10 bytes reached the device server at ",
    " over UDP and its echo of 10 bytes came back to the application; ",
    "demo complete: every step worked\n",
};

// Empty when `lines` come in `text` in their order, else the first that does not.
std::string FirstOutOfOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos)
            return line;
        at += line.size();
    }
    return "";
}

TEST_P(OnEachSystem, TheDemoRunsOnAFreshMachine) {
    ProgramResult demo = Run(FirstRun(GetParam(), {"demo"}));
    ASSERT_EQ(demo.exitCode, 0) << demo.output << demo.errors;
    EXPECT_EQ(FirstOutOfOrder(demo.output, kDemoInOrder), "") << demo.output;
    EXPECT_THAT(demo.output, HasSubstr("(set DTR) value 0 (on) done"));
    // It ends saying what it showed.
    EXPECT_TRUE(demo.output.ends_with("demo complete: every step worked\n")) << demo.output;
    EXPECT_EQ(demo.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Systems, OnEachSystem, ::testing::Values(kWindows2000, kWindows98),
                         [](const ::testing::TestParamInfo<SystemCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace mirel_e2e
