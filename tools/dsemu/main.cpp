// dsemu: an emulated device server on its own address, until SIGINT or SIGTERM.

#include "platform/base/version.h"
#include "platform/net/announcement.h"
#include "platform/net/policy.h"
#include "tools/dsemu/arguments.h"
#include "tools/dsemu/dsemu.h"
#include "tools/dsemu/firmware_image.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// How often the program looks whether its device server took another address.
constexpr time_t kAddressCheckSeconds = 1;

// The announcement of the emulator's loopback address in the session folder, kept up to date.
class Announcer {
public:
    void Follow(const std::string& ip) {
        std::string error = m_announcer.Follow(ip);
        if (!error.empty())
            std::fprintf(stderr,
                         "dsemu: %s; broadcasts find this device server only when told its "
                         "address\n",
                         error.c_str());
    }

private:
    vsp::net::AddressAnnouncer m_announcer;
};

int Run(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    dsemu::ProgramOptions options;
    std::string error;
    if (!dsemu::ParseArguments(arguments, options, error)) {
        std::fprintf(stderr, "dsemu: %s (dsemu --help tells the usage)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(dsemu::Usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("dsemu %s\n", vsp::kVersion);
        return 0;
    }
    if (!options.firmwareFile.empty())
        return dsemu::WriteFirmwareFile(options.firmwareFile, options.config.firmware) ? 0 : 1;

    // Blocked before any thread starts, so every thread inherits the mask and only sigwait
    // below sees the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // SIGUSR1 presses the setup button: a person at the device server, from the shell.
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    dsemu::Emulator emulator(options.config);
    if (!emulator.Start(&error)) {
        std::fprintf(stderr, "dsemu: %s\n", error.c_str());
        return 1;
    }
    // The button held as it starts (the options allow it only with a serial side).
    if (options.setupButton == dsemu::ProgramOptions::SetupButton::Press)
        emulator.PressSetupButton();
    else if (options.setupButton == dsemu::ProgramOptions::SetupButton::PowerUp)
        emulator.PowerUpWithSetupButton();
    dsemu::State state = emulator.Snapshot();
    // On loopback, a broadcast of the machines on this computer finds the emulator by its
    // announcement, made before the program says it is ready; it follows the address when the
    // device server takes another one.
    Announcer announcer;
    announcer.Follow(state.ip);
    std::printf("dsemu: %s %s (MAC %s, firmware %s) on UDP %u, data port %u/%s",
                options.config.converter ? "converter" : "device server", state.ip.c_str(), state.mac.c_str(), state.firmware.c_str(), dsemu::kCommandPort,
                state.dataPort,
                options.config.transport == dsemu::Transport::Tcp || options.config.converter ? "tcp" : "udp");
    if (state.telnetPort)
        std::printf(", telnet %u", *state.telnetPort);
    if (!emulator.SerialDevicePath().empty())
        std::printf(", serial %s", emulator.SerialDevicePath().c_str());
    std::printf("\n");
    std::fflush(stdout);

    for (;;) {
        timespec period{kAddressCheckSeconds, 0};
        int signal = sigtimedwait(&stopSignals, nullptr, &period);
        if (signal == SIGUSR1) {
            if (!emulator.SerialDevicePath().empty())
                emulator.PressSetupButton();
            continue;
        }
        if (signal >= 0)
            break;
        announcer.Follow(emulator.Snapshot().ip);
    }
    // Withdrawn before the address is let go: an emulator started there next keeps its own.
    announcer.Follow("");
    emulator.Stop();
    std::printf("dsemu: stopped\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A failure ends the program with one line, never an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dsemu: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "dsemu: the program failed with an unknown error\n");
    }
    return 1;
}
