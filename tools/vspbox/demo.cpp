// `vspbox demo`: the main job. On a fresh machine of its own it starts an emulated device
// server on loopback, creates the virtual port COM3 for it, and runs an application's sessions
// on COM3: line settings, data out, the echo back, a change of baud rate; after each session the
// port monitor shows the port's records of it, and the device server's log shows what reached
// it.
//
// Two demos may run at once: each takes a loopback address of its own for its device server
// (which owns UDP port 65535 there), lets the system choose its data port (an unprivileged
// one, so no root is needed) and boots its machine in a state folder named after its process.

#include "driver/core/monitor/monitor_record.h"
#include "tools/dsemu/dsemu.h"
#include "tools/dsemu/mac.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/monitor.h"
#include "tools/vspbox/port.h"
#include "tools/vspbox/printable.h"
#include "tools/vspbox/term.h"

#include <chrono>
#include <iostream>
#include <unistd.h>

namespace vspbox {

namespace {

// Addresses tried for the device server before the demo gives up.
constexpr unsigned kAddressAttempts = 8;
// How long a session's last records may take to come after the application closed the port.
constexpr std::chrono::seconds kSessionRecordsWait{10};

// 127.a.b.c from the process id and the attempt: distinct for demos running at once.
std::string DemoAddress(unsigned attempt) {
    unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(1 + (pid >> 8) % 250) + "." + std::to_string(pid % 256) + "." +
           std::to_string(3 + attempt);
}

std::unique_ptr<dsemu::Emulator> StartDemoServer(std::string* failure) {
    for (unsigned attempt = 0; attempt < kAddressAttempts; ++attempt) {
        dsemu::Config config;
        config.ip = DemoAddress(attempt);
        config.mac = dsemu::MacFromAddress(config.ip);
        config.dataPort = 0;      // a free port chosen by the system
        config.keepFrames = true; // the demo shows what reached the device server
        auto emulator = std::make_unique<dsemu::Emulator>(config);
        std::string error;
        if (emulator->Start(&error)) {
            dsemu::Knobs knobs = emulator->GetKnobs();
            knobs.echoData = true;
            emulator->SetKnobs(knobs);
            return emulator;
        }
        *failure = config.ip + ": " + error;
    }
    return nullptr;
}

void ShowDeviceServerLog(const dsemu::Emulator& emulator) {
    std::cout << "device server log:\n";
    for (const dsemu::Frame& frame : emulator.Frames()) {
        bool data = frame.channel != dsemu::Channel::Command;
        // The commands' replies are the device server's business; data both ways are shown.
        if (frame.direction == dsemu::Direction::Sent && !data)
            continue;
        std::cout << "  " << (frame.direction == dsemu::Direction::Received ? "received" : "sent")
                  << " on " << dsemu::ChannelName(frame.channel) << ": " << Printable(frame.bytes)
                  << "\n";
    }
}

// The closing lines: what the sessions above showed, from what reached the device server.
void ShowSummary(const dsemu::Emulator& emulator, bool succeeded) {
    std::size_t dataIn = 0, dataOut = 0, commands = 0;
    for (const dsemu::Frame& frame : emulator.Frames()) {
        bool received = frame.direction == dsemu::Direction::Received;
        if (frame.channel == dsemu::Channel::Command)
            commands += received ? 1 : 0;
        else
            (received ? dataIn : dataOut) += frame.bytes.size();
    }
    const std::string address = emulator.Configuration().ip;
    std::cout << "summary: an application opened the virtual port COM3 twice, at 9600 and at "
                 "19200 baud; its "
              << dataIn << " bytes reached the device server at " << address
              << " over UDP and its echo of " << dataOut
              << " bytes came back to the application; the port told the device server each "
                 "line setting with an on-the-fly command to "
              << address << ":" << dsemu::kCommandPort << " (" << commands
              << " of them, listed above), and the monitor showed the port's own records of "
                 "both sessions\n";
    std::cout << (succeeded ? "demo complete: every step worked\n"
                            : "demo incomplete: a step failed (its line on standard error says "
                              "which)\n");
}

int RunDemo(Context& context, const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "usage: vspbox demo\n";
        return 2;
    }
    std::string error;
    std::unique_ptr<dsemu::Emulator> emulator = StartDemoServer(&error);
    if (!emulator) {
        std::cerr << "vspbox: the emulated device server did not start on any of "
                  << kAddressAttempts << " loopback addresses (last: " << error << ")\n";
        return 1;
    }
    const std::string address = emulator->Configuration().ip;
    const std::uint16_t dataPort = emulator->Snapshot().dataPort;
    std::cout << "device server " << address << " started (data port " << dataPort
              << " over UDP, commands on 65535, echoes data)\n";

    // A fresh machine of its own, so the demo never touches the user's state.
    Context demo = context;
    demo.stateFolder =
        std::filesystem::temp_directory_path() / ("vspbox-demo-" + std::to_string(::getpid()));
    std::filesystem::remove_all(demo.stateFolder);

    int result = 0;
    {
        BootedMachine machine(demo);
        std::cout << "machine booted in \"" + demo.stateFolder.string() + "\"\n";
        // Each session's records are shown after it, before the next step: they read in the
        // order things happened, never among the next session's lines.
        PortMonitor monitor(std::cout, "monitor: ", PortMonitor::Records::All,
                            PortMonitor::Delivery::OnRequest);
        if (!monitor.Running()) {
            std::cerr << "vspbox: " << monitor.Error() << "\n";
            return 1;
        }
        // The port is made as a script would make it, through the port-manager library.
        std::string name;
        std::string status;
        if (!AddPort(machine,
                     {{"Name", "COM3"},
                      {"Address", address},
                      {"Port", std::to_string(dataPort)},
                      {"OnTheFlyCommands", "1"},
                      {"DataLogging", "True"},
                      {"MaxLength", "255"}},
                     &name, &status, &error)) {
            std::cerr << "vspbox: " << error << "\n";
            return 1;
        }
        std::cout << "COM3 created for " + address + ":" + std::to_string(dataPort) +
                         " by the port-manager library\n" + status + "\n";
        // The session is over when the port says it closed.
        auto showSession = [&monitor, &result] {
            if (!monitor.ShowUntil(MON_PORT_CLOSED, "COM3", kSessionRecordsWait)) {
                std::cerr << "vspbox: COM3 did not report its close\n";
                result = 1;
            }
        };

        TermOptions session;
        session.port = "COM3";
        session.baud = 9600;
        session.parity = "none";
        session.bits = 8;
        session.send = "hello";
        session.read = 5;
        session.timeout = 3000;
        std::cout << "application: opens COM3 at 9600 8N1, sends \"hello\", reads 5 bytes\n";
        if (RunTerminal(session, std::cout) != 0)
            result = 1;
        showSession();

        session.baud = 19200;
        session.send = "world";
        std::cout << "application: opens COM3 again at 19200 baud, sends \"world\", reads 5 "
                     "bytes\n";
        if (RunTerminal(session, std::cout) != 0)
            result = 1;
        showSession();

        monitor.Stop(); // shows what the ports post as the port driver unloads
        if (!machine.Shutdown())
            result = 1;
        else
            std::cout << "machine shut down cleanly\n";
    }
    ShowDeviceServerLog(*emulator);
    emulator->Stop();
    ShowSummary(*emulator, result == 0);
    std::filesystem::remove_all(demo.stateFolder);
    return result;
}

} // namespace

void AddDemoCommands(std::vector<Command>& table) {
    table.push_back(
        {"demo", "demo", "runs the system on a fresh machine and shows it working", RunDemo});
}

} // namespace vspbox
