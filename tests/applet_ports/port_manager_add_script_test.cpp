// A script's call of the port manager's Add without settings, made from `vspbox panel`: on the
// 2000 kind the new device's pages show for the person to fill, OK makes the port with what
// they filled and Cancel answers S_FALSE and leaves no port; on the 98 kind no pages show, and
// a port nobody named is refused.

#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace panel_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

vsp::test::ProgramResult RunPanel(const std::filesystem::path& state, const std::string& lines,
                                  const std::vector<std::string>& before = {}) {
    std::vector<std::string> command = before;
    command.push_back("panel");
    return vsp::test::RunVspboxScript(state, command, lines);
}

TEST(PortManagerAddScript, ThePagesOfTheNewDeviceGiveItsSettingsAndCancelAddsNone) {
    vsp::test::TempFolder state;
    vsp::test::ProgramResult result =
        RunPanel(state.Path(), "call Ombrel.PortManager Add.Config.Name\n"
                               "fill 1008 127.0.5.6\n"
                               "click OK\n"
                               "call Ombrel.PortManager Add\n"
                               "click Cancel\n"
                               "call Ombrel.PortManager Count\n");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_THAT(result.output, HasSubstr("#32770 \"Properties: new VSP - V"));
    EXPECT_THAT(result.output, HasSubstr("Name: COM1\n"));
    EXPECT_THAT(result.output, HasSubstr("Add answered S_FALSE (0x00000001)\n"));
    EXPECT_THAT(result.output, HasSubstr("Count: 1\n"));
    vsp::test::ProgramResult listed = vsp::test::RunVspbox(state.Path(), {"port", "list"});
    EXPECT_THAT(listed.output, HasSubstr("COM1     UDP       127.0.5.6:1001 "));
    EXPECT_THAT(listed.output, Not(HasSubstr("COM2")));
}

TEST(PortManagerAddScript, OnThe98KindAPortWithoutSettingsIsRefused) {
    vsp::test::TempFolder state;
    vsp::test::ProgramResult result =
        RunPanel(state.Path(), "call Ombrel.PortManager Add\ncall Ombrel.PortManager Count\n",
                 {"--os", "98"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_THAT(result.output, HasSubstr("Add answered 0x80020009: New VSP could not be added: "
                                         "its installation gave it no settings"));
    EXPECT_THAT(result.output, HasSubstr("Count: 0\n"));
}

// A line that names nothing to call ends the session with its reason.
TEST(PortManagerAddScript, ACallOfNothingSaysWhy) {
    vsp::test::TempFolder state;
    for (const auto& [line, words] :
         {std::pair{"call Nothing.Here Add\n", "line 1: no class is registered as Nothing.Here"},
          std::pair{"call Ombrel.PortManager\n", "line 1: call takes PROGID MEMBER"}}) {
        vsp::test::ProgramResult result = RunPanel(state.Path(), line);
        EXPECT_EQ(result.exitCode, 1) << line;
        EXPECT_THAT(result.errors, HasSubstr(words)) << line;
    }
}

} // namespace
} // namespace panel_test
