#include "tools/vspbox/commands.h"

#include "tools/vspbox/monitor.h"

#include <iostream>

namespace vspbox {

vsp::MachineOptions Context::MachineOptions() const {
    vsp::MachineOptions options;
    options.stateFolder = stateFolder;
    return options;
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> table = [] {
        std::vector<Command> commands;
        AddDemoCommands(commands);
        AddDsCommands(commands);
        AddEventLogCommands(commands);
        AddMonitorCommands(commands);
        AddPortCommands(commands);
        AddTermCommands(commands);
        AddRegCommands(commands);
        AddSignCommands(commands);
        AddUiCommands(commands);
        return commands;
    }();
    return table;
}

const Command* FindCommand(const std::string& name) {
    for (const Command& command : Commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

BootedMachine::BootedMachine(const Context& context)
    : m_machine(std::make_unique<vsp::Machine>(context.MachineOptions())) {
    if (context.showMonitor) {
        m_monitor = std::make_unique<PortMonitor>(
            context.monitorOnStandardError ? std::cerr : std::cout, "monitor: ");
        if (!m_monitor->Running())
            std::cerr << "vspbox: " << m_monitor->Error() << "\n";
    }
}

BootedMachine::~BootedMachine() {
    Shutdown();
}

bool BootedMachine::Shutdown() {
    if (!m_machine)
        return true;
    m_monitor.reset();
    vsp::ShutdownReport report = m_machine->Shutdown();
    m_machine.reset();
    if (!report.Clean()) {
        std::cerr << "vspbox: the machine shut down with leftovers:\n" << report.Describe();
        return false;
    }
    return true;
}

} // namespace vspbox
