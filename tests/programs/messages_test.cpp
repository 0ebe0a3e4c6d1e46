// What the programs say when something is wrong: one line on standard error that names the
// problem (and what to do about it, or where the help is), nothing on standard error before
// or after it, and the exit code for it. Each case runs in a state folder of its own against
// loopback addresses of its own; "{ip}" in a case stands for that address.

#include "tests/dsemu/peer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"
#include "tools/dsemu/dsemu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace programs_test {
namespace {

using vsp::test::Launch;
using vsp::test::ProgramResult;
using vsp::test::RunProgram;
using vsp::test::RunVspbox;

// One error case: what to run, and the exact standard error and exit code expected. {ip} in
// arguments, errors and before is replaced by the test's address.
struct MessageCase {
    std::string name;
    std::string program; // vspbox runs with the case's state folder
    std::vector<std::string> arguments;
    std::string errors; // the whole of standard error
    int exitCode;
    // vspbox commands run first, each expected to succeed.
    std::vector<std::vector<std::string>> before = {};
    // An emulated device server of the test holds {ip} meanwhile.
    bool addressTaken = false;
    // Lets gtest print a case by its name instead of as raw bytes when it fails.
    friend void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }
};

std::string WithAddress(std::string text, const std::string& ip) {
    for (std::size_t at; (at = text.find("{ip}")) != std::string::npos;)
        text.replace(at, 4, ip);
    return text;
}

// The same replacement for each word; the words arrive by value, so the case's own list stays
// unchanged.
std::vector<std::string> WithAddress(std::vector<std::string> words, const std::string& ip) {
    for (std::string& word : words)
        word = WithAddress(word, ip);
    return words;
}

// gtest builds a new fixture for each parameter, so each case gets an empty TempFolder as vspbox's
// state folder.
class Messages : public ::testing::TestWithParam<MessageCase> {
protected:
    vsp::test::TempFolder m_state;
};

TEST_P(Messages, SayWhatIsWrongInOneLine) {
    const MessageCase& c = GetParam();
    // A new loopback address for each case, taken before the setup commands so that they and the
    // case name the same address.
    const std::string ip = dsemu::test::NextTestIp();
    // Setup runs in order, e.g. port add COM9 Address={ip} makes COM9 point at the address. A
    // failing setup stops the case with ASSERT, because the message checked afterwards would then
    // be about the wrong state.
    for (const std::vector<std::string>& command : c.before) {
        ProgramResult done = RunVspbox(m_state.Path(), WithAddress(command, ip));
        ASSERT_EQ(done.exitCode, 0) << done.output << done.errors;
    }
    // Lives until the test ends, so the emulator keeps the address bound while the program under
    // test runs.
    std::unique_ptr<dsemu::Emulator> holder;
    // An in-process emulator takes {ip} first; if it cannot start, the case stops there.
    if (c.addressTaken) {
        dsemu::Config config;
        config.ip = ip;
        holder = std::make_unique<dsemu::Emulator>(config);
        std::string error;
        ASSERT_TRUE(holder->Start(&error)) << error;
    }
    std::vector<std::string> arguments = WithAddress(c.arguments, ip);
    // Only vspbox gets the case's state folder; pellport and dsemu are launched with the arguments
    // alone.
    ProgramResult result = c.program == "vspbox"
                               ? RunVspbox(m_state.Path(), arguments)
                               : RunProgram(Launch{.program = c.program}, arguments);
    // Standard error is compared whole, so any extra line before or after the message fails;
    // standard output is shown only to explain a failure.
    EXPECT_EQ(result.errors, WithAddress(c.errors, ip)) << result.output;
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output << result.errors;
}

// Exit 2 marks misuse of the command line (an unknown option, verb or argument, or a malformed or
// missing one), and exit 1 a failure while running. In the last case the emulator set up by
// addressTaken already holds {ip}, so dsemu's own bind fails.
const MessageCase kCases[] = {
    {"TermToAPortThatDoesNotExist",
     "vspbox",
     {"term", "COM9", "--send", "hello"},
     "vspbox: there is no port COM9 (vspbox port list lists the ports; vspbox port add COM9 makes "
     "one)\n",
     1},
    {"TermToADeviceServerThatNeverAnswers",
     "vspbox",
     {"term", "COM9", "--send", "hello", "--timeout", "500"},
     "vspbox: COM9: the write timed out after 500 ms (0 of 5 bytes sent): the port waits for its "
     "device server at {ip}:1001 over UDP\n",
     1,
     {{"port", "add", "COM9", "Address={ip}"}}},
    {"TermReadWithNothingArriving",
     "vspbox",
     {"term", "COM9", "--dsemu", "{ip}", "--read", "100", "--timeout", "300"},
     "vspbox: COM9: only 0 of the 100 bytes asked for came back within 300 ms\n",
     1,
     {{"port", "add", "COM9"}}},
    {"DsWithAMisspeltVerb",
     "vspbox",
     {"ds", "statsu", "{ip}"},
     "vspbox: ds has no verb \"statsu\" (vspbox ds --help tells more)\n",
     2},
    {"DsStatusWithoutAnAddress",
     "vspbox",
     {"ds", "status"},
     "vspbox: ds status is missing its arguments (usage: vspbox ds status IP [options])\n",
     2},
    {"DsStatusWithAnotherWord",
     "vspbox",
     {"ds", "status", "{ip}", "now"},
     "vspbox: ds status takes no further argument \"now\" (usage: vspbox ds status IP "
     "[options])\n",
     2},
    {"DsGetWithANameAlone",
     "vspbox",
     {"ds", "get", "PN"},
     "vspbox: ds get is missing an argument (usage: vspbox ds get IP NAME... [options])\n",
     2},
    {"DsStatusOfNoAddress",
     "vspbox",
     {"ds", "status", "nowhere"},
     "vspbox: ds status takes a dotted IP address, not \"nowhere\" (usage: vspbox ds status IP "
     "[options])\n",
     2},
    {"DsIpOfNoMac",
     "vspbox",
     {"ds", "ip", "{ip}", "{ip}"},
     "vspbox: ds ip takes a MAC address (0.1.2.3.4.5), not \"{ip}\" (usage: vspbox ds ip MAC "
     "NEWIP [options])\n",
     2},
    {"DsWithABadAccess",
     "vspbox",
     {"ds", "status", "{ip}", "--access", "serial"},
     "vspbox: --access takes udp, inband or telnet, not \"serial\"\n",
     2},
    {"DsInitOffATerminal",
     "vspbox",
     {"ds", "init", "{ip}", "--dsemu"},
     "vspbox: this needs a confirmation (--yes gives it; there is no terminal to ask on): All "
     "Settings except IP-address will be restored to their default factory values. Do you wish to "
     "continue?\n",
     1},
    {"PortWithoutAVerb",
     "vspbox",
     {"port"},
     "vspbox: port needs a verb: add, set, settings, list, remove, lock or unlock (vspbox port "
     "--help tells more)\n",
     2},
    {"RegWithAMisspeltVerb",
     "vspbox",
     {"reg", "exprot"},
     "vspbox: reg has no verb \"exprot\" (vspbox reg --help tells more)\n",
     2},
    {"VspboxWithAnUnknownOption",
     "vspbox",
     {"--bogus", "port", "list"},
     "vspbox: unknown option --bogus (vspbox --help tells the usage)\n",
     2},
    {"PellportWithAnUnknownOption",
     "pellport",
     {"--bogus"},
     "pellport: unknown option --bogus (pellport --help tells the usage)\n",
     2},
    {"DsemuWithAnUnknownOption",
     "dsemu",
     {"--ip", "{ip}", "--bogus"},
     "dsemu: unknown option --bogus (dsemu --help tells the usage)\n",
     2},
    {"DsemuWithABadAddress",
     "dsemu",
     {"--ip", "127.0.0.300"},
     "dsemu: bad value \"127.0.0.300\" for --ip: a unicast IPv4 address is needed (dsemu --help "
     "tells the usage)\n",
     2},
    {"DsemuOnATakenAddress",
     "dsemu",
     {"--ip", "{ip}"},
     "dsemu: cannot bind UDP {ip}:65535: Address already in use\n",
     1,
     {},
     true},
};

// Each case is named by its name field, giving test names such as
// Programs/Messages.SayWhatIsWrongInOneLine/DsemuOnATakenAddress; the names must therefore be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, Messages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MessageCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace programs_test
