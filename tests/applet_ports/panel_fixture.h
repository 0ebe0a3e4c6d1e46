#pragma once
// A machine as the product's setup leaves it for the applets (the port driver's vsp.inf in the
// Windows folder, the install folder in App Paths), the port side's resources registered, the
// platform code determined, and a scripted user; with what the tests read back of the registry.

#include "applet/ports/port_config.h"
#include "applet/ports/port_list.h"
#include "platform/ui/scripted_user.h"
#include "tests/support/port_machine_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panel_test {

class PanelTest : public vsp::test::PortMachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A port made as the dialog makes one with settings in hand; its node in a fresh list.
    PortNode* AddPort(CVspPortList& list, CPortConfig& config);

    std::unique_ptr<vsp::ui::ScriptedUser> m_user;

public:
    // SubstPorts of the tools' key, "<absent>" when it is missing.
    static std::string SubstPorts();
    // The host file of "default.vsp".
    std::filesystem::path DefaultVspFile();
};

} // namespace panel_test
