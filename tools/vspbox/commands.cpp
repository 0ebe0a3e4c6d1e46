#include "tools/vspbox/commands.h"

#include "platform/base/text.h"
#include "platform/net/announcement.h"
#include "platform/registry/registry.h"
#include "portkey/port_key_values.h"
#include "tools/vspbox/automation.h"
#include "tools/vspbox/monitor.h"
#include "tools/vspbox/serial_ports.h"

#include <iostream>
#include <optional>

namespace vspbox {

vsp::MachineOptions Context::MachineOptions() const {
    vsp::MachineOptions options;
    options.stateFolder = stateFolder;
    options.platform = platform;
    options.network = vsp::net::Policy(networkMode);
    // The emulated device servers running on this computer are this machine's network: a
    // broadcast reaches each of them without being told its address.
    if (networkMode == vsp::net::Mode::Loopback)
        options.network.SetAnnouncementFolder(vsp::net::AnnouncementFolder());
    // Its own loopback address: two computers running at once never take each other's ports.
    options.ownLoopbackAddress = true;
    options.hostSerialPorts = hostSerialPorts;
    return options;
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> table = [] {
        std::vector<Command> commands;
        AddCallCommands(commands);
        AddDemoCommands(commands);
        AddDsCommands(commands);
        AddEventLogCommands(commands);
        AddMonitorCommands(commands);
        AddPanelCommands(commands);
        AddPortCommands(commands);
        AddTermCommands(commands);
        AddRegCommands(commands);
        AddSerialCommands(commands);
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

namespace {
// The outermost BootedMachine of the process, whose machine nested commands use.
BootedMachine* g_running = nullptr;

// A value of a root device's key ("Device Parameters"); nothing when it has none.
std::optional<vsp::RegistryValue> StoredValue(const vsp::Registry::KeyPtr& node,
                                              std::u16string_view name) {
    vsp::Registry& registry = vsp::Machine::Get().GetRegistry();
    vsp::Registry::KeyPtr parameters;
    vsp::RegistryValue value;
    if (registry.OpenKey(node, u"Device Parameters", parameters) != vsp::RegistryStatus::Success ||
        registry.GetValue(parameters, std::u16string(name), value) != vsp::RegistryStatus::Success)
        return std::nullopt;
    return value;
}

// The port name a root device's key stores; nothing for a device that is not a port.
std::optional<std::u16string> StoredPortName(const vsp::Registry::KeyPtr& node) {
    std::optional<vsp::RegistryValue> portName = StoredValue(node, u"PortName");
    return portName ? portName->AsString() : std::nullopt;
}

// A number of a port's key, or its default when the key lacks it.
std::uint32_t StoredNumber(const vsp::Registry::KeyPtr& node, std::string_view name) {
    std::optional<vsp::RegistryValue> value = StoredValue(node, vsp::Utf16(name));
    std::optional<ULONG> number = value ? value->AsDword() : std::nullopt;
    return number ? *number : portkey::FindNumber(name)->defaultValue;
}

// A port that waits for its device server (RoutingMode 0 or 1) on a data port of its own
// choosing (LocalDataPort not 0) holds that port from its start on.
bool ListensOnAChosenDataPort(const vsp::Registry::KeyPtr& node) {
    constexpr std::uint32_t kRoutingClientOnly = 2;
    return StoredNumber(node, "RoutingMode") != kRoutingClientOnly &&
           StoredNumber(node, "LocalDataPort") != 0;
}
} // namespace

vsp::PnpManager::RootDeviceFilter NoPorts() {
    return [](const vsp::Registry::KeyPtr& node) { return !StoredPortName(node); };
}

vsp::PnpManager::RootDeviceFilter PortAndItsRivals(const std::string& name) {
    return [wanted = vsp::Utf16(name)](const vsp::Registry::KeyPtr& node) {
        std::optional<std::u16string> portName = StoredPortName(node);
        return !portName || vsp::EqualsIgnoringCase(*portName, wanted);
    };
}

vsp::PnpManager::RootDeviceFilter PortAndWhatItMayMeet(const std::string& name) {
    return [rivals = PortAndItsRivals(name)](const vsp::Registry::KeyPtr& node) {
        return rivals(node) || ListensOnAChosenDataPort(node);
    };
}

BootedMachine::BootedMachine(const Context& context) : BootedMachine(context, nullptr) {}

BootedMachine::BootedMachine(const Context& context,
                             const vsp::PnpManager::RootDeviceFilter& startOnly) {
    if (g_running != nullptr) {
        m_outer = g_running;
        return;
    }
    vsp::MachineOptions options = context.MachineOptions();
    options.startDevices = !startOnly;
    m_machine = std::make_unique<vsp::Machine>(std::move(options));
    g_running = this;
    if (startOnly)
        m_machine->Pnp().StartRootDevices(startOnly);
    TellStandardSerialPorts(context);
    if (context.showMonitor || context.showProblems || context.watchDelivery) {
        // The problems alone are no result of the command: they go with the other problems.
        m_monitor = std::make_unique<PortMonitor>(
            context.monitorOnStandardError || !context.showMonitor ? std::cerr : std::cout,
            context.showMonitor ? "monitor: " : "... ",
            context.showMonitor    ? PortMonitor::Records::All
            : context.showProblems ? PortMonitor::Records::Problems
                                   : PortMonitor::Records::None);
        if (!m_monitor->Running())
            std::cerr << "vspbox: " << m_monitor->Error() << "\n";
    }
}

BootedMachine::~BootedMachine() {
    Shutdown();
}

PortMonitor* BootedMachine::Monitor() {
    return m_outer != nullptr ? m_outer->Monitor() : m_monitor.get();
}

vsp::Machine* BootedMachine::Machine() {
    return m_outer != nullptr ? m_outer->Machine() : m_machine.get();
}

vspbox::Automation& BootedMachine::Automation() {
    if (m_outer != nullptr)
        return m_outer->Automation();
    if (!m_automation)
        m_automation = std::make_unique<vspbox::Automation>();
    return *m_automation;
}

bool BootedMachine::Shutdown() {
    if (!m_machine)
        return true;
    m_automation.reset();
    m_monitor.reset();
    vsp::ShutdownReport report = m_machine->Shutdown();
    m_machine.reset();
    g_running = nullptr;
    if (!report.Clean()) {
        std::cerr << "vspbox: the machine shut down with leftovers:\n" << report.Describe();
        return false;
    }
    return true;
}

} // namespace vspbox
