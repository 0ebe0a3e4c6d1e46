// `vspbox sign FILE` and `vspbox verify FILE`: what the outside setup program does with a
// setup package. The signing library is loaded through the machine's module layer and its
// exports are found by name; its diagnostics go to standard error.

#include "platform/win32/module.h"
#include "tools/vspbox/commands.h"

#include <iostream>

namespace vspbox {

namespace {

using PackageCall = BOOL(WINAPI*)(LPCSTR iniFile);

int CallExport(Context& context, const std::vector<std::string>& args, const char* command,
               const char* exportName, const char* success, const char* failure) {
    if (args.size() != 1) {
        std::cerr << "usage: vspbox " << command << " FILE\n";
        return 2;
    }
    BootedMachine machine(context);
    HMODULE module = LoadLibraryA("nvlsign.dll");
    if (module == nullptr) {
        std::cerr << "vspbox: cannot load nvlsign.dll\n";
        return 1;
    }
    auto call = reinterpret_cast<PackageCall>(GetProcAddress(module, exportName));
    if (call == nullptr) {
        std::cerr << "vspbox: nvlsign.dll has no export " << exportName << "\n";
        FreeLibrary(module);
        return 1;
    }
    // The setup program passes a full name; a relative host path is made absolute, since the
    // profile API would look for a name without a full path in the Windows folder.
    std::string file = args[0];
    bool windowsName = file.size() >= 2 && (file[1] == ':' || file[0] == '\\');
    if (!windowsName && !file.starts_with('/'))
        file = std::filesystem::absolute(file).string();
    BOOL result = call(file.c_str());
    FreeLibrary(module);
    if (result)
        std::cout << args[0] << ": " << success << "\n";
    else
        std::cerr << "vspbox: " << args[0] << ": " << failure << "\n";
    bool clean = machine.Shutdown();
    return result && clean ? 0 : 1;
}

int RunSign(Context& context, const std::vector<std::string>& args) {
    return CallExport(context, args, "sign", "_SignupSetupPackage@4", "signed", "not signed");
}

int RunVerify(Context& context, const std::vector<std::string>& args) {
    return CallExport(context, args, "verify", "VerifySetupPackage", "verified", "does not verify");
}

} // namespace

void AddSignCommands(std::vector<Command>& table) {
    table.push_back(
        {"sign", "sign FILE", "signs the setup package whose INI file is FILE", RunSign});
    table.push_back({"verify", "verify FILE",
                     "checks the signature of the setup package whose INI file is FILE",
                     RunVerify});
}

} // namespace vspbox
