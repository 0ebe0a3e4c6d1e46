// The port monitor (`vspbox term --monitor`, `vspbox monitor`, the demo): the monitoring
// driver's records as readable lines.
#include "tools/vspbox/monitor.h"

#include "driver/core/monitor/monitor_link.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver9x/runtime/monitor_codes.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/machine/machine.h"
#include "platform/vmm/vmm.h"
#include "platform/vmm/vxdldr.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync.h"
#include "platform/win32/vxd_file.h"
#include "tools/tessil/record_text.h"
#include "tools/tessil/tessil_driver.h"
#include "tools/vspbox/command_address.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

namespace vspbox {

namespace {

bool IsPortDriverNode(const vsp::DeviceNodeInfo& node) {
    std::string service = node.service;
    for (char& character : service)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return service == "MIREL";
}

bool IsProblem(std::span<const std::uint8_t> record) {
    return record.size() >= 4 &&
           (ReadLittleEndian32(record, 0) & (MON_CLASS_WARNING | MON_CLASS_ERROR)) != 0;
}

// The status of a command that had no reply: STATUS_TIMEOUT, and on Windows 9x ERROR_TIMEOUT.
constexpr std::uint32_t kTimedOutStatus = 0x102;
constexpr std::uint32_t kTimedOutStatus9x = 1460;

using tessil::RecordParts;
using tessil::SplitRecord;

// Whether `record` is one of `kind` posted by the port `portName`.
bool IsRecordOf(std::span<const std::uint8_t> record, std::uint32_t kind,
                const std::string& portName) {
    std::optional<RecordParts> parts = SplitRecord(record);
    return parts && parts->kind == kind && parts->port == portName;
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

PortMonitor::PortMonitor(std::ostream& out, std::string prefix, Records shown, Delivery delivery)
    : m_out(out), m_prefix(std::move(prefix)), m_filter(shown) {
    if (vsp::vmm::Vmm::Current() != nullptr) {
        Start9x(delivery);
        return;
    }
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
    if (m_filter == Records::None)
        tessil::QueueOf(m_driver).SetMask(MON_CLASS_WARNING);
    RelinkPortDriver();
    if (delivery == Delivery::AsTheyCome)
        m_reader = std::thread([this] { ReadRecords(); });
}

PortMonitor::~PortMonitor() {
    Stop();
}

void PortMonitor::Start9x(Delivery delivery) {
    m_device = CreateFileW(u"\\\\.\\TESSIL9X.VXD", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (m_device == INVALID_HANDLE_VALUE) {
        m_error =
            "the monitoring device did not load (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD ring0 = OpenVxDHandle(m_event);
    DWORD returned = 0;
    if (ring0 == 0 || !DeviceIoControl(m_device, IOCTL_MONITOR_SET_EVENT, &ring0, sizeof(ring0),
                                       nullptr, 0, &returned, nullptr)) {
        m_error = "the monitoring device refused the reader";
        CloseHandle(m_device);
        m_device = INVALID_HANDLE_VALUE;
        return;
    }
    if (m_filter == Records::None) {
        DWORD mask = MON_CLASS_WARNING;
        DeviceIoControl(m_device, IOCTL_MONITOR_SET_MASK, &mask, sizeof(mask), nullptr, 0,
                        &returned, nullptr);
    }
    if (delivery == Delivery::AsTheyCome)
        m_reader = std::thread([this] { ReadRecords(); });
}

void PortMonitor::Stop9x() {
    // The port driver goes first: its ports' last records arrive on the way, and the device
    // may unload once it is no longer linked.
    VXDLDR_UnloadDevice("MIREL");
    m_stopReader.store(true);
    // The reader waits on the event without a time limit: set, it looks at its stop flag (an
    // auto-reset event stays set until then, so the wake is not lost).
    SetEvent(m_event);
    if (m_reader.joinable())
        m_reader.join();
    ShowQueued();
    DWORD none = 0;
    DWORD returned = 0;
    DeviceIoControl(m_device, IOCTL_MONITOR_SET_EVENT, &none, sizeof(none), nullptr, 0, &returned,
                    nullptr);
    CloseHandle(m_device);
    CloseHandle(m_event);
    m_device = INVALID_HANDLE_VALUE;
    m_event = nullptr;
}

bool PortMonitor::Take9xRecord(std::vector<std::uint8_t>& record) {
    DWORD length = 0;
    DWORD returned = 0;
    if (!DeviceIoControl(m_device, IOCTL_MONITOR_PEEK, nullptr, 0, &length, sizeof(length),
                         &returned, nullptr))
        return false;
    record.resize(length);
    if (!DeviceIoControl(m_device, IOCTL_MONITOR_READ, nullptr, 0, record.data(), length, &returned,
                         nullptr))
        return false;
    record.resize(returned);
    return true;
}

void PortMonitor::Stop() {
    if (m_device != INVALID_HANDLE_VALUE) {
        Stop9x();
        return;
    }
    if (m_driver == nullptr)
        return;
    // The port driver holds the monitor's entry while it is loaded, so it goes first; records
    // of the ports' last moments (closed, disconnected) still arrive on the way.
    vsp::PnpManager& pnp = vsp::Machine::Get().Pnp();
    for (const vsp::DeviceNodeInfo& node : pnp.Nodes())
        if (IsPortDriverNode(node) && node.state != vsp::DeviceNodeState::NotStarted)
            pnp.Run(vsp::PnpManager::Action::Remove, node.instanceId);
    m_stopReader.store(true);
    // The reader waits without a time limit: woken, it sees its stop flag at once, and the
    // command ends as soon as its work is done.
    tessil::QueueOf(m_driver).EndWaits();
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
            WaitForRecord();
    }
}

void PortMonitor::WaitForRecord(std::chrono::milliseconds timeout) {
    if (m_device != INVALID_HANDLE_VALUE)
        WaitForSingleObject(m_event, static_cast<DWORD>(timeout.count()));
    else
        tessil::QueueOf(m_driver).WaitForRecord(timeout);
}

void PortMonitor::WaitForRecord() {
    if (m_device != INVALID_HANDLE_VALUE)
        WaitForSingleObject(m_event, INFINITE);
    else
        tessil::QueueOf(m_driver).WaitForRecord();
}

bool PortMonitor::ShowUntil(std::uint32_t kind, const std::string& portName,
                            std::chrono::milliseconds timeout) {
    if (!Running())
        return false;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::uint8_t> record;
    std::lock_guard guard(m_takeLock);
    for (;;) {
        while (TakeRecord(record)) {
            Show(record);
            if (IsRecordOf(record, kind, portName))
                return true;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // At least a millisecond, so that a wait rounded down never spins.
        WaitForRecord(
            std::max(std::chrono::milliseconds(1),
                     std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    }
}

bool PortMonitor::TakeRecord(std::vector<std::uint8_t>& record) {
    if (m_device != INVALID_HANDLE_VALUE)
        return Take9xRecord(record);
    tessil::MonitorQueue& queue = tessil::QueueOf(m_driver);
    std::optional<std::size_t> length = queue.PeekLength();
    if (!length)
        return false;
    record.resize(*length);
    std::size_t taken = 0;
    if (queue.Read(record, taken) != tessil::ReadResult::Read)
        return false;
    record.resize(taken);
    return true;
}

bool PortMonitor::ShowQueued() {
    std::lock_guard guard(m_takeLock);
    bool any = false;
    std::vector<std::uint8_t> record;
    while (TakeRecord(record)) {
        Show(record);
        any = true;
    }
    return any;
}

void PortMonitor::Keep(std::span<const std::uint8_t> record) {
    std::optional<RecordParts> parts = SplitRecord(record);
    if (!parts || parts->kind != MON_DATA_NOT_DELIVERED || parts->payload.size() < 8)
        return;
    Undelivered& kept = m_undelivered[parts->port];
    kept.notSent += ReadLittleEndian32(parts->payload, 0);
    kept.unconfirmed += ReadLittleEndian32(parts->payload, 4);
    if (parts->payload.size() >= 12)
        kept.resetByPeer += ReadLittleEndian32(parts->payload, 8);
    if (parts->payload.size() >= 16)
        kept.givenUp += ReadLittleEndian32(parts->payload, 12);
}

std::optional<std::string> PortMonitor::LineFor(std::span<const std::uint8_t> record) {
    if (m_filter == Records::None)
        return std::nullopt;
    if (m_filter == Records::All)
        return tessil::DescribeMonitorRecord(record);
    std::optional<RecordParts> parts = SplitRecord(record);
    if (!parts)
        return std::nullopt;
    // A device server that does not answer its commands, said once in words rather than as a
    // time-out per try; said again only after it answered.
    if (parts->kind == MON_COMMAND_TIMEOUT || parts->kind == MON_COMMAND_FAILED ||
        parts->kind == MON_COMMAND_DONE) {
        if (parts->payload.size() < 16)
            return tessil::DescribeMonitorRecord(record);
        auto ip = parts->payload.subspan(12, 4);
        // The address the port waits on: the command port, or the data port of a port whose
        // commands travel in band.
        const std::uint8_t octets[4] = {ip[0], ip[1], ip[2], ip[3]};
        CommandTarget target = CommandTargetOf(parts->port, octets);
        const std::string& address = target.address;
        std::string key = parts->port + " " + address;
        // A failure with a status of its own (a refusal) is an answer too.
        std::uint32_t status = ReadLittleEndian32(parts->payload, 8);
        bool unanswered = parts->kind == MON_COMMAND_TIMEOUT || status == kTimedOutStatus ||
                          status == kTimedOutStatus9x;
        if (!unanswered) {
            m_silentServers.erase(key);
            return parts->kind == MON_COMMAND_DONE
                       ? std::nullopt
                       : std::optional<std::string>(tessil::DescribeMonitorRecord(record));
        }
        if (!m_silentServers.insert(key).second)
            return std::nullopt;
        return parts->port + ": nothing answers at " + address +
               (target.inBand ? " (the device server's in-band commands)"
                              : " (the device server's on-the-fly commands)");
    }
    if (!IsProblem(record))
        return std::nullopt;
    return tessil::DescribeMonitorRecord(record);
}

void PortMonitor::Collect() {
    ShowQueued();
}

std::optional<PortMonitor::Undelivered> PortMonitor::TakeUndelivered(const std::string& portName) {
    std::lock_guard guard(m_takeLock);
    auto found = m_undelivered.find(portName);
    if (found == m_undelivered.end())
        return std::nullopt;
    Undelivered undelivered = found->second;
    m_undelivered.erase(found);
    return undelivered;
}

void PortMonitor::Show(std::span<const std::uint8_t> record) {
    Keep(record);
    std::optional<std::string> line = LineFor(record);
    if (!line)
        return;
    Print(m_prefix + Printable(*line));
    m_shown.fetch_add(1);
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
