#pragma once
// Test fixtures that boot a fresh machine in a temporary state folder and shut it down after
// the test, failing the test when the pool or the object manager still holds anything.

#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vsp::test {

// A temporary folder removed at the end of its life.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Options of the machine SetUp boots; a test fixture overrides them before SetUp.
    virtual MachineOptions MakeOptions();
    // Shuts the machine down and checks the report (TearDown does it when the test did not).
    void ShutdownAndCheck();
    // Boots a new machine on the same state folder (a restart).
    void Reboot();

    Machine& TheMachine() { return *m_machine; }
    const std::filesystem::path& StateFolder() const { return m_state.Path(); }

private:
    TempFolder m_state;
    std::unique_ptr<Machine> m_machine;
};

} // namespace vsp::test
