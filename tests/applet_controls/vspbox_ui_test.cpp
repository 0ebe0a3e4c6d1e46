// `vspbox ui` run as a person runs it, from a state folder that does not exist yet: the settings
// of a description file as a window-tree dump of the settings grid and of the settings tabs, the
// message dialog, and clear refusals of what it cannot show.

#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vsp::test {
namespace {

using vsp::test::ProgramResult;
using vsp::test::RunVspbox;

// Mode is 0 here, so Delay's status makes it irrelevant and read-only in the dump, and Forced's
// status gives it the value 4800.
constexpr char kDescription[] = "T=GROUP;D=Serial;\n"
                                "T=INT;I=Baud;D=Baud rate;X=9600;C=EDIT/SPIN;\n"
                                "T=BYTE;I=Mode;D=Mode;X=0;C=STATIC;O=Off/0/On/1;\n"
                                "T=WORD;I=Delay;D=Delay;X=5;C=EDIT;S=Mode==0 ? \"i\" : \"\";\n"
                                "T=GROUP;D=Network;\n"
                                "T=INT;I=Forced;D=Forced;C=EDIT;S=\"F4800\";\n";

// Each test writes the description to ports.sdf in a fresh folder, then runs vspbox with a state
// folder inside it.
class VspboxUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_description = m_folder.Path() / "ports.sdf";
        std::ofstream(m_description) << kDescription;
        // The state folder must not exist yet, so each run has to create it.
        ASSERT_FALSE(std::filesystem::exists(State()));
    }
    std::filesystem::path State() const { return m_folder.Path() / "state"; }

    TempFolder m_folder;
    std::filesystem::path m_description;
};

TEST_F(VspboxUiTest, SettingsAreDumpedFromTheGrid) {
    ProgramResult run = RunVspbox(State(), {"ui", "settings", m_description.string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Fragments searched for one by one, so their order is not checked; row 4, the Network
    // section, is not checked either.
    const char* expected[] = {
        "#32770 \"Settings of ports.sdf\"",
        " rows: 6",
        "row 0 section \"Serial\"",
        "row 1 \"Baud rate\" = \"9600\"",
        "row 2 \"Mode\" = \"Off\"",
        "row 3 \"Delay\" = \"(irrelevant)\" read-only",
        "row 5 \"Forced\" = \"4800\" read-only",
        "  Button #1 \"OK\"",
    };
    for (const char* line : expected)
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

TEST_F(VspboxUiTest, SettingsAreDumpedFromTheTabs) {
    ProgramResult run = RunVspbox(State(), {"ui", "settings", m_description.string(), "--tabs"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The first tab's title is preceded by '*'. On the tabs, Baud rate is row 0 because the Serial
    // page has no section row.
    EXPECT_NE(run.output.find("tabs: *\"Serial\", \"Network\", \"All\""), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("row 0 \"Baud rate\" = \"9600\""), std::string::npos) << run.output;
}

TEST_F(VspboxUiTest, TheMessageDialogIsDumpedWithItsAnswer) {
    ProgramResult run =
        RunVspbox(State(), {"ui", "message", "--type", "0x10000024", "Delete the port?"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The answer 6 matches the id of the "&Yes" button.
    const char* expected[] = {
        "\"Delete the port?\"", "Static #1292 [",     "visible icon IDI_QUESTION",
        "Button #6 \"&Yes\" ",  "Button #7 \"&No\" ", "\"Don't show this message again\"",
        "answer: 6\n",
    };
    for (const char* line : expected)
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

// Arguments, expected exit code, and a fragment the error output must contain.
struct RefusalCase {
    std::vector<std::string> arguments;
    int exitCode;
    const char* error;
};

TEST_F(VspboxUiTest, WhatCannotBeShownIsRefusedClearly) {
    // Usage errors exit with 2 and a missing file with 1.
    const RefusalCase cases[] = {
        {{"ui"}, 2, "ui needs a verb: settings or message"},
        {{"ui", "settings"}, 2, "usage: vspbox ui"},
        {{"ui", "message", "--type", "many", "text"}, 2, "not a message type: many"},
        {{"ui", "settings", "/nonexistent/ports.sdf"}, 1, "/nonexistent/ports.sdf: no such file"},
    };
    for (const RefusalCase& test : cases) {
        // Each case is traced by its last argument.
        SCOPED_TRACE(test.arguments.back());
        ProgramResult run = RunVspbox(State(), test.arguments);
        EXPECT_EQ(run.exitCode, test.exitCode) << run.errors;
        EXPECT_NE(run.errors.find(test.error), std::string::npos) << run.errors;
    }
    std::ofstream(m_description) << "T=INT;I=Baud;D=Baud rate;X=9600;C=EDIT;\nnot a line\n";
    ProgramResult run = RunVspbox(State(), {"ui", "settings", m_description.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("Error at line 2"), std::string::npos) << run.errors;
}

} // namespace
} // namespace vsp::test
