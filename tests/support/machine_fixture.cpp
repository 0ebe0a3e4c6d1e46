/*
 * Gives each test a fresh machine on a temporary state folder. SetUp boots it with MakeOptions.
 * Reboot and TearDown shut it down through ShutdownAndCheck, which fails the test on an unclean
 * report. The folder lasts across every reboot and is removed with the fixture.
 */
#include "tests/support/machine_fixture.h"

#include <atomic>
#include <random>
#include <string>
#include <unistd.h>

namespace vsp::test {

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    // The process id, a counter and a random number make the name. create_directory returns false
    // when the folder already exists, so a clash tries a new name, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("vsp-test-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder() {
    // The error code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

MachineOptions MachineTest::MakeOptions() {
    MachineOptions options;
    // Every boot in one test gets the same folder, so after Reboot the machine finds what the last
    // one left.
    options.stateFolder = m_state.Path();
    return options;
}

void MachineTest::SetUp() { m_machine = std::make_unique<Machine>(MakeOptions()); }

void MachineTest::ShutdownAndCheck() {
    if (!m_machine)
        return;
    ShutdownReport report = m_machine->Shutdown();
    // The machine is gone before the check and null afterwards, so TearDown after a test's own
    // call does nothing.
    m_machine.reset();
    EXPECT_TRUE(report.Clean()) << report.Describe();
}

void MachineTest::Reboot() {
    ShutdownAndCheck();
    m_machine = std::make_unique<Machine>(MakeOptions());
}

void MachineTest::TearDown() { ShutdownAndCheck(); }

} // namespace vsp::test
