#pragma once
// The connection wizard on a machine as the product's setup leaves it: the tools installed
// (their description files), the port driver's vsp.inf, Windows 2000, the sockets layer, the
// exchange fixture's emulated device servers and scripted user, and message boxes answered
// with their default button and kept.

#include "applet/wizard/conwiz_config.h"
#include "tests/exchange/manager_fixture.h"

#include <string>
#include <vector>

namespace wizard_test {

using namespace std::chrono_literals;

class WizardTest : public exchange_test::ManagerTest {
protected:
    vsp::MachineOptions MakeOptions() override;
    void SetUp() override;

    // The registry's NVLComponents value.
    static void SetComponents(DWORD mask);
    // The datagrams that reached the emulator's command port, their sequence suffix cut.
    static std::vector<std::string> Commands(const dsemu::Emulator& emulator);
    // The host path of a file in the machine's Windows folder.
    std::filesystem::path WindowsFile(const std::string& name);
};

} // namespace wizard_test
