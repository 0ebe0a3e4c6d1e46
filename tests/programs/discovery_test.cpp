// Device servers of one's own, found without being named: three emulated device servers and one
// emulated converter run as dsemu programs on loopback addresses of their own, as the README
// starts them, and the broadcasts of `vspbox ds discover`, of pellport and of the connection
// wizard's specify step reach every one of them with no address given. When none runs, the
// discovery says how device servers are found here.

#include "tests/dsemu/peer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace programs_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vsp::test::Launch;
using vsp::test::ProgramResult;
using vsp::test::RunProgram;
using vsp::test::RunVspbox;
using vsp::test::VspboxProcess;
using namespace std::chrono_literals;

class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_files.Path() / "tuning.reg", std::ios::binary)
            << vsp::test::kAnyBroadcastPortTuning;
        for (int i = 0; i < 4; ++i) {
            std::string ip = dsemu::test::NextTestIp();
            std::vector<std::string> arguments = {
                "--ip", ip, "--mac", "0.1.2.3.4." + std::to_string(10 + i), "--data-port", "0"};
            if (i == 3)
                arguments.push_back("--converter");
            auto server = std::make_unique<VspboxProcess>(Launch{.program = "dsemu"}, arguments);
            // Ready once it says so: it announced itself before.
            std::string ready = server->ReadLine(10s);
            ASSERT_THAT(ready, HasSubstr(" " + ip + " ")) << ready;
            m_servers.push_back(std::move(server));
            m_addresses.push_back(ip);
        }
    }

    // A state folder of the test's, with the tuning that lets broadcasts leave from any port.
    std::filesystem::path State(const std::string& name) {
        std::filesystem::path state = m_files.Path() / name;
        ProgramResult imported =
            RunVspbox(state, {"reg", "import", (m_files.Path() / "tuning.reg").string()});
        EXPECT_EQ(imported.exitCode, 0) << imported.errors;
        return state;
    }

    vsp::test::TempFolder m_files;
    std::vector<std::unique_ptr<VspboxProcess>> m_servers;
    std::vector<std::string> m_addresses;
};

TEST_F(Discovery, VspboxFindsEveryDeviceServerRunningHere) {
    ProgramResult discovered = RunVspbox(State("vspbox"), {"ds", "discover"});
    EXPECT_EQ(discovered.exitCode, 0) << discovered.errors;
    EXPECT_THAT(discovered.output, HasSubstr("Local Device Servers: 4\n"));
    for (const std::string& ip : m_addresses)
        EXPECT_THAT(discovered.output, HasSubstr("  " + ip + " (local)\n"));
}

TEST_F(Discovery, PellportFindsEveryConverterRunningHere) {
    std::filesystem::path script = m_files.Path() / "actions.txt";
    std::ofstream(script) << "dump\n";
    ProgramResult run =
        RunProgram(Launch{.program = "pellport"},
                   {"--state", State("pellport").string(), "--script", script.string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    for (const std::string& ip : m_addresses)
        EXPECT_THAT(run.output, HasSubstr(ip));
}

// A link between two device servers: the specify step of each end checks by broadcast that its
// device server is on this network segment (the first one must be), and reads its settings.
// Two runs take the four device servers through it.
TEST_F(Discovery, TheWizardsSpecifyStepFindsEveryDeviceServerRunningHere) {
    std::filesystem::path state = State("wizard");
    for (std::size_t first : {0u, 2u}) {
        std::filesystem::path script = m_files.Path() / "steps.txt";
        std::ofstream(script) << "click Next >\ncheck 1164 on\nclick Next >\n"
                              << "fill 1075 " << m_addresses[first] << "\nclick Next >\n"
                              << "fill 1075 " << m_addresses[first + 1] << "\nclick Next >\n"
                              << "click Cancel\n";
        ProgramResult run = RunVspbox(state, {"wizard", "--script", script.string()});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_THAT(run.output, Not(HasSubstr("must be local")));
        EXPECT_THAT(run.output, HasSubstr("\"Specify the Device Server #2\""));
        EXPECT_THAT(
            run.output,
            HasSubstr("\"Which side of this connection will have to send the data first?\""));
    }
}

TEST(NoDeviceServer, TheDiscoverySaysHowDeviceServersAreFoundHere) {
    vsp::test::TempFolder state;
    ProgramResult discovered = RunVspbox(state.Path(), {"ds", "discover"});
    EXPECT_EQ(discovered.exitCode, 0) << discovered.errors;
    EXPECT_THAT(discovered.output, HasSubstr("Local Device Servers: 0\n"));
    EXPECT_THAT(discovered.errors, HasSubstr("a broadcast reaches every dsemu program"));
    EXPECT_THAT(discovered.errors, HasSubstr("--broadcast-to"));
}

} // namespace
} // namespace programs_test
