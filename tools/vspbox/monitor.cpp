// The port monitor (`vspbox term --monitor`, `vspbox monitor`, the demo): the monitoring
// driver's records as readable lines.
#include "tools/vspbox/monitor.h"

#include "driver/core/monitor_link.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/machine/machine.h"
#include "platform/win32/file.h"
#include "tools/tessil/record_text.h"
#include "tools/tessil/tessil_driver.h"
#include "tools/vspbox/commands.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

namespace vspbox {

namespace {

// How long the reader sleeps between looks at its stop flag while no record comes.
constexpr std::chrono::milliseconds kReaderPoll{100};

bool IsPortDriverNode(const vsp::DeviceNodeInfo& node) {
    std::string service = node.service;
    for (char& character : service)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return service == "MIREL";
}

// A port driver loaded before the monitor links to it when told so.
void RelinkPortDriver() {
    HANDLE link = CreateFileW(u"\\\\.\\tessillink", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (link == INVALID_HANDLE_VALUE)
        return; // no port driver loaded yet: it links when it loads
    DWORD returned = 0;
    DeviceIoControl(link, IOCTL_MONITOR_RELINK, nullptr, 0, nullptr, 0, &returned, nullptr);
    CloseHandle(link);
}

} // namespace

PortMonitor::PortMonitor(std::ostream& out, std::string prefix)
    : m_out(out), m_prefix(std::move(prefix)) {
    NTSTATUS status = tessil::StartMonitorDriver(&m_driver);
    if (!NT_SUCCESS(status)) {
        char text[64];
        std::snprintf(text, sizeof(text), "the monitoring driver did not start (0x%08X)",
                      static_cast<unsigned>(status));
        m_error = text;
        m_driver = nullptr;
        return;
    }
    tessil::QueueOf(m_driver).AttachReader();
    RelinkPortDriver();
    m_reader = std::thread([this] { ReadRecords(); });
}

PortMonitor::~PortMonitor() {
    Stop();
}

void PortMonitor::Stop() {
    if (m_driver == nullptr)
        return;
    // The port driver holds the monitor's entry while it is loaded, so it goes first; records
    // of the ports' last moments (closed, disconnected) still arrive on the way.
    vsp::PnpManager& pnp = vsp::Machine::Get().Pnp();
    for (const vsp::DeviceNodeInfo& node : pnp.Nodes())
        if (IsPortDriverNode(node) && node.state != vsp::DeviceNodeState::NotStarted)
            pnp.Run(vsp::PnpManager::Action::Remove, node.instanceId);
    m_stopReader.store(true);
    if (m_reader.joinable())
        m_reader.join();
    ShowQueued();
    tessil::StopMonitorDriver(m_driver);
    m_driver = nullptr;
}

void PortMonitor::Print(const std::string& line) {
    std::lock_guard guard(m_outputLock);
    // One piece per line: the owner's own output may go to the same stream unguarded.
    m_out << line + "\n" << std::flush;
}

void PortMonitor::ReadRecords() {
    while (!m_stopReader.load()) {
        if (!ShowQueued())
            tessil::QueueOf(m_driver).WaitForRecord(kReaderPoll);
    }
}

bool PortMonitor::ShowQueued() {
    tessil::MonitorQueue& queue = tessil::QueueOf(m_driver);
    bool any = false;
    std::vector<std::uint8_t> record;
    while (std::optional<std::size_t> length = queue.PeekLength()) {
        record.resize(*length);
        std::size_t taken = 0;
        if (queue.Read(record, taken) != tessil::ReadResult::Read)
            break;
        record.resize(taken);
        Print(m_prefix + tessil::DescribeMonitorRecord(record));
        m_shown.fetch_add(1);
        any = true;
    }
    return any;
}

void AddMonitorCommands(std::vector<Command>& table) {
    table.push_back(
        {"monitor", "monitor COMMAND [arguments]",
         "runs a command with the port monitor attached: the ports' records as they come",
         [](Context& context, const std::vector<std::string>& args) {
             const Command* command = args.empty() ? nullptr : FindCommand(args[0]);
             if (command == nullptr || command->name == "monitor") {
                 std::cerr << "usage: vspbox monitor COMMAND [arguments]\n";
                 return 2;
             }
             Context monitored = context;
             monitored.showMonitor = true;
             return command->run(monitored, std::vector<std::string>(args.begin() + 1, args.end()));
         }});
}

} // namespace vspbox
