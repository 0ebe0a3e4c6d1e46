#pragma once
// The configurator's world for a test: a machine as the port tools' setup leaves it
// (tests/support/port_machine_fixture.h), emulated converters on addresses of their own that
// receive the machine's broadcasts, the machine's COM1 cabled to the first converter's serial
// side and COM2 to a serial cable that leads nowhere, the application object, and a scripted
// person. Machine time runs at real speed: the converters' own timing is real time.

#include "configurator/main_form.h"
#include "configurator/program.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "tests/support/port_machine_fixture.h"
#include "tools/dsemu/dsemu.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace configurator_test {

using namespace std::chrono_literals;

dsemu::Config ConverterConfig();

// The id of the control of a window with that name (0 when there is none).
int IdOf(HWND window, const std::string& name);

class ConfiguratorTest : public vsp::test::PortMachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    vsp::MachineOptions MakeOptions() override;

    // The converters a test starts with (one by default); called before the machine boots.
    virtual std::vector<dsemu::Config> Converters();
    // The program's command-line parameters.
    virtual std::vector<std::string> Parameters() { return {}; }
    // Machine time per real time.
    virtual double ClockScale() { return 1.0; }
    // The port toolkit (its driver and the port-manager library) installed as its setup
    // leaves it.
    virtual bool WithToolkit() { return true; }

    // Starts the program as a person does and shows its main window (which discovers).
    TfrmVspMain* StartMain();
    vsp::ui::UserSession Session() { return vsp::ui::UserSession(m_main->Handle()); }
    dsemu::Emulator& Converter(size_t index = 0) { return *m_converters.at(index); }
    // A fresh loopback address, made a target of the machine's broadcasts.
    std::string SpareAddress();
    // The row of the list showing the converter, or -1.
    int RowOf(const dsemu::Emulator& converter);
    // Runs the messages of this thread until `done` holds (bounded).
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s);
    std::string Dump();
    std::vector<std::string> MessageTexts() const;
    // Runs the program with a person's script (configurator/script.h) to its end; what it
    // printed, and the lines that could not be run into `errors`.
    std::string RunScript(const std::string& script, std::vector<std::string>* errors);

    vsp::ui::ScriptedUser m_user;
    std::unique_ptr<vsp::vcl::TApplication> m_application;
    TfrmVspMain* m_main = nullptr;

private:
    std::vector<std::unique_ptr<dsemu::Emulator>> m_converters;
    std::vector<std::string> m_spareAddresses;
    int m_unconnectedCable = -1; // the master side of COM2's pseudo-terminal
    std::string m_unconnectedPath;
};

} // namespace configurator_test
