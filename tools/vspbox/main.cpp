// vspbox: boots the emulated Windows computer in its state folder and runs the system in it.
// Its commands stand in for the outside world: an application, a person at the control panel,
// a setup program.

#include "platform/machine/machine.h"
#include "tools/vspbox/commands.h"

#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The systems a machine can boot as.
const std::map<std::string, vsp::PlatformKind>& Systems() {
    static const std::map<std::string, vsp::PlatformKind> systems = {
        {"nt4", vsp::PlatformKind::WindowsNT4},     {"2000", vsp::PlatformKind::Windows2000},
        {"xp", vsp::PlatformKind::Windows2000},     {"95", vsp::PlatformKind::Windows95},
        {"98", vsp::PlatformKind::Windows98Me},     {"me", vsp::PlatformKind::Windows98Me},
        {"nt351", vsp::PlatformKind::WindowsNT351},
    };
    return systems;
}

void PrintUsage(std::ostream& out) {
    out << "usage: vspbox [--state DIR] [--os nt4|2000|xp|95|98|me|nt351] <command> "
           "[arguments]\n\ncommands:\n";
    for (const vspbox::Command& command : vspbox::Commands())
        out << "  " << command.usage << "\n      " << command.summary << "\n";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path state;
    // Unset unless --os names a kind: the state folder's own kind decides then.
    std::optional<vsp::PlatformKind> platform;
    size_t next = 0;
    while (next < args.size() && args[next].rfind("--", 0) == 0) {
        if (args[next] == "--state" && next + 1 < args.size()) {
            state = args[next + 1];
            next += 2;
        } else if (args[next] == "--os" && next + 1 < args.size()) {
            auto system = Systems().find(args[next + 1]);
            if (system == Systems().end()) {
                std::cerr << "vspbox: unknown system " << args[next + 1] << "\n";
                PrintUsage(std::cerr);
                return 2;
            }
            platform = system->second;
            next += 2;
        } else if (args[next] == "--help") {
            PrintUsage(std::cout);
            return 0;
        } else {
            std::cerr << "vspbox: unknown option " << args[next] << "\n";
            PrintUsage(std::cerr);
            return 2;
        }
    }
    if (next >= args.size()) {
        PrintUsage(std::cerr);
        return 2;
    }
    const vspbox::Command* command = vspbox::FindCommand(args[next]);
    if (command == nullptr) {
        std::cerr << "vspbox: unknown command " << args[next] << "\n";
        PrintUsage(std::cerr);
        return 2;
    }
    std::vector<std::string> rest(args.begin() + static_cast<long>(next) + 1, args.end());
    vspbox::Context context;
    context.stateFolder = state.empty() ? vsp::DefaultStateFolder() : state;
    // Without --os the machine boots as the kind its state folder was made for.
    context.platform = platform.value_or(
        vsp::RecordedPlatformKind(context.stateFolder).value_or(vsp::PlatformKind::Windows2000));
    try {
        return command->run(context, rest);
    } catch (const vsp::BootError& e) {
        std::cerr << "vspbox: the machine did not boot: " << e.what() << "\n";
        return 1;
    }
}
