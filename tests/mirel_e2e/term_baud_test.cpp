// `vspbox term --baud` takes any rate the serial API takes. A rate the device server's command
// knows is sent to it (PBR); any other is kept by the port, read back as it was given, and the
// device server is told nothing of it, on both kinds of computer. In-band, where the command's
// answer is the settings' answer, the 2000 kind refuses a rate it cannot send.

#include "tests/support/device_server.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirel_e2e {
namespace {

using namespace vsp::test;
using ::testing::HasSubstr;
using ::testing::Not;

// The device server's frame log (--verbose) shows each command's bytes in hex: "PBR", "PBB".
constexpr char kBaudRateCommand[] = " 50 42 52 ";
constexpr char kDataBitsCommand[] = " 50 42 42 ";

struct BaudCase {
    const char* kind;  // "" for the default kind, else the --os value
    const char* items; // of --dsemu
    const char* baud;
    int exitCode;
    const char* printed; // the settings line, when the session runs
    const char* sent;    // the PBR frame's bytes (with its value), or null when none goes
    const char* refusal; // what a refused session says
};

TEST(TermBaudRate, ARateWithoutACommandIsKeptAndNotSent) {
    const BaudCase cases[] = {
        {"", ",echo", "14400", 0, "COM9: 14400 baud, 8N1", nullptr, nullptr},
        {"", ",echo", "19200", 0, "COM9: 19200 baud, 8N1", " 50 42 52 34", nullptr},
        {"98", ",echo", "14400", 0, "COM9: 14400 baud, 8N1", nullptr, nullptr},
        {"98", ",echo", "19200", 0, "COM9: 19200 baud, 8N1", " 50 42 52 34", nullptr},
        {"98", ",echo,inband", "14400", 0, "COM9: 14400 baud, 8N1", nullptr, nullptr},
        {"", ",echo,inband", "14400", 1, nullptr, nullptr,
         "the line settings were refused: The parameter is incorrect. (error 87)"},
    };
    vsp::test::TempFolder nt;
    vsp::test::TempFolder nine;
    for (const auto& [folder, kind] : {std::pair{&nt, ""}, std::pair{&nine, "98"}}) {
        std::vector<std::string> add = {"port", "add", "COM9"};
        if (*kind != '\0')
            add.insert(add.begin(), {"--os", kind});
        ProgramResult added = RunVspbox(folder->Path(), add);
        ASSERT_EQ(added.exitCode, 0) << added.errors;
    }
    for (const BaudCase& c : cases) {
        const std::string label = std::string(c.kind) + c.items + " " + c.baud;
        std::vector<std::string> arguments = {
            "term",   "COM9", "--dsemu",  UniqueLoopback() + c.items,
            "--baud", c.baud, "--send",   "hi",
            "--read", "2",    "--verbose"};
        if (*c.kind != '\0')
            arguments.insert(arguments.begin(), {"--os", c.kind});
        ProgramResult result = RunVspbox((*c.kind != '\0' ? nine : nt).Path(), arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << label << result.errors;
        if (c.printed != nullptr) {
            EXPECT_THAT(result.output, HasSubstr(c.printed)) << label;
            EXPECT_THAT(result.output, HasSubstr("read 2 bytes: hi")) << label;
            // The other line settings went: the log shows the commands.
            EXPECT_THAT(result.errors, HasSubstr(kDataBitsCommand)) << label;
        }
        if (c.sent != nullptr) {
            EXPECT_THAT(result.errors, HasSubstr(c.sent)) << label;
        } else {
            EXPECT_THAT(result.errors, Not(HasSubstr(kBaudRateCommand))) << label;
        }
        if (c.refusal != nullptr) {
            EXPECT_THAT(result.errors, HasSubstr(c.refusal)) << label;
        }
    }
}

} // namespace
} // namespace mirel_e2e
