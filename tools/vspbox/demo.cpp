// `vspbox demo`: the main job. It grows with the system; for now it boots the machine in a
// fresh state folder and shuts it down cleanly.

#include "tools/vspbox/commands.h"

#include <iostream>
#include <unistd.h>

namespace vspbox {

namespace {

int RunDemo(Context& context, const std::vector<std::string>& args) {
    // The demo always runs on a fresh machine of its own, so it never touches the user's state.
    Context demo = context;
    demo.stateFolder = std::filesystem::temp_directory_path() /
                       ("vspbox-demo-" + std::to_string(::getpid()));
    std::filesystem::remove_all(demo.stateFolder);
    int result = 0;
    {
        BootedMachine machine(demo);
        std::cout << "machine booted in " << demo.stateFolder << "\n";
        if (!machine.Shutdown())
            result = 1;
        else
            std::cout << "machine shut down cleanly\n";
    }
    std::filesystem::remove_all(demo.stateFolder);
    return result;
}

} // namespace

void AddDemoCommands(std::vector<Command>& table) {
    table.push_back({"demo", "demo", "runs the system on a fresh machine and shows it working",
                     RunDemo});
}

} // namespace vspbox
