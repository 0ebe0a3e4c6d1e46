// vspbox given what a careless person gives it: special files, files past the platform's
// limits, empty names, unknown options and addresses outside the network policy. Each run
// ends at once with one clear line and a non-zero exit, and the state folder is as it was and
// still boots.

#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vspbox_test {
namespace {

using ::testing::HasSubstr;
using vsp::test::ProgramResult;

// Reads the whole file as raw bytes, so BOMs and NULs come back unchanged.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first. Binary mode writes the bytes exactly as given.
void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string RegText(const std::string& body) {
    return "Windows Registry Editor Version 5.00\n\n" + body;
}

// Builds the root key followed by levels "\k" parts. For example, DeepKey(2) is
// "HKEY_LOCAL_MACHINE\k\k".
std::string DeepKey(size_t levels) {
    std::string path = "HKEY_LOCAL_MACHINE";
    for (size_t i = 0; i < levels; ++i)
        path += "\\k";
    return path;
}

// A setup package: the INI file, and the licence unless told otherwise.
void WritePackage(const std::filesystem::path& folder, bool licence) {
    // The INI lines end in CRLF.
    WriteAll(folder / "setup.ini", "[product]\r\ncompanyname=Ombrel\r\nproductname=Ports\r\n");
    if (licence)
        WriteAll(folder / "license.txt", "Licence text.\r\n");
}

class BadInputTest : public ::testing::Test {
protected:
    // Each file a case names with "@" is made here, and the state folder gets a known registry
    // value and one signing before any case runs.
    void SetUp() override {
        const std::filesystem::path& files = m_files.Path();
        std::filesystem::create_directories(files / "folder");
        WriteAll(files / "good.reg",
                 RegText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Before]\n\"kept\"=\"yes\"\n"));
        WriteAll(files / "deep.reg", RegText("[" + DeepKey(512) + "]\n"));
        WriteAll(files / "million.reg", RegText("[" + DeepKey(1000000) + "]\n"));
        std::string data = "hex:00";
        for (int i = 0; i < 1024 * 1024; ++i)
            data += ",00";
        WriteAll(files / "bigvalue.reg",
                 RegText("[HKEY_LOCAL_MACHINE\\A]\n\"big\"=" + data + "\n"));
        WriteAll(files / "escape.reg", RegText("[HKEY_LOCAL_MACHINE\\A\x1B[2J]\n"));
        // Appending '\0' as a char keeps the NUL; a string literal would end at it.
        WriteAll(files / "nul.reg", RegText(std::string("[HKEY_LOCAL_MACHINE\\A") + '\0' + "B]\n"));
        std::string manyValues = "[HKEY_LOCAL_MACHINE\\A]\n";
        for (int i = 0; i <= 65536; ++i)
            manyValues += "\"" + std::to_string(i) + "\"=dword:0\n";
        WriteAll(files / "manyvalues.reg", RegText(manyValues));
        // UTF-16 as the editor writes it, with half of a surrogate pair on line 4, and with an
        // odd byte at its end.
        std::string wideText = "\xFF\xFE";
        for (char c : RegText("[HKEY_LOCAL_MACHINE\\W]\n\"a\"=\"x?\"\n"))
            wideText += c == '?' ? std::string("\x00\xD8", 2) : std::string{c, '\0'};
        WriteAll(files / "surrogate.reg", wideText);
        std::string oddText = "\xFF\xFE";
        for (char c : RegText("[HKEY_LOCAL_MACHINE\\W]\n"))
            oddText += std::string{c, '\0'};
        WriteAll(files / "odd.reg", oddText + "A");
        // One package lacks the licence, one is never signed, and one is rewritten below as
        // UTF-16.
        WritePackage(files / "nolicence", false);
        WritePackage(files / "unsigned", true);
        WritePackage(files / "wide", true);
        // The wide package's setup.ini is read back and written again as UTF-16 little-endian with
        // a BOM.
        std::string wide = "\xFF\xFE";
        for (char c : ReadAll(files / "wide" / "setup.ini"))
            wide += std::string{c, '\0'};
        WriteAll(files / "wide" / "setup.ini", wide);

        // Imports good.reg so the export holds "kept"="yes" for every case to compare against.
        ProgramResult imported = Run({"reg", "import", (files / "good.reg").string()});
        ASSERT_EQ(imported.exitCode, 0) << imported.errors;
        // The first signing makes the hash provider's key container, as on the platform.
        WritePackage(files / "good", true);
        ProgramResult signing = Run({"sign", (files / "good" / "setup.ini").string()});
        ASSERT_EQ(signing.exitCode, 0) << signing.errors;
        // Snapshot of the registry that every case must leave untouched.
        m_before = Export();
        ASSERT_THAT(m_before, HasSubstr("\"kept\"=\"yes\""));
    }

    ProgramResult Run(const std::vector<std::string>& arguments) {
        // Every run uses this test's state folder and has 60 seconds to finish.
        return vsp::test::RunVspbox(m_state.Path(), arguments, std::chrono::seconds(60));
    }
    std::string Export() {
        ProgramResult exported = Run({"reg", "export"});
        // EXPECT, not ASSERT, because this helper returns a value.
        EXPECT_EQ(exported.exitCode, 0) << exported.errors;
        return exported.output;
    }
    // Turns a name into a path in the test's own files folder.
    std::string File(const std::string& name) { return (m_files.Path() / name).string(); }

    vsp::test::TempFolder m_state;
    vsp::test::TempFolder m_files;
    std::string m_before;
};

struct BadCase {
    const char* name;
    std::vector<std::string> arguments; // "@x" is the file x of the test's own folder
    int exitCode;
    std::vector<std::string> words; // in the one line of errors
};

// gtest prints a failing case by its name instead of its bytes.
void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class BadInput : public BadInputTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, GetsOneClearLineAndTheStateStaysUsable) {
    const BadCase& c = GetParam();
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments)
        arguments.push_back(argument.starts_with("@") ? File(argument.substr(1)) : argument);
    ProgramResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
    for (const std::string& words : c.words)
        EXPECT_THAT(result.errors, HasSubstr(words));
    // Exactly one newline in the errors means exactly one line.
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    // No raw ESC byte may reach the terminal.
    EXPECT_EQ(result.errors.find('\x1B'), std::string::npos);
    // Whatever failed, the registry must export exactly as before.
    EXPECT_EQ(Export(), m_before);
    // Signing refuses a file it cannot read: the UTF-16 text gets no one-byte lines.
    EXPECT_EQ(ReadAll(File("wide/setup.ini")).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(ReadAll(File("wide/setup.ini")).find("signature"), std::string::npos);
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"RegImportOfADevice",
                {"reg", "import", "/dev/zero"},
                1,
                {"/dev/zero", "not a regular file"}},
        BadCase{"RegImportOfAFolder", {"reg", "import", "@folder"}, 1, {"is a directory"}},
        BadCase{"RegImportOfNothing", {"reg", "import", "@missing.reg"}, 1, {"no such file"}},
        BadCase{
            "AKey513LevelsDeep", {"reg", "import", "@deep.reg"}, 1, {"deep.reg:3:", "levels deep"}},
        BadCase{"AKeyAMillionLevelsDeep",
                {"reg", "import", "@million.reg"},
                1,
                {"million.reg:3:", "levels deep"}},
        BadCase{"AValueOver1MB",
                {"reg", "import", "@bigvalue.reg"},
                1,
                {"bigvalue.reg:4:", "larger than the registry allows"}},
        BadCase{"AKeyNameWithAnEscape",
                {"reg", "import", "@escape.reg"},
                1,
                {"escape.reg:3:", "invalid key name", "\\x1B"}},
        BadCase{"AKeyNameWithANul",
                {"reg", "import", "@nul.reg"},
                1,
                {"nul.reg:3:", "invalid key name \"A\\x00B\" (1 to 255 characters"}},
        BadCase{"AKeyWithMoreValuesThanItMayHold",
                {"reg", "import", "@manyvalues.reg"},
                1,
                {"manyvalues.reg:65540:", "more than 65536 values"}},
        BadCase{"Utf16WithHalfASurrogatePair",
                {"reg", "import", "@surrogate.reg"},
                1,
                {"surrogate.reg:4:", "half of a surrogate pair (0xD800)"}},
        BadCase{"Utf16WithAnOddByteAtTheEnd",
                {"reg", "import", "@odd.reg"},
                1,
                {"odd.reg:4:", "ends in half a character"}},
        BadCase{"SettingsOfADevice", {"ui", "settings", "/dev/urandom"}, 1, {"not a regular file"}},
        BadCase{"SettingsOfAFolder", {"ui", "settings", "@folder"}, 1, {"is a directory"}},
        BadCase{"SignOfAnEmptyName", {"sign", ""}, 2, {"the file name is empty"}},
        BadCase{"VerifyOfAnEmptyName", {"verify", ""}, 2, {"the file name is empty"}},
        BadCase{"SignOfNoFile", {"sign", "@missing.ini"}, 1, {"missing.ini: no such file"}},
        BadCase{"SignWithoutALicence",
                {"sign", "@nolicence/setup.ini"},
                1,
                {"license.txt: no such file"}},
        BadCase{"SignOfAUtf16Ini",
                {"sign", "@wide/setup.ini"},
                1,
                {"setup.ini: is not text the profile functions can read"}},
        BadCase{"VerifyOfAnUnsignedPackage",
                {"verify", "@unsigned/setup.ini"},
                1,
                {"setup.ini: has no signature"}},
        BadCase{"DsBeyondLoopback",
                {"ds", "status", "10.1.2.3"},
                1,
                {"network policy refuses 10.1.2.3", "--network host"}},
        BadCase{"DsOverTcpBeyondLoopback",
                {"ds", "get", "192.0.2.7", "ON", "--access", "telnet"},
                1,
                {"network policy refuses"}},
        BadCase{"AnUnknownNetworkMode",
                {"--network", "wifi", "reg", "export"},
                2,
                {"--network takes loopback or host"}}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// The value holds an ESC ] … BEL terminal sequence.
TEST_F(BadInputTest, TextFromAFileReachesTheTerminalEscaped) {
    WriteAll(File("owner.reg"),
             RegText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Owner]\n\"name\"=\"evil\x1B]0;title\x07\"\n"));
    ProgramResult imported = Run({"reg", "import", File("owner.reg")});
    ASSERT_EQ(imported.exitCode, 0) << imported.errors;
    std::string exported = Export();
    // The export writes this value as hex(1) bytes instead of quoted text, so the control bytes
    // never appear raw.
    EXPECT_THAT(exported, HasSubstr("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Owner]\n\"name\"=hex(1):"));
    // Every exported byte is a newline or at least 0x20.
    for (char c : exported)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

struct HelpCase {
    std::vector<std::string> arguments;
    int exitCode;
    // The check reads stdout when the exit code is 0 and stderr otherwise.
    const char* words; // in the output, or the errors when the exit code is not 0
};

TEST(VspboxHelp, HelpAndOptionsWithoutValues) {
    for (const HelpCase& c : {
             HelpCase{{"help"},
                      0,
                      "usage: vspbox [--state DIR] [--os SYSTEM] [--network loopback|host]"},
             HelpCase{{"-h"}, 0, "commands:"},
             HelpCase{{"--help"}, 0, "--network MODE"},
             HelpCase{{"help", "reg"},
                      0,
                      "usage: vspbox reg export [KEY]\n       vspbox reg import FILE"},
             HelpCase{{"reg", "--help"}, 0, "usage: vspbox reg export"},
             HelpCase{{"sign", "-h"}, 0, "usage: vspbox sign [--verbose] FILE"},
             HelpCase{{"help", "nothing"}, 2, "there is no command nothing"},
             HelpCase{{"--state"}, 2, "--state needs a value"},
             HelpCase{{"--state", ""}, 2, "--state needs a folder name"},
             HelpCase{{"--network"}, 2, "--network needs a value"},
             HelpCase{{"--bogus", "help"}, 2, "unknown option --bogus"},
             HelpCase{{"frobnicate"}, 2, "unknown command frobnicate"},
         }) {
        // None of these boots a machine, so no state folder is needed.
        ProgramResult result = vsp::test::RunVspboxWithWords(c.arguments, std::chrono::seconds(60));
        // The arguments joined with spaces name the failing case in messages.
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += argument + " ";
        EXPECT_EQ(result.exitCode, c.exitCode) << joined << result.errors;
        EXPECT_THAT(c.exitCode == 0 ? result.output : result.errors, HasSubstr(c.words)) << joined;
    }
}

} // namespace
} // namespace vspbox_test
