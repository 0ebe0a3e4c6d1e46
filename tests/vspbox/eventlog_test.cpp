// `vspbox eventlog` shows each entry's description as the platform's event viewer finds it: the
// message of the entry's code in the message files of its source, with the entry's strings
// inserted.

#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(EventLogCommand, AnEntryIsDescribedThroughItsSourcesMessageTable) {
    vsp::test::TempFolder state;
    // A port makes the port driver's service, the source of the entries below.
    ASSERT_EQ(vsp::test::RunVspbox(state.Path(), {"port", "add", "COM3"}).exitCode, 0);
    // Entries as the machine keeps them (time, source, major function, code, unique value,
    // final status, sequence, control code, dump bytes, strings): the port driver's warning at a
    // close that left data behind, as the driver writes it (the four counts as dump data, one
    // string); the same warning message with two strings; and a code no message file of it
    // has.
    std::ofstream(state.Path() / "Windows" / "EventLog.txt", std::ios::app)
        << "133000000000000000\tmirel\t0\t2150236163\t0\t0\t0\t0\t"
           "05000000020000000000000000000000\tCOM9: data not delivered at close\n"
           "133000000000000000\tmirel\t0\t2150236163\t0\t0\t0\t0\t\tfirst string\t"
           "second string\n"
           "133000000000000000\tmirel\t0\t3221487617\t0\t0\t0\t0\t\tfirst\tsecond\n";
    vsp::test::ProgramResult log = vsp::test::RunVspbox(state.Path(), {"eventlog"});
    ASSERT_EQ(log.exitCode, 0) << log.errors;
    // The severity messages show the entry's first string: "%2" and a line end.
    EXPECT_THAT(log.output,
                HasSubstr("  mirel  warning  0x802A0003  COM9: data not delivered at "
                          "close  [05 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00]\n"));
    EXPECT_THAT(log.output, HasSubstr("  mirel  warning  0x802A0003  first string\n"));
    EXPECT_THAT(log.output, Not(HasSubstr("second string")));
    EXPECT_THAT(log.output,
                HasSubstr("  mirel  error  0xC0040001  (no description of this code in the "
                          "source's message files)  first | second\n"));
}

} // namespace
