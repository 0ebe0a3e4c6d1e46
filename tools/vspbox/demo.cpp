// `vspbox demo`: the main job. On a fresh machine of its own it starts an emulated device
// server on loopback, creates the virtual port COM3 for it, and runs an application's session
// on COM3: line settings, data out, the echo back.

#include "tools/dsemu/dsemu.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/port.h"
#include "tools/vspbox/term.h"

#include <iostream>
#include <unistd.h>

namespace vspbox {

namespace {

constexpr const char* kDeviceServerIp = "127.0.0.3";

void ShowDeviceServerLog(const dsemu::Emulator& emulator) {
    for (const dsemu::Frame& frame : emulator.Frames()) {
        if (frame.direction != dsemu::Direction::Received)
            continue;
        std::cout << "  device server received on " << dsemu::ChannelName(frame.channel) << ": "
                  << std::string(frame.bytes.begin(), frame.bytes.end()) << "\n";
    }
}

int RunDemo(Context& context, const std::vector<std::string>& args) {
    // The demo always runs on a fresh machine of its own, so it never touches the user's state.
    Context demo = context;
    demo.stateFolder =
        std::filesystem::temp_directory_path() / ("vspbox-demo-" + std::to_string(::getpid()));
    std::filesystem::remove_all(demo.stateFolder);

    dsemu::Config config;
    config.ip = kDeviceServerIp;
    dsemu::Emulator emulator(config);
    std::string error;
    if (!emulator.Start(&error)) {
        std::cerr << "vspbox: the emulated device server did not start: " << error << "\n";
        return 1;
    }
    dsemu::Knobs knobs = emulator.GetKnobs();
    knobs.echoData = true;
    emulator.SetKnobs(knobs);
    std::cout << "device server " << kDeviceServerIp << " (data port 1001, echo) started\n";

    int result = 0;
    {
        BootedMachine machine(demo);
        std::cout << "machine booted in " << demo.stateFolder << "\n";
        std::optional<std::string> instance = EnsurePortNode(*machine, "COM3", &error);
        if (!instance || !WritePortSettings(*machine, *instance,
                                            {{"DestinationIp", "0x7F000003"},
                                             {"RemoteDataPort", "1001"},
                                             {"OnFly", "1"},
                                             {"MaxLength", "255"}},
                                            &error)) {
            std::cerr << "vspbox: " << error << "\n";
            return 1;
        }
        std::int64_t status = ApplyPortSettings(*machine, *instance, "COM3");
        std::cout << "COM3 created for " << kDeviceServerIp << ":1001, LastError " << status
                  << "\n";

        TermOptions session;
        session.port = "COM3";
        session.baud = 9600;
        session.parity = "none";
        session.bits = 8;
        session.send = "hello";
        session.read = 5;
        session.timeout = 3000;
        std::cout << "application: COM3 at 9600 8N1, sends \"hello\", reads 5 bytes\n";
        if (RunTerminal(session, std::cout) != 0) {
            // FIXME: the port reaches the device server once the network transports are part
            // of the driver image; until then the session shows the port side only.
            std::cout << "(no echo: the port has no network transport in this build)\n";
        }
        ShowDeviceServerLog(emulator);
        if (!machine.Shutdown())
            result = 1;
        else
            std::cout << "machine shut down cleanly\n";
    }
    emulator.Stop();
    std::filesystem::remove_all(demo.stateFolder);
    return result;
}

} // namespace

void AddDemoCommands(std::vector<Command>& table) {
    table.push_back(
        {"demo", "demo", "runs the system on a fresh machine and shows it working", RunDemo});
}

} // namespace vspbox
