// The port commands as a person runs them from PATH, on a state folder of the test's own: each
// acts on the port it names and on no other, a failure is never told as success, and `port
// list` afterwards shows the ports as the person left them (nothing half-added, nothing changed
// that was not named).

#include "tests/mirel_e2e/vspbox_run.h"
#include "tests/vspbox/device_key_text.h"
#include "tests/support/machine_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vspbox_test {
namespace {

using mirel_e2e::Launch;
using mirel_e2e::ProgramResult;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// vspbox found through PATH (a folder holding a link to the build's program), with a state
// folder of the test's own.
class PortCommands : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::path program =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vspbox";
        std::filesystem::create_directories(m_folder.Path() / "bin");
        std::filesystem::create_symlink(program, m_folder.Path() / "bin" / "vspbox");
    }

    ProgramResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--state", (m_folder.Path() / "state").string()});
        return mirel_e2e::RunProgram(Launch{.onPath = m_folder.Path() / "bin"}, arguments,
                                     std::chrono::seconds(60));
    }

    void Added(const std::vector<std::string>& arguments) {
        std::vector<std::string> words = {"port", "add"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        ProgramResult added = Run(words);
        ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
    }

    std::string PortList() {
        ProgramResult listed = Run({"port", "list"});
        EXPECT_EQ(listed.exitCode, 0) << listed.errors;
        return listed.output;
    }

    // The device key of the port device `instance` (0000 for the first port added), its status
    // (written at every start) left out.
    std::string DeviceKey(const std::string& instance) {
        ProgramResult exported =
            Run({"reg", "export",
                 "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\" + instance +
                     "\\Device Parameters"});
        EXPECT_EQ(exported.exitCode, 0) << exported.errors;
        return WithoutStatus(exported.output);
    }

    std::string EventLog() {
        ProgramResult log = Run({"eventlog"});
        EXPECT_EQ(log.exitCode, 0) << log.errors;
        return log.output;
    }

    vsp::test::TempFolder m_folder;
};

// "COM3 ... running" on a line of `port list`.
std::string Runs(const std::string& name) {
    return "\n" + name + " [^\n]*running \\(0x00000000\\)\n";
}

// A UDP port of the host that nothing holds when the test picks it.
std::string FreeUdpPort() {
    int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket);
    return bound ? std::to_string(ntohs(address.sin_port)) : "0";
}

// A name of digits (or one that reads as a number) would be read as a position in the port
// list by every script: it is refused, and the commands never take it for another port.
TEST_F(PortCommands, ANameThatReadsAsANumberIsRefusedAndNamesNoOtherPort) {
    Added({"COM3"});
    std::string before = PortList();
    std::string key = DeviceKey("0000");
    std::string log = EventLog();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
    };
    const Case cases[] = {
        {{"port", "add", "0"}, 2, "Name=0: Name takes COM1 to COM255"},
        {{"port", "add", "7"}, 2, "Name=7: Name takes"},
        {{"port", "add", "Name=1e3"}, 2, "Name=1e3: Name takes"},
        {{"port", "set", "COM3", "Name=0"}, 2, "Name=0: Name takes"},
        {{"port", "set", "0", "MaxLength=17"}, 1, "there is no port 0"},
        {{"port", "set", "1", "MaxLength=17"}, 1, "there is no port 1"},
        {{"port", "remove", "0"}, 1, "there is no port 0"},
        {{"port", "lock", "0"}, 1, "there is no port 0"},
    };
    for (const Case& c : cases) {
        ProgramResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[2] << result.output << result.errors;
        EXPECT_TRUE(result.errors.starts_with("vspbox: " + c.error)) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    }
    EXPECT_EQ(PortList(), before);
    EXPECT_EQ(DeviceKey("0000"), key);
    EXPECT_EQ(EventLog(), log);
}

// A port of such a name that a computer kept from before (or another tool made) is found by
// its name alone: it is renamed and removed, and the port at the position its name reads as
// stays as it was.
TEST_F(PortCommands, AnOldPortNamedWithDigitsIsFoundByItsNameAlone) {
    Added({"COM3"});
    Added({"COM9"});
    std::ofstream(m_folder.Path() / "old.reg")
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\0001\\Device "
           "Parameters]\r\n\"PortName\"=\"0\"\r\n";
    ProgramResult imported = Run({"reg", "import", (m_folder.Path() / "old.reg").string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.errors;
    std::string com3 = DeviceKey("0000");

    ProgramResult renamed = Run({"port", "set", "0", "Name=COM8"});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.output << renamed.errors;
    EXPECT_THAT(renamed.output, HasSubstr("COM8: running"));
    std::string listed = PortList();
    EXPECT_THAT(listed, ContainsRegex(Runs("COM3")));
    EXPECT_THAT(listed, ContainsRegex(Runs("COM8")));

    ProgramResult removed = Run({"port", "remove", "com8"});
    EXPECT_EQ(removed.exitCode, 0) << removed.errors;
    listed = PortList();
    EXPECT_THAT(listed, ContainsRegex(Runs("COM3")));
    EXPECT_THAT(listed, Not(HasSubstr("COM8")));
    EXPECT_EQ(DeviceKey("0000"), com3);
}

// With COM4 listening on a data port, giving COM3 the same one is a change that would stop a
// port: it is undone, said on standard error with exit 1, and both ports run as before.
TEST_F(PortCommands, ASetThatTakesAnotherPortsDataPortIsUndone) {
    Added({"COM3"});
    std::string listening = FreeUdpPort();
    Added({"COM4", "RoutingMode=0", "ListeningPort=" + listening});
    std::string before = PortList();
    std::string key = DeviceKey("0000");
    std::string log = EventLog();

    ProgramResult set =
        Run({"port", "set", "COM3", "RoutingMode=0", "ListeningPort=" + listening, "MaxLength=9"});
    EXPECT_EQ(set.exitCode, 1) << set.output << set.errors;
    EXPECT_EQ(set.output, "");
    EXPECT_THAT(set.errors, HasSubstr("COM3: data port in use (LastError 0xE0000003)"));
    EXPECT_THAT(set.errors, HasSubstr("COM3 keeps its settings as they were"));
    EXPECT_EQ(DeviceKey("0000"), key);
    std::string after = PortList();
    EXPECT_EQ(after, before);
    EXPECT_THAT(after, ContainsRegex(Runs("COM3")));
    EXPECT_THAT(after, ContainsRegex("\nCOM4 +UDP +[^ ]+ +" + listening + " [^\n]*running"));
    EXPECT_EQ(EventLog(), log);
}

// Several destinations need the switch prefix that chooses among them: without one the port is
// neither added nor changed, so no port is left that refuses every later change.
TEST_F(PortCommands, SeveralDestinationsWithoutASwitchPrefixAreRefused) {
    Added({"COM3"});
    std::string before = PortList();
    const std::vector<std::string> refused[] = {
        {"port", "add", "COM8", "DestinationMode=1"},
        {"port", "add", "COM8", "DestinationMode=dmMultiDestination", "SwitchPrefix=none"},
        {"port", "set", "COM3", "DestinationMode=1"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        ProgramResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments[3] << result.output << result.errors;
        EXPECT_EQ(result.errors,
                  "vspbox: DestinationMode=1 needs a SwitchPrefix (SwitchPrefix=hex:1B, say): the "
                  "bytes in the data that choose the destination\n");
    }
    EXPECT_EQ(PortList(), before);

    Added({"COM8", "DestinationMode=1", "SwitchPrefix=hex:1B"});
    for (const char* setting : {"MaxLength=10", "Name=COM9"}) {
        ProgramResult set = Run({"port", "set", "COM8", setting});
        EXPECT_EQ(set.exitCode, 0) << setting << set.output << set.errors;
    }
    ProgramResult emptied = Run({"port", "set", "COM9", "SwitchPrefix=none"});
    EXPECT_EQ(emptied.exitCode, 1) << emptied.output << emptied.errors;
    EXPECT_THAT(emptied.errors, HasSubstr("DestinationMode=1 needs a SwitchPrefix"));
    EXPECT_THAT(PortList(), ContainsRegex(Runs("COM9")));
}

// A name another port has is refused with that reason, and nothing changes.
TEST_F(PortCommands, RenamingToANameThatIsTakenSaysSo) {
    Added({"COM3"});
    Added({"COM8"});
    std::string before = PortList();
    for (const char* taken : {"COM8", "com8"}) {
        ProgramResult set = Run({"port", "set", "COM3", std::string("Name=") + taken});
        EXPECT_EQ(set.exitCode, 1) << set.output << set.errors;
        EXPECT_EQ(set.errors, std::string("vspbox: a port named ") + taken +
                                  " exists already; give another name\n");
    }
    EXPECT_EQ(PortList(), before);
}

// A member that did only part of what it was asked answers S_FALSE: `call` prints the result,
// says so, and ends with 1.
TEST_F(PortCommands, CallSaysWhenAMemberDidOnlyPartOfIt) {
    Added({"COM3"});
    Added({"COM7"});
    ProgramResult unlocked = Run({"call", "Ombrel.PortManager", "Item.UnlockPort", "COM3"});
    EXPECT_EQ(unlocked.exitCode, 1) << unlocked.output << unlocked.errors;
    EXPECT_EQ(unlocked.errors,
              "vspbox: UnlockPort did not do all of it: it answered S_FALSE (0x00000001), not "
              "S_OK\n");

    ProgramResult removed =
        Run({"port", "lock", "COM7", "call", "Ombrel.PortManager", "RemoveAll"});
    EXPECT_EQ(removed.exitCode, 1) << removed.output << removed.errors;
    EXPECT_THAT(removed.errors,
                HasSubstr("vspbox: RemoveAll did not do all of it: it answered S_FALSE "
                          "(0x00000001), not S_OK\n"));
    std::string listed = PortList();
    EXPECT_THAT(listed, ContainsRegex(Runs("COM7")));
    EXPECT_THAT(listed, Not(HasSubstr("COM3")));

    ProgramResult count = Run({"call", "Ombrel.PortManager", "Count"});
    EXPECT_EQ(count.exitCode, 0) << count.errors;
    EXPECT_EQ(count.output, "1\n");
}

} // namespace
} // namespace vspbox_test

namespace vspbox_test {
namespace {

class PortListAndLock : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) {
        return mirel_e2e::RunVspbox(m_state.Path(), arguments);
    }
    vsp::test::TempFolder m_state;
};

// Several destinations widen their column for every row, so the columns stay aligned; a command
// run inside a lock lists the port as locked.
TEST_F(PortListAndLock, TheListKeepsItsColumnsAndShowsALockedPort) {
    ASSERT_EQ(Run({"port", "add", "COM3", "DestinationMode=1", "SwitchPrefix=hex:1B",
                   "Destinations=41@127.0.0.5:1001;42@127.0.0.6:1001;43@127.0.0.7:1001"})
                  .exitCode,
              0);
    ASSERT_EQ(Run({"port", "add", "COM4"}).exitCode, 0);
    ProgramResult listed = Run({"port", "lock", "COM4", "port", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    std::vector<std::string> lines;
    std::istringstream text(listed.output);
    for (std::string line; std::getline(text, line);)
        if (line.starts_with("NAME") || line.find("Virtual Serial Port") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << listed.output;
    // Each column starts where its heading does, in every row.
    std::size_t friendly = lines[0].find("FRIENDLY NAME");
    std::size_t status = lines[0].find("STATUS");
    for (std::size_t row = 1; row < lines.size(); ++row) {
        EXPECT_EQ(lines[row].find("Virtual Serial Port"), friendly) << listed.output;
        EXPECT_EQ(lines[row].find_first_of("lr", friendly + 28), status) << listed.output;
    }
    EXPECT_THAT(lines[1], HasSubstr("127.0.0.5:1001;127.0.0.6:1001;127.0.0.7:1001 "));
    EXPECT_THAT(lines[1], Not(HasSubstr("locked")));
    EXPECT_THAT(lines[2], HasSubstr("locked, running (0x00000000)"));
    EXPECT_THAT(Run({"port", "list"}).output, Not(HasSubstr("locked")));
}

// Alone, port lock would lock and let go at once: it says what it is for instead.
TEST_F(PortListAndLock, ALockWithoutACommandSaysWhatItIsFor) {
    ASSERT_EQ(Run({"port", "add", "COM4"}).exitCode, 0);
    ProgramResult alone = Run({"port", "lock", "COM4"});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_EQ(alone.output, "");
    EXPECT_EQ(alone.errors,
              "vspbox: port lock holds COM4 against applications while the command given after "
              "it runs (a setup program's work, say), and lets it go after: give the command "
              "(vspbox port lock COM4 port list)\n");
}

} // namespace
} // namespace vspbox_test
