/*
 * Boots one machine per process with its state in a temporary folder named after the process id.
 * Later calls return at once. At exit, the static's destructor shuts the machine down and deletes
 * the folder, ignoring any error.
 */
#include "applet/common/fuzz/fuzz_machine.h"

#include "platform/machine/machine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace vsp::fuzz {
namespace {

struct FuzzMachine {
    std::filesystem::path folder;
    std::unique_ptr<Machine> machine;

    ~FuzzMachine() {
        if (machine)
            machine->Shutdown();
        machine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace

void StartFuzzMachine() {
    static FuzzMachine running;
    if (running.machine)
        return;
    // The process id keeps concurrent fuzz processes in separate folders.
    running.folder = std::filesystem::temp_directory_path() /
                     ("vsp-settings-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(running.folder);
    MachineOptions options;
    options.stateFolder = running.folder;
    options.startDevices = false;
    running.machine = std::make_unique<Machine>(options);
}

} // namespace vsp::fuzz
