// `vspbox serial` as a person uses it: the standard ports it gives the computer are kept in the
// state folder and come back at every boot; bad words are refused with one line, a damaged list
// is said and changes nothing.

#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace comports_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vsp::test::ProgramResult;

// Every Run uses the same state folder inside this test's temporary folder, so ports added by one
// run are seen by the later runs of the same test. Each run has 60 seconds.
class SerialCommand : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& words) {
        return vsp::test::RunVspbox(State(), words, std::chrono::seconds(60));
    }
    std::filesystem::path State() const { return m_folder.Path() / "state"; }

    vsp::test::TempFolder m_folder;
};

TEST_F(SerialCommand, KeepsThePortsInTheStateFolderAndTheMachineHasThemAtEachBoot) {
    // The lowercase name is accepted and reported as COM1. Its pseudo-terminal link is
    // state/serial/COM1.
    ProgramResult pty = Run({"serial", "add", "com1"});
    ASSERT_EQ(pty.exitCode, 0) << pty.errors;
    const std::string link = (State() / "serial" / "COM1").string();
    EXPECT_EQ(pty.output, "COM1: a pseudo-terminal made at each boot; its other end is " + link +
                              " while a vspbox command runs\n");
    ASSERT_EQ(Run({"serial", "add", "COM2=/dev/null"}).exitCode, 0);

    ProgramResult listed = Run({"serial", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    EXPECT_EQ(listed.output, "COM1: a pseudo-terminal made at each boot; its other end is " +
                                 link + " while a vspbox command runs\nCOM2: /dev/null\n");
    // The machine's own serial ports, as the system registers them.
    ProgramResult map = Run({"reg", "export", "HKEY_LOCAL_MACHINE/HARDWARE/DEVICEMAP/SERIALCOMM"});
    EXPECT_EQ(map.exitCode, 0) << map.errors;
    EXPECT_THAT(map.output, HasSubstr("\"\\\\Device\\\\Serial0\"=\"COM1\""));
    EXPECT_THAT(map.output, HasSubstr("\"\\\\Device\\\\Serial1\"=\"COM2\""));
    // The link lives only while a command runs.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

    // After removal, the next boot's map has no COM2.
    ASSERT_EQ(Run({"serial", "remove", "COM2"}).exitCode, 0);
    map = Run({"reg", "export", "HKEY_LOCAL_MACHINE/HARDWARE/DEVICEMAP/SERIALCOMM"});
    EXPECT_THAT(map.output, Not(HasSubstr("COM2")));
}

// Usage errors (a bad name, an empty device, a missing word, an unknown verb) exit with 2.
// Conflicts with what the state folder already holds exit with 1. Every case prints nothing on
// standard output.
TEST_F(SerialCommand, RefusesBadWordsAndKeepsWhatItHas) {
    ASSERT_EQ(Run({"serial", "add", "COM1"}).exitCode, 0);
    struct Case {
        std::vector<std::string> words;
        int exitCode;
        std::string error;
    };
    const Case cases[] = {
        {{"serial", "add", "COM0"}, 2, "\"COM0\" is no COM port name (COM1 to COM256)"},
        {{"serial", "add", "COM257"}, 2, "\"COM257\" is no COM port name"},
        {{"serial", "add", "LPT1=/dev/null"}, 2, "\"LPT1\" is no COM port name"},
        {{"serial", "add", "COM3="}, 2, "COM3 takes pty or the absolute path of a host device"},
        {{"serial", "add"}, 2, "usage: vspbox serial add COMn[=DEVICE]"},
        {{"serial", "add", "COM1=/dev/null"}, 1,
         "COM1 is a standard port already (a pseudo-terminal"},
        {{"serial", "remove", "COM4"}, 1, "COM4 is no standard port of this computer"},
        {{"serial", "paint"}, 2, "serial has no verb \"paint\""},
    };
    for (const Case& each : cases) {
        ProgramResult result = Run(each.words);
        // The last word names the failing case.
        EXPECT_EQ(result.exitCode, each.exitCode) << each.words.back();
        EXPECT_THAT(result.errors, HasSubstr(each.error)) << each.words.back();
        EXPECT_EQ(result.output, "") << each.words.back();
    }
    // None of the refused commands disturbed the COM1 added first.
    EXPECT_THAT(Run({"serial", "list"}).output, ::testing::StartsWith("COM1: a pseudo-terminal"));
}

TEST_F(SerialCommand, ADeviceNamedFromTheCurrentFolderIsKeptByItsWholePath) {
    std::filesystem::create_directories(State());
    // The program runs in the test program's folder; the name is made whole against it.
    ProgramResult added = Run({"serial", "add", "COM5=../cable"});
    ASSERT_EQ(added.exitCode, 0) << added.errors;
    std::filesystem::path expected =
        (std::filesystem::current_path() / "../cable").lexically_normal();
    EXPECT_EQ(added.output, "COM5: " + expected.string() + "\n");
}

TEST_F(SerialCommand, ADamagedListIsSaidAndTheComputerBootsWithoutIt) {
    std::filesystem::create_directories(State() / "serial");
    // The second line lacks "=", so the whole list is rejected.
    std::ofstream(State() / "serial" / "ports") << "COM1=pty\nCOM2 /dev/ttyS1\n";
    ProgramResult booted =
        Run({"reg", "export", "HKEY_LOCAL_MACHINE/HARDWARE/DEVICEMAP/SERIALCOMM"});
    EXPECT_EQ(booted.exitCode, 0) << booted.errors;
    EXPECT_THAT(booted.errors, HasSubstr("serial/ports line 2: \"COM2 /dev/ttyS1\" is no COM port "
                                         "name (COM1 to COM256); the computer boots without its "
                                         "standard COM ports"));
    EXPECT_THAT(booted.output, Not(HasSubstr("COM1")));
    // A change would lose the line the person has to mend: refused.
    ProgramResult added = Run({"serial", "add", "COM3"});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_THAT(added.errors, HasSubstr("mend or remove the file first"));
    std::ifstream kept(State() / "serial" / "ports");
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    // The file is byte for byte what was written, so the refused add touched nothing.
    EXPECT_EQ(text, "COM1=pty\nCOM2 /dev/ttyS1\n");
}

} // namespace
} // namespace comports_test
