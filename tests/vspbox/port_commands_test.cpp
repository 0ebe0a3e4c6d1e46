// The port commands as a person runs them from PATH, on a state folder of the test's own: each
// acts on the port it names and on no other, a failure is never told as success, and `port
// list` afterwards shows the ports as the person left them (nothing half-added, nothing changed
// that was not named).

#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"
#include "tests/vspbox/device_key_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vspbox_test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using vsp::test::Launch;
using vsp::test::ProgramResult;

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
        return vsp::test::RunProgram(Launch{.onPath = m_folder.Path() / "bin"}, arguments,
                                     std::chrono::seconds(60));
    }

    void Added(const std::vector<std::string>& arguments) {
        std::vector<std::string> words = {"port", "add"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        ProgramResult added = Run(words);
        ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
    }

    std::string PortList() {
        return ListedPorts([this](const std::vector<std::string>& words) { return Run(words); });
    }
    // The device key of the port device `instance` (0000 for the first port added), its status
    // (written at every start) left out.
    std::string DeviceKey(const std::string& instance) {
        return DeviceKeyText([this](const std::vector<std::string>& words) { return Run(words); },
                             instance);
    }

    // The port device `instance` named `name` by a .reg of an older state, imported.
    void NameAsAnOlderStateDid(const std::string& instance, const std::string& name) {
        std::ofstream(m_folder.Path() / "old.reg")
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\"
            << instance << "\\Device Parameters]\r\n\"PortName\"=\"" << name << "\"\r\n";
        ProgramResult imported = Run({"reg", "import", (m_folder.Path() / "old.reg").string()});
        ASSERT_EQ(imported.exitCode, 0) << imported.errors;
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
    ASSERT_NO_FATAL_FAILURE(NameAsAnOlderStateDid("0001", "0"));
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

// An old port named "0" beside COM3 and COM9 (its name would be the position of COM3 to the
// list's own index): it takes a change that keeps its name, a session and its removal, and
// COM3 and COM9 are never touched. A new name that reads as a number is still refused.
TEST_F(PortCommands, EveryCommandOnAnOldPortNamedWithDigitsTouchesThatPortAlone) {
    Added({"COM3"});
    Added({"COM9"});
    std::string nowhere = vsp::test::UniqueLoopback();
    Added({"COM5", "Address=" + nowhere, "Port=2007"});
    ASSERT_NO_FATAL_FAILURE(NameAsAnOlderStateDid("0002", "0"));
    const std::string com3 = DeviceKey("0000");
    const std::string com9 = DeviceKey("0001");
    auto othersUntouched = [&](const char* step) {
        EXPECT_EQ(DeviceKey("0000"), com3) << step;
        EXPECT_EQ(DeviceKey("0001"), com9) << step;
    };

    ProgramResult set = Run({"port", "set", "0", "MaxLength=20"});
    EXPECT_EQ(set.exitCode, 0) << set.output << set.errors;
    EXPECT_EQ(set.output, "0: running (LastError 0x00000000)\n");
    EXPECT_THAT(DeviceKey("0002"), HasSubstr("\"MaxLength\"=dword:00000014"));
    EXPECT_THAT(DeviceKey("0002"), HasSubstr("\"PortName\"=\"0\""));
    othersUntouched("port set");
    ProgramResult renamed = Run({"port", "set", "0", "Name=7"});
    EXPECT_EQ(renamed.exitCode, 2) << renamed.output << renamed.errors;
    EXPECT_THAT(renamed.errors, HasSubstr("Name=7: Name takes"));

    // Nothing answers at port 0's device server: the session says where it waited.
    const std::string own = DeviceKey("0002");
    ProgramResult waited = Run({"term", "0", "--send", "hello", "--timeout", "500"});
    EXPECT_EQ(waited.exitCode, 1) << waited.output << waited.errors;
    EXPECT_THAT(waited.errors, HasSubstr(nowhere + ":2007 over UDP"));
    // A session pointed at a device server of its own, watched: only port 0 opens.
    std::string address = vsp::test::UniqueLoopback();
    ProgramResult session = Run(
        {"term", "0", "--dsemu", address + ",echo", "--send", "hello", "--read", "5", "--monitor"});
    EXPECT_EQ(session.exitCode, 0) << session.output << session.errors;
    EXPECT_THAT(session.output, HasSubstr("0 points at the device server " + address + ":"));
    EXPECT_THAT(session.output, HasSubstr("read 5 bytes: hello\n"));
    for (const char* other : {"COM3", "COM9"}) {
        EXPECT_THAT(session.output, Not(HasSubstr(other))) << session.output;
        EXPECT_THAT(session.errors, Not(HasSubstr(other))) << session.errors;
    }
    EXPECT_EQ(DeviceKey("0002"), own);
    othersUntouched("term");

    ProgramResult removed = Run({"port", "remove", "0"});
    EXPECT_EQ(removed.exitCode, 0) << removed.output << removed.errors;
    EXPECT_EQ(removed.output, "0 removed\n");
    std::string listed = PortList();
    EXPECT_THAT(listed, ContainsRegex(Runs("COM3")));
    EXPECT_THAT(listed, ContainsRegex(Runs("COM9")));
    EXPECT_THAT(listed, Not(ContainsRegex("\n0 ")));
    othersUntouched("port remove");
}

// With COM4 listening on a data port, giving COM3 the same one (or adding a port that listens
// there) is a change that would stop one of the two at the next boot: it is refused with the
// reason before anything is stored, and both ports run as before. The same number on the other
// transport, or for a port that only connects, holds nothing of COM4's.
TEST_F(PortCommands, ASetThatTakesAnotherPortsDataPortIsRefused) {
    Added({"COM3"});
    std::string listening = vsp::test::FreeUdpPort();
    Added({"COM4", "RoutingMode=0", "ListeningPort=" + listening});
    std::string before = PortList();
    std::string key = DeviceKey("0000");
    std::string log = EventLog();
    const std::string refusal = "vspbox: COM4 listens on UDP port " + listening +
                                " already; give this port another listening port, or 0 for any\n";

    ProgramResult set =
        Run({"port", "set", "COM3", "RoutingMode=0", "ListeningPort=" + listening, "MaxLength=9"});
    EXPECT_EQ(set.exitCode, 1) << set.output << set.errors;
    EXPECT_EQ(set.output, "");
    EXPECT_EQ(set.errors, refusal);
    ProgramResult added =
        Run({"port", "add", "COM5", "RoutingMode=rmClientServer", "ListeningPort=" + listening});
    EXPECT_EQ(added.exitCode, 1) << added.output << added.errors;
    EXPECT_EQ(added.errors, refusal);
    EXPECT_EQ(DeviceKey("0000"), key);
    std::string after = PortList();
    EXPECT_EQ(after, before);
    EXPECT_THAT(after, ContainsRegex(Runs("COM3")));
    EXPECT_THAT(after, ContainsRegex("\nCOM4 +UDP +[^ ]+ +" + listening + " [^\n]*running"));
    EXPECT_EQ(EventLog(), log);

    for (const std::vector<std::string>& free :
         {std::vector<std::string>{"RoutingMode=2", "ListeningPort=" + listening},
          std::vector<std::string>{"TransportProtocol=1", "RoutingMode=1",
                                   "ListeningPort=" + listening}}) {
        std::vector<std::string> arguments = {"port", "set", "COM3"};
        arguments.insert(arguments.end(), free.begin(), free.end());
        ProgramResult taken = Run(arguments);
        EXPECT_EQ(taken.exitCode, 0) << free[0] << taken.output << taken.errors;
    }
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

// The port driver serves at most 255 ports: a machine that has that many set up takes no
// further one, and a port beyond them (set up by another tool) says why it cannot be opened,
// rather than that it does not exist or that it runs. The machine gets its ports as a setup
// tool's registry file would give them: copies of one port's device key.
TEST_F(PortCommands, PortsBeyondTheDriversTwoHundredAndFiftyFiveSayWhy) {
    Added({"COM9"});
    ProgramResult exported = Run(
        {"reg", "export", "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\*VSP\\0000"});
    ASSERT_EQ(exported.exitCode, 0) << exported.errors;
    std::string header = exported.output.substr(0, exported.output.find('\n') + 1);
    std::string key = exported.output.substr(header.size());
    auto copy = [&key](unsigned number) {
        char instance[8];
        std::snprintf(instance, sizeof instance, "%04u", number);
        std::string text = key;
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"*VSP\\0000", std::string("*VSP\\") + instance},
              {"\"COM9\"", "\"P" + std::to_string(number) + "\""},
              {"(COM9)", "(P" + std::to_string(number) + ")"}})
            for (std::size_t at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        return text;
    };
    auto import = [&](unsigned first, unsigned last) {
        std::string text = header;
        for (unsigned number = first; number <= last; ++number)
            text += copy(number);
        std::filesystem::path file = m_folder.Path() / "ports.reg";
        std::ofstream(file) << text;
        ProgramResult imported = Run({"reg", "import", file.string()});
        ASSERT_EQ(imported.exitCode, 0) << imported.errors;
    };
    import(1, 254);
    ProgramResult refused = Run({"port", "add", "COM10"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_EQ(refused.errors, "vspbox: the port driver serves at most 255 ports, and this machine "
                              "has 255 (vspbox port remove NAME makes room)\n");

    import(255, 255);
    ProgramResult term = Run({"term", "P255", "--send", "x", "--timeout", "100"});
    EXPECT_EQ(term.exitCode, 1) << term.output;
    EXPECT_EQ(term.errors, "vspbox: P255 is set up, but did not start: the port driver serves at "
                           "most 255 ports, and this machine has 256 (vspbox port remove NAME "
                           "makes room)\n");
}

} // namespace
} // namespace vspbox_test

namespace vspbox_test {
namespace {

class PortListAndLock : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) {
        return vsp::test::RunVspbox(m_state.Path(), arguments);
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
