// dsemu: an emulated device server on its own address, until SIGINT or SIGTERM.

#include "tools/dsemu/arguments.h"
#include "tools/dsemu/dsemu.h"
#include "tools/dsemu/firmware_image.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    dsemu::ProgramOptions options;
    std::string error;
    if (!dsemu::ParseArguments(arguments, options, error)) {
        std::fprintf(stderr, "dsemu: %s\n%s", error.c_str(), dsemu::Usage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(dsemu::Usage().c_str(), stdout);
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    dsemu::Emulator emulator(options.config);
    if (!emulator.Start(&error)) {
        std::fprintf(stderr, "dsemu: %s\n", error.c_str());
        return 1;
    }
    dsemu::State state = emulator.Snapshot();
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

    int signal = 0;
    sigwait(&stopSignals, &signal);
    emulator.Stop();
    std::printf("dsemu: stopped\n");
    return 0;
}
