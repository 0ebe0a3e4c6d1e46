// Scripts of the port-manager library as a person writes them and runs them with
// `vspbox call --script FILE` or `vspbox call -`: objects kept in names, arguments on any
// member of a chain, property puts, objects passed on, collections walked, and every failure
// told with its line, its member, its code and the object's own words. The library's members
// answer as its documentation says; the scripts' bounds hold.

#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"
#include "tests/vspbox/device_key_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vspbox_test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using vsp::test::ProgramResult;

// The words expected in errors when a member answers 0x80070057 …
constexpr char kInvalidArgument[] =
    "an argument names nothing it has, or is out of its range (0x80070057)";
// … and when it answers 0x80004005.
constexpr char kRefused[] = "the object refused it without saying why (0x80004005)";

// vspbox with a state folder of the test's own; scripts are files in its folder.
class CallScript : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& arguments) {
        // State lives under the test's temporary folder, so ports added by earlier runs in the
        // same test stay.
        return vsp::test::RunVspbox(m_folder.Path() / "state", arguments, std::chrono::seconds(60));
    }

    // Each call rewrites script.vbs. Ports and registry changes persist in the state folder
    // between scripts of one test.
    ProgramResult Script(const std::string& text) {
        std::filesystem::path file = m_folder.Path() / "script.vbs";
        std::ofstream(file) << text;
        return Run({"call", "--script", file.string()});
    }

    // Adds a port through the command line. Extra settings go after the name as words such as
    // "RoutingMode=0".
    void Added(const std::string& name, const std::vector<std::string>& settings = {}) {
        std::vector<std::string> arguments = {"port", "add", name};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        ProgramResult added = Run(arguments);
        ASSERT_EQ(added.exitCode, 0) << added.output << added.errors;
    }

    vsp::test::TempFolder m_folder;
};

// "vspbox: line N: MEMBER failed: WORDS".
std::string Failed(int line, const std::string& member, const std::string& words) {
    // Each failure is one line ending in a newline, so several Failed calls join into a script's
    // whole stderr.
    return "vspbox: line " + std::to_string(line) + ": " + member + " failed: " + words + "\n";
}

TEST_F(CallScript, AScriptMakesAPortWithItsStopCharacterAndLengthAndWalksThePorts) {
    // The stop character 13 with post count 2 and MaxLength 5 are read back after Add.
    // Item("com3") finds the port regardless of case.
    ProgramResult run = Script("set m = Ombrel.PortManager\n"
                               "set c = m.GetDefaultConfig\n"
                               "c.StopChars.AddNew 13, 2\n"
                               "c.MaxLength = 5\n"
                               "c.Name = \"COM3\"\n"
                               "m.Add c\n"
                               "for each p in m\n"
                               "    print p.Config.Name, p.Config.FriendlyName\n"
                               "next\n"
                               "print m.Item(\"COM3\").Config.MaxLength\n"
                               "set s = m.Item(\"com3\").Config.StopChars\n"
                               "print s.Count, s.Items(0).Value, s.Items(0).PostCharCount\n"
                               "print m.GetDefaultConfig.FriendlyName, \"<- empty\"\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // print joins its values with one space, so the default config's empty FriendlyName gives the
    // leading space in " <- empty".
    EXPECT_EQ(run.output, "COM3 Virtual Serial Port (COM3)\n5\n1 13 2\n <- empty\n");
    EXPECT_EQ(run.errors, "");
}

// The stop characters' collection and its item views.
TEST_F(CallScript, StopCharactersItemsViewsAddRemoveAndRemoveAll) {
    // Lines: 4 reads an empty list; 5–7 add three entries; 12 removes index 1; 14 reads the
    // removed view; 21 and 23 pass a negative count; 24 puts index 3 into a list of 3; 25 clears
    // the list; 27 reads a view after that.
    ProgramResult run = Script("set m = Ombrel.PortManager\n"
                               "set s = m.GetDefaultConfig.StopChars\n"
                               "on error resume next\n"
                               "print s.Items(0).Value\n"
                               "s.AddNew &H0D\n"
                               "s.AddNew &H0A, 1\n"
                               "s.AddNew 3, 2\n"
                               "print s.Count, s.Items(0).Value, s.Items(0).PostCharCount\n"
                               "set one = s.Items(1)\n"
                               "set two = s.Items(2)\n"
                               "print two is s.Items(2), one is two\n"
                               "s.Remove 1\n"
                               "print s.Count, two.Value, two.PostCharCount\n"
                               "print one.Value\n"
                               "set added = m.GetDefaultConfig.StopChars.AddNew(65, 4)\n"
                               "s.Add added\n"
                               "set s.Items(0) = added\n"
                               "print s.Count, s.Items(0).Value, s.Items(0).PostCharCount\n"
                               "print s.Items(2).Value, s.Items(2).PostCharCount\n"
                               "two.Value = 200\n"
                               "two.PostCharCount = -1\n"
                               "print two.Value, two.PostCharCount\n"
                               "s.AddNew 1, -1\n"
                               "set s.Items(3) = added\n"
                               "s.RemoveAll\n"
                               "print s.Count\n"
                               "print two.Value\n");
    // With on error resume next the script goes on past each failure, but the exit code is still
    // 1.
    EXPECT_EQ(run.exitCode, 1);
    // After Remove 1, the view held as two, made for index 2, reads the entry that moved to index
    // 1: 3 with count 2.
    EXPECT_EQ(run.output, "3 13 0\n"     // 0x0D added without a count has count 0
                          "True False\n" // one view per index while it is held
                          "2 3 2\n"      // the view of index 2 reads its entry at 1
                          "3 65 4\n"     // Items put copies the given item's values
                          "65 4\n"       // and Add appends a copy
                          "200 2\n"      // any byte is a value; no negative count
                          "0\n");
    EXPECT_EQ(run.errors, Failed(4, "Items", kInvalidArgument) + // no item 0 in an empty list
                              Failed(14, "Value", kRefused) +    // the removed index's view
                              Failed(21, "PostCharCount", kInvalidArgument) +
                              Failed(23, "AddNew", kInvalidArgument) +
                              Failed(24, "Items", kInvalidArgument) + // index 3 of 3
                              Failed(27, "Value", kRefused));         // detached by RemoveAll
}

// The destinations' collection, its prefix and its entry views.
TEST_F(CallScript, DestinationsAddNewPrefixEntriesAndRemove) {
    // Lines: 4 and 5 give no Switch or an empty one; 16 puts an empty Switch; 20 puts a negative
    // Port; 22 puts an octet over 255; 32 reads a view after RemoveAll.
    ProgramResult run = Script("set m = Ombrel.PortManager\n"
                               "set d = m.GetDefaultConfig.MultiDestinations\n"
                               "on error resume next\n"
                               "d.AddNew , , \"127.0.0.5\", 1002\n"
                               "d.AddNew Bytes()\n"
                               "print d.Count\n"
                               "d.AddNew Bytes(&H41), , \"00-0a-0B-1:2:3\", 1002\n"
                               "set first = d.Items(0)\n"
                               "print first.Address, first.Port, first.Switch, first.Subst\n"
                               "set second = d.AddNew(Bytes(&H42, &H43), Bytes(9))\n"
                               "print second.Address, second.Port, second.Switch, second.Subst\n"
                               "d.Prefix = Bytes(&H1B)\n"
                               "print d.Prefix\n"
                               "d.SetPrefix Bytes()\n"
                               "print d.Prefix\n"
                               "first.Switch = Bytes()\n"
                               "first.SetSwitch Bytes(&H44)\n"
                               "first.SetSubst Bytes(1, 2)\n"
                               "first.Subst = Bytes()\n"
                               "first.Port = -1\n"
                               "first.Address = \"1.2.3\"\n"
                               "first.Address = \"1.2.3.256\"\n"
                               "print first.Switch, first.Subst, first.Port, first.Address\n"
                               "d.Add second\n"
                               "set d.Items(0) = second\n"
                               "print d.Count, d.Items(0).Switch, d.Items(2).Subst\n"
                               "d.Remove 0\n"
                               "print second.Switch, d.Count\n"
                               "d.Prefix = Bytes(&H1B)\n"
                               "d.RemoveAll\n"
                               "print d.Count, d.Prefix\n"
                               "print second.Port\n");
    EXPECT_EQ(run.exitCode, 1);
    // The address "00-0a-0B-1:2:3" comes back as six lower-case two-digit fields joined by colons,
    // and the short "1.2.3" comes back as 1.2.3.0.
    EXPECT_EQ(run.output, "0\n"
                          "00:0a:0b:01:02:03 1002 hex:41 hex:\n"
                          "127.0.0.1 1001 hex:42,43 hex:09\n" // AddNew's defaults
                          "hex:1B\n"
                          "hex:\n"
                          "hex:44 hex: 1002 1.2.3.0\n"
                          "3 hex:42,43 hex:09\n"
                          "hex:42,43 2\n" // the view of index 1 now reads index 0
                          "0 hex:1B\n");  // RemoveAll keeps the prefix
    EXPECT_EQ(run.errors,
              Failed(4, "AddNew", kInvalidArgument) +     // no Switch
                  Failed(5, "AddNew", kInvalidArgument) + // an empty Switch
                  Failed(16, "Switch", kInvalidArgument) + Failed(20, "Port", kInvalidArgument) +
                  Failed(22, "Address", kInvalidArgument) + Failed(32, "Port", kRefused));
}

// A configuration's collections put from another's, and its start characters.
TEST_F(CallScript, ConfigurationTakesCollectionsAndStartCharacters) {
    ProgramResult run = Script(
        "set m = Ombrel.PortManager\n"
        "set c = m.GetDefaultConfig\n"
        "set other = m.GetDefaultConfig\n"
        "other.StopChars.AddNew 13, 1\n"
        "other.StopChars.AddNew 10\n"
        "other.MultiDestinations.Prefix = Bytes(&H1B)\n"
        "other.MultiDestinations.AddNew Bytes(&H41), , \"127.0.0.5\", 1001\n"
        "other.MultiDestinations.AddNew Bytes(&H42), , \"127.0.0.6\", 1002\n"
        "set c.StopChars = other.StopChars\n"
        "set c.MultiDestinations = other.MultiDestinations\n"
        "print c.StopChars.Count, c.StopChars.Items(1).Value, c.StopChars.Items(0).PostCharCount\n"
        "set d = c.MultiDestinations\n"
        "print d.Count, d.Prefix, d.Items(1).Switch, d.Items(1).Address, d.Items(1).Port\n"
        "set c.StopChars = c.StopChars\n"
        "print c.StopChars.Count\n"
        "set c.StopChars = Nothing\n"
        "set c.MultiDestinations = Nothing\n"
        "print c.StopChars.Count, c.MultiDestinations.Count\n"
        "c.SetStartChars Bytes(2, &H1B)\n"
        "print c.StartChars\n"
        "c.StartChars = Bytes()\n"
        "print c.StartChars\n"
        "c.StartChars = Bytes(7)\n"
        "on error resume next\n"
        "c.StartChars = ByteTable(2, 2, 1, 2, 3, 4)\n"
        "c.SetStartChars ByteTable(1, 2, 1, 2)\n"
        "print c.StartChars\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "2 10 1\n"
                          "2 hex:1B hex:42 127.0.0.6 1002\n"
                          "2\n" // its own collection keeps its characters
                          "0 0\n"
                          "hex:02,1B\n"
                          "hex:\n"
                          "hex:07\n"); // a table is refused and changes nothing
    EXPECT_EQ(run.errors, Failed(25, "StartChars", kInvalidArgument) +
                              Failed(26, "SetStartChars", kInvalidArgument));
}

// A port object: its lock counted, and every member failing once its port is removed.
TEST_F(CallScript, PortLocksAreCountedAndARemovedPortsObjectFails) {
    // Both ports are added through the command line before the script runs.
    Added("COM3");
    Added("COM4");
    // Locks are counted per port across managers. p locks twice (True True) and unlocks once, so q
    // of another manager is refused (False) until p unlocks again. After q unlocks, p's third
    // UnlockPort finds nothing held.
    ProgramResult run = Script("set m = Ombrel.PortManager\n"
                               "set p = m.Item(\"COM3\")\n"
                               "print p.LockPort, p.LockPort\n"
                               "p.UnlockPort\n"
                               "set other = Ombrel.PortManager\n"
                               "set q = other.Item(\"COM3\")\n"
                               "print q.LockPort\n" // still held by the first lock
                               "p.UnlockPort\n"
                               "print q.LockPort\n"
                               "q.UnlockPort\n"
                               "on error resume next\n"
                               "p.UnlockPort\n"
                               "set removed = m.Item(\"COM4\")\n"
                               "m.Remove removed\n"
                               "print m.Count, m.Item(0).Config.Name\n"
                               "print removed.Config\n"
                               "set removed.Config = m.GetDefaultConfig\n"
                               "print removed.LastError\n"
                               "print removed.Subst\n"
                               "print removed.LockPort\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "True True\nFalse\nTrue\n1 COM3\n");
    // S_FALSE is reported in its own words, not with the Failed format, and it still sets exit
    // code 1. Every member of the removed COM4's object fails with kRefused.
    EXPECT_EQ(run.errors, "vspbox: line 12: UnlockPort did not do all of it: it answered S_FALSE "
                          "(0x00000001), not S_OK\n" +
                              Failed(16, "Config", kRefused) + Failed(17, "Config", kRefused) +
                              Failed(18, "LastError", kRefused) + Failed(19, "Subst", kRefused) +
                              Failed(20, "LockPort", kRefused));
}

// The manager's Item: by position, by name in any case, by port object; one object per port.
TEST_F(CallScript, ItemTakesAPortObjectAndGivesTheSameObjectWhileHeld) {
    Added("COM3");
    Added("COM4");
    // p is Item(1), which is COM4. The same manager returns that same object by index, by name in
    // any case, and by the object itself. Another manager returns an object of its own.
    ProgramResult run = Script("set m = Ombrel.PortManager\n"
                               "set p = m.Item(1)\n"
                               "print m.Item(p) is p, m.Item(\"com4\") is p, m.Item(0) is p\n"
                               "print m.Item(p).Config.Name\n"
                               "set other = Ombrel.PortManager\n"
                               "print other.Item(1) is p\n"
                               "on error resume next\n"
                               "print other.Item(p).Config.Name\n"
                               "print m.Item(2)\n"
                               "print m.Item(-1)\n"
                               "print m.Item(m.GetDefaultConfig)\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "True True False\nCOM4\nFalse\n");
    EXPECT_EQ(run.errors, Failed(8, "Item", kInvalidArgument) + // another manager's port
                              Failed(9, "Item", kInvalidArgument) +
                              Failed(10, "Item", kInvalidArgument) +
                              Failed(11, "Item", kInvalidArgument));
}

// A script that cannot be read exits with 2, prints nothing and runs none of its lines.
TEST_F(CallScript, ATextThatIsNoScriptRunsNothingAndSaysWhere) {
    struct Case {
        std::string script;
        std::string error;
    };
    // Each entry pairs a script with its expected error after "vspbox: ". The length limit case is
    // "print " plus 995 digits, 1001 characters. Seventeen parentheses or loops go one past the
    // limit of 16, and 10,000 extra newlines after "print 1" make 10,001 lines.
    const std::vector<Case> cases = {
        {"set m = Ombrel.PortManager\nm.Add m.GetDefaultConfig\nprint (",
         "line 3: expected a value at the end of the line"},
        {"for each p in Ombrel.PortManager\nprint p.Subst\n", "line 1: for each without next"},
        {"next\n", "line 1: next without for each"},
        {"print \"open\n", "line 1: a text has no closing \""},
        {"m.Count = \n", "line 1: expected a value at the end of the line"},
        {"print 99999999999\n", "line 1: the number 99999999999 is too large"},
        {"print 1 2\n", "line 1: unexpected at 2"},
        {"print " + std::string(995, '1') + "\n", "line 1: longer than 1000 characters"},
        {"print " + std::string(17, '(') + "1" + std::string(17, ')') + "\n",
         "line 1: expressions nest deeper than 16"},
        {[] {
             std::string loops;
             for (int i = 0; i < 17; ++i)
                 loops += "for each p in q\n";
             return loops;
         }(),
         "line 17: loops nest deeper than 16"},
        {std::string("print 1\n") + std::string(10000, '\n'), "a script has at most 10000 lines"},
        {"m.Add (2, 1\n", "line 1: expected ) at the end of the line"},
        {"m.Add c extra\n", "line 1: unexpected at extra"},
        {"print \x1b[2J\n", "line 1: unexpected \\x1B"},
    };
    for (const Case& test : cases) {
        ProgramResult run = Script(test.script);
        EXPECT_EQ(run.exitCode, 2) << test.script;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "vspbox: " + test.error + "\n") << test.script;
    }
    // Nothing ran: no port was made by the first script.
    ProgramResult count = Run({"call", "Ombrel.PortManager", "Count"});
    EXPECT_EQ(count.output, "0\n") << count.errors;
}

TEST_F(CallScript, AFailureStopsTheScriptWithTheObjectsOwnWords) {
    Added("COM3");
    // Without on error resume next the first failure ends the script, so "not reached" is never
    // printed.
    ProgramResult run = Script("set m = Ombrel.PortManager\n"
                               "set c = m.Item(0).Config\n"
                               "c.DestinationMode = 1\n"
                               "set m.Item(0).Config = c\n"
                               "print \"not reached\"\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    // The failed put is shown with its code and the text the object itself gave.
    EXPECT_EQ(run.errors, "vspbox: line 4: Config failed (0x80004005): Switch string cannot be "
                          "NULL. Please, define a string that contains at least one character\n");

    ProgramResult unknown = Script("set m = Ombrel.PortManager\n"
                                   "m.Frobnicate 1\n");
    EXPECT_EQ(unknown.errors, "vspbox: line 2: the object has no member Frobnicate\n");
    ProgramResult nothing = Script("set x = Nothing\nprint x.Count\n");
    EXPECT_EQ(nothing.errors, "vspbox: line 2: the value before .Count is no object (Nothing)\n");
    ProgramResult noName = Script("print Ombrel.Nonesuch.Count\n");
    EXPECT_EQ(noName.errors,
              "vspbox: line 1: Ombrel is neither a name given a value nor the start of a ProgID\n");
    ProgramResult bytes = Script("print Bytes(256)\n");
    EXPECT_EQ(bytes.errors, "vspbox: line 1: a byte is a number from 0 to 255 (&HFF)\n");
    // The first line prints before the second fails, so ByteTable's shape is checked while the
    // script runs, not before.
    ProgramResult table = Script("print Bytes(1)\nprint ByteTable(2, 0)\n");
    EXPECT_EQ(table.output, "hex:01\n");
    EXPECT_EQ(table.errors, "vspbox: line 2: a ByteTable has at least one row and one column\n");
}

// COM3 and COM4 both listen for their device servers over UDP, COM4 on a port of its own. A
// script that gives COM3 that port through its configuration stops at the put with the reason,
// and nothing of the change is stored: the device key and the port list stay as they were.
TEST_F(CallScript, PuttingAConfigurationThatTakesAnotherPortsDataPortFailsOnThatLine) {
    // ListeningPort=0 leaves COM3 without a fixed port. COM4 is given a UDP port that was free
    // when the test asked.
    Added("COM3", {"RoutingMode=0", "ListeningPort=0"});
    std::string listening = vsp::test::FreeUdpPort();
    Added("COM4", {"RoutingMode=0", "ListeningPort=" + listening});
    // Adapts Run to the form the ListedPorts and DeviceKeyText helpers take.
    auto vspbox = [this](const std::vector<std::string>& words) { return Run(words); };
    // Snapshots of the port list and of device key 0000 taken before the failed put.
    std::string before = ListedPorts(vspbox);
    std::string key = DeviceKeyText(vspbox, "0000");
    ASSERT_THAT(key, HasSubstr("\"LocalDataPort\"=dword:00000000\n"));

    ProgramResult run = Script("set m = Ombrel.PortManager\n"
                               "set p = m.Item(\"COM3\")\n"
                               "set c = p.Config\n"
                               "print c.ListeningPort\n"
                               "c.ListeningPort = " +
                               listening +
                               "\n"
                               "set p.Config = c\n"
                               "print \"not reached\"\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "0\n");
    EXPECT_EQ(run.errors, "vspbox: line 6: Config failed (0x80004005): COM4 listens on UDP port " +
                              listening +
                              " already; give this port another listening port, or 0 for any\n");
    // The refused put stored nothing: the device key and the port list are unchanged.
    EXPECT_EQ(DeviceKeyText(vspbox, "0000"), key);
    EXPECT_EQ(ListedPorts(vspbox), before);
}

TEST_F(CallScript, ALineOnStandardInputRunsAsAFileDoes) {
    // "call -" reads the script from standard input instead of a file.
    vsp::test::VspboxProcess process(m_folder.Path() / "state", {"call", "-"});
    ASSERT_TRUE(process.Started());
    // Keywords and names are matched without regard to case (Set, SET, M, count, NAME). A '
    // comment and rem lines are skipped, & joins "COM" with the number 5 into "COM5", and
    // CreateObject and Call forms are accepted.
    std::string lines = "Set M = CreateObject(\"Ombrel.PortManager\")\n"
                        "SET c = m.GetDefaultConfig ' a comment\n"
                        "rem another\n"
                        "c.Name = \"COM\" & 5\n"
                        "Call M.Add(c)\n"
                        "print \"ports:\", M.count, c.NAME, m.ReadOnly\n";
    ASSERT_TRUE(process.Write({reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()},
                              std::chrono::seconds(10)));
    // Finish gives the process up to 60 seconds and returns its exit code and output.
    ProgramResult run = process.Finish(std::chrono::seconds(60));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "ports: 1 COM5 False\n");
}

// The type library says what it has: the class, every interface and member with its help
// string, and the seven enumerations; a script's help lists one object's members.
TEST_F(CallScript, TheTypeLibraryListsItsTypesWithTheirHelpStrings) {
    ProgramResult listed = Run({"call", "--typelib"});
    ASSERT_EQ(listed.exitCode, 0) << listed.errors;
    // Each header is checked in two pieces, so whatever the listing prints between a type's name
    // and its help string is not pinned.
    for (const char* line : {
             "library PORTMANLib 1.0 ",
             ": \"PortMan 1.0 Type Library\"\n",
             "coclass PortManager ",
             ": \"PortManager Class\"\n  default interface IPortManager\n",
             "interface IPortManager ",
             ": \"IPortManager Interface\"\n",
             "interface IVSPort ",
             ": \"IVSPort Interface\"\n",
             "interface IVSPortConfig ",
             ": \"IVSPortConfig Interface\"\n",
             "interface IVSPStopChars ",
             ": \"IVSPStopChars Interface\"\n",
             "interface IVSPStopChar ",
             ": \"IVSPStopChar Interface\"\n",
             "interface IVSPDestinations ",
             ": \"IVSPDestinations Interface\"\n",
             "interface IVSPDestinationEntry ",
             ": \"IVSPDestinationEntry Interface\"\n",
             "\"property Name\"\n",
             "\"method SetStartChars\"\n",
             "\"method GetDefaultConfig\"\n",
             "\"property LastError\"\n",
             "\"method AddNew\"\n",
             "\"method SetSubst\"\n",
             "enum TxErrorHandlingEnum: \"Tx error handling\"\n"
             "  tehPromptUser = 0\n  tehAutoDiscard = 1\n",
             "enum TransportProtocolEnum: \"Transport protocol\"\n  tpUDP = 0\n  tpTCP = 1\n",
             "enum OnTheFlyCommandsEnum: \"On-the-fly commands\"\n  ofcDisabled = 0\n"
             "  ofcOutOfBand = 1\n  ofcInBand = 2\n  ofcFFEscape = 3\n",
             "enum RoutingModeEnum: \"Routing mode\"\n  rmServer = 0\n  rmClientServer = 1\n"
             "  rmClient = 2\n",
             "enum ConnectionModeEnum: \"Connection mode\"\n  cmImmediatly = 0\n  cmOnData = 1\n",
             "enum DestinationModeEnum: \"Destination mode\"\n  dmSingleDestination = 0\n"
             "  dmMultiDestination = 1\n",
             "enum VSPErrorEnum: \"Virtual Serial Port error\"\n  vspNoError = 0\n"
             "  vspInvalidConfiguration = &HE0000001\n  vspCommPortNameIsInUse = &HE0000002\n"
             "  vspDataPortIsInUse = &HE0000003\n  vspControlPortIsInUse = &HE0000004\n"
             "  vspUnableToSubstituteCommPort = &HE0000005\n",
         })
        EXPECT_THAT(listed.output, HasSubstr(line));

    // help on an object lists that object's interface and members in the same format as the full
    // listing.
    ProgramResult help = Script("set m = Ombrel.PortManager\nhelp m.GetDefaultConfig.StopChars\n");
    EXPECT_EQ(help.exitCode, 0) << help.errors;
    EXPECT_THAT(help.output, HasSubstr("interface IVSPStopChars "));
    EXPECT_THAT(help.output, HasSubstr(": \"IVSPStopChars Interface\"\n"));
    // The " +" in the pattern allows any amount of padding between a member's signature and its
    // help string.
    EXPECT_THAT(
        help.output,
        ContainsRegex("\n  call AddNew\\(byte, \\[long\\]\\) -> object +\"method AddNew\"\n"));
    EXPECT_THAT(help.output,
                ContainsRegex("\n  put Items\\(long\\) = object +\"property Items\"\n"));
    // Properties of an enumeration's values say which.
    EXPECT_THAT(listed.output,
                ContainsRegex("\n  put TransportProtocol = TransportProtocolEnum +\"property "
                              "TransportProtocol\"\n"));
    EXPECT_THAT(listed.output,
                ContainsRegex("\n  get LastError -> VSPErrorEnum +\"property LastError\"\n"));
    // A ProgID with no registered class makes --typelib exit with 1.
    ProgramResult unknown = Run({"call", "--typelib", "No.Such"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.errors, "vspbox: no class is registered as No.Such\n");
}

TEST_F(CallScript, LoopsAreBoundedInTurns) {
    // Ten stop characters walked five deep: 10 + 100 + ... + 100000 turns, more than a run
    // may take.
    std::string script = "set s = Ombrel.PortManager.GetDefaultConfig.StopChars\n";
    // Ten stop characters, values 0 to 9, so each loop level walks ten items.
    for (int i = 0; i < 10; ++i)
        script += "s.AddNew " + std::to_string(i) + "\n";
    // Five nested loops run 10 + 100 + 1,000 + 10,000 + 100,000 = 111,110 turns in all, past the
    // limit of 100,000.
    for (int i = 0; i < 5; ++i)
        script += "for each p" + std::to_string(i) + " in s\n";
    for (int i = 0; i < 5; ++i)
        script += "next\n";
    script += "print \"not reached\"\n";
    ProgramResult run = Script(script);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_THAT(run.errors, ::testing::StartsWith("vspbox: line 1"));
    EXPECT_THAT(run.errors, ::testing::EndsWith(": loops took more than 100000 turns\n"));
}

} // namespace
} // namespace vspbox_test
