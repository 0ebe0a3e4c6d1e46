// `vspbox sign FILE` and `vspbox verify FILE`: what the outside setup program does with a
// setup package. The signing library is loaded through the machine's module layer and its
// exports are found by name. Its diagnostics go to the debug output, which is kept: a failure
// is told in one line, the library's first diagnostic (which names the file and the cause), and
// --verbose shows them all.

#include "platform/win32/debug_output.h"
#include "platform/win32/module.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"

#include <iostream>
#include <mutex>

namespace vspbox {

namespace {

using PackageCall = BOOL(WINAPI*)(LPCSTR iniFile);

// The debug output while the library runs.
class DebugOutputCapture {
public:
    DebugOutputCapture() {
        m_previous = vsp::SetDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(m_lock);
            m_lines.emplace_back(text);
        });
    }
    ~DebugOutputCapture() { vsp::SetDebugOutputSink(std::move(m_previous)); }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_lock);
        return m_lines;
    }

private:
    vsp::DebugOutputSink m_previous;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

int CallExport(Context& context, const std::vector<std::string>& args, const char* command,
               const char* exportName, const char* success, const char* failure) {
    bool verbose = false;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (arg == "--verbose")
            verbose = true;
        else
            files.push_back(arg);
    }
    if (files.size() != 1) {
        std::cerr << "usage: vspbox " << command << " [--verbose] FILE\n";
        return 2;
    }
    if (files[0].empty()) {
        std::cerr << "vspbox: " << command << ": the file name is empty\n";
        return 2;
    }
    // A setup package has nothing to do with the ports.
    BootedMachine machine(context, NoPorts());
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
    std::string file = files[0];
    bool windowsName = file.size() >= 2 && (file[1] == ':' || file[0] == '\\');
    if (!windowsName && !file.starts_with('/')) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(file, error);
        if (!error)
            file = absolute.string();
    }
    BOOL result = FALSE;
    std::vector<std::string> diagnostics;
    {
        DebugOutputCapture capture;
        result = call(file.c_str());
        diagnostics = capture.Lines();
    }
    FreeLibrary(module);
    if (verbose)
        for (const std::string& line : diagnostics)
            std::cerr << "debug: " << Printable(line) << "\n";
    if (result)
        std::cout << Printable(files[0]) << ": " << success << "\n";
    else if (diagnostics.empty())
        std::cerr << "vspbox: " << Printable(files[0]) << ": " << failure << "\n";
    else
        std::cerr << "vspbox: " << failure << ": " << Printable(diagnostics.front()) << "\n";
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
    table.push_back({"sign", "sign [--verbose] FILE",
                     "signs the setup package whose INI file is FILE (--verbose: the signing "
                     "library's debug output)",
                     RunSign});
    table.push_back({"verify", "verify [--verbose] FILE",
                     "checks the signature of the setup package whose INI file is FILE",
                     RunVerify});
}

} // namespace vspbox
