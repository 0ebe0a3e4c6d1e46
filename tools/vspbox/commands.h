#pragma once
// The commands of vspbox. Each command file registers its commands in the table of
// commands.cpp.

#include "platform/kernel/pnp_manager.h"
#include "platform/machine/machine.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vspbox {

class PortMonitor;
class Automation;

struct Context {
    std::filesystem::path stateFolder;
    // What the machine boots as (--os).
    vsp::PlatformKind platform = vsp::PlatformKind::Windows2000;
    // The machine's port monitor shows the ports' records while the command runs, on standard
    // output or, when that carries data, on standard error.
    bool showMonitor = false;
    bool monitorOnStandardError = false;
    // Host mode reaches real addresses and real broadcasts (a real network, or a network
    // namespace of the caller's own); loopback mode only 127.0.0.0/8.
    vsp::net::Mode networkMode = vsp::net::Mode::Loopback;
    // Standard COM ports of the machine and the host devices behind them.
    std::map<std::string, std::string> hostSerialPorts;
    // Without the monitor, its warnings and errors show on standard error as progress of a
    // long wait.
    bool showProblems = false;
    // The monitor runs (quietly unless shown) to keep what the ports report they could not
    // deliver at their close, for the command to tell (BootedMachine::Monitor).
    bool watchDelivery = false;
    vsp::MachineOptions MachineOptions() const;
};

struct Command {
    std::string name;
    std::string usage;
    std::string summary;
    std::function<int(Context&, const std::vector<std::string>&)> run;
    // More that `COMMAND --help` and `help COMMAND` print after the summary (options, the
    // language of its input); may be empty.
    std::string details = {};
};

const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

// Which root devices a command's machine starts, for a command that needs fewer than all of
// them (BootedMachine's second form); devices that are not ports start as usual.
// No port at all: for a command that only changes what is stored, or needs no device.
vsp::PnpManager::RootDeviceFilter NoPorts();
// The port `name` and what it could meet at its start: a port of the same name that boots
// before it holds the name as it would at a full boot. The other ports stay down.
vsp::PnpManager::RootDeviceFilter PortAndItsRivals(const std::string& name);
// The same, and every port that listens on a data port of its own choosing: for a change of the
// port's settings, which may ask for a data port another port holds.
vsp::PnpManager::RootDeviceFilter PortAndWhatItMayMeet(const std::string& name);

// Boots a machine for a command and shuts it down at the end of the scope, printing what the
// shutdown found left behind. A command that runs inside another one (`port lock NAME
// COMMAND`) uses the machine already running and leaves its shutdown to the outer command.
class BootedMachine {
public:
    explicit BootedMachine(const Context& context);
    // Boots starting only the root devices `startOnly` picks (a nested command's machine runs
    // already and is left as it is).
    BootedMachine(const Context& context, const vsp::PnpManager::RootDeviceFilter& startOnly);
    ~BootedMachine();
    BootedMachine(const BootedMachine&) = delete;
    BootedMachine& operator=(const BootedMachine&) = delete;
    vsp::Machine& operator*() { return *Machine(); }
    vsp::Machine* operator->() { return Machine(); }
    // Shuts down now; false when the shutdown report is not clean.
    bool Shutdown();
    // The automation objects of this run (made on first use; let go before the shutdown).
    vspbox::Automation& Automation();
    // The port monitor of this run, when the context asked for one; null otherwise.
    PortMonitor* Monitor();

private:
    vsp::Machine* Machine();

    BootedMachine* m_outer = nullptr; // the running machine's owner, for a nested command
    std::unique_ptr<vsp::Machine> m_machine;
    std::unique_ptr<PortMonitor> m_monitor; // stopped before the machine shuts down
    std::unique_ptr<vspbox::Automation> m_automation;
};

// Command groups, one file each.
void AddCallCommands(std::vector<Command>& table);
void AddDemoCommands(std::vector<Command>& table);
void AddDsCommands(std::vector<Command>& table);
void AddEventLogCommands(std::vector<Command>& table);
void AddMonitorCommands(std::vector<Command>& table);
void AddPanelCommands(std::vector<Command>& table);
void AddPortCommands(std::vector<Command>& table);
void AddTermCommands(std::vector<Command>& table);
void AddRegCommands(std::vector<Command>& table);
void AddSerialCommands(std::vector<Command>& table);
void AddSignCommands(std::vector<Command>& table);
void AddUiCommands(std::vector<Command>& table);

} // namespace vspbox
