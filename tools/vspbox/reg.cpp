// `vspbox reg export [KEY]` and `vspbox reg import FILE`: the machine's registry as .reg text,
// as a registry editor exports and merges it.

#include "platform/base/host_file.h"
#include "platform/kernel/rtl.h"
#include "platform/registry/registry.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/help.h"
#include "tools/vspbox/printable.h"

#include <algorithm>
#include <iostream>

namespace vspbox {

namespace {

int Export(Context& context, const std::vector<std::string>& args) {
    if (args.size() > 1) {
        std::cerr << "usage: vspbox reg export [KEY]\n";
        return 2;
    }
    BootedMachine machine(context);
    vsp::Registry& registry = machine->GetRegistry();
    vsp::Registry::KeyPtr key;
    // A shell eats an unquoted backslash, so "/" may separate the names too (a key whose own
    // name holds a "/" is found first).
    std::string slashed = args.empty() ? "" : args[0];
    std::replace(slashed.begin(), slashed.end(), '/', '\\');
    if (!args.empty() &&
        registry.OpenPath(vsp::Utf16(args[0]), key) != vsp::RegistryStatus::Success &&
        registry.OpenPath(vsp::Utf16(slashed), key) != vsp::RegistryStatus::Success) {
        std::cerr << "vspbox: the registry has no key " << Printable(args[0])
                  << " (a key path is HKEY_LOCAL_MACHINE/SOFTWARE, or quoted with backslashes: "
                     "'HKEY_LOCAL_MACHINE\\SOFTWARE')\n";
        return 1;
    }
    std::cout << registry.Export(key);
    return machine.Shutdown() ? 0 : 1;
}

int Import(Context& context, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: vspbox reg import FILE\n";
        return 2;
    }
    vsp::HostFile file = vsp::ReadHostFile(args[0], vsp::kMaxRegistryFileSize);
    if (!file.Read()) {
        std::cerr << "vspbox: nothing imported: " << Printable(args[0]) << ": " << file.error
                  << "\n";
        return 1;
    }
    // The merge changes what is stored; no port needs to run for it.
    BootedMachine machine(context, NoPorts());
    try {
        machine->GetRegistry().Import(file.content, args[0]);
    } catch (const vsp::RegistryFileError& e) {
        std::cerr << "vspbox: nothing imported: " << Printable(e.what()) << "\n";
        return 1;
    }
    std::cout << "imported " << Printable(args[0]) << "\n";
    return machine.Shutdown() ? 0 : 1;
}

int RunReg(Context& context, const std::vector<std::string>& args) {
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (!args.empty() && args[0] == "export")
        return Export(context, rest);
    if (!args.empty() && args[0] == "import")
        return Import(context, rest);
    std::cerr << "vspbox: " << VerbProblem("reg", args.empty() ? "" : args[0]) << "\n";
    return 2;
}

} // namespace

void AddRegCommands(std::vector<Command>& table) {
    table.push_back({"reg", "reg export [KEY] | reg import FILE",
                     "prints the registry (or the subtree of KEY) as .reg text, or merges a .reg "
                     "file into it",
                     RunReg});
}

} // namespace vspbox
