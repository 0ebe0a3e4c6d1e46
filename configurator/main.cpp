// pellport: the converter configurator, run headless in a machine of its own. A person's actions
// come from standard input or a script file (configurator/script.h); the window tree is printed
// after each of them.

#include "configurator/emulated_converter.h"
#include "configurator/program.h"
#include "configurator/script.h"
#include "configurator/toolkit_setup.h"
#include "platform/base/version.h"
#include "platform/machine/machine.h"
#include "platform/net/announcement.h"
#include "platform/net/policy.h"
#include "platform/vcl/forms.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

// --help prints this followed by the script language's action list.
constexpr char kUsage[] =
    "usage: pellport [--state DIR] [--os nt4|2000|98] [--no-toolkit] [--converter IP]...\n"
    "                [--serial COMn=DEVICE]... [--dsemu IP] [--script FILE] [PARAMETER...]\n"
    "  --no-toolkit       the machine without the port toolkit (its driver and PortMan), which\n"
    "                     is otherwise installed as its setup leaves it\n"
    "  --converter IP     a loopback address that also receives the program's broadcasts (the\n"
    "                     emulated converters running on this computer receive them anyway)\n"
    "  --serial COMn=DEV  a serial port of the machine on a host device (a pseudo-terminal)\n"
    "  --dsemu IP         an emulated converter at IP (a loopback address) for this run, its\n"
    "                     serial side cabled to the machine's COM1 (the dsemu program beside\n"
    "                     pellport)\n"
    "  --script FILE      the person's actions (standard input without it)\n"
    "  PARAMETER          the program's own parameters (SELECTMODE)\n"
    "  --version          the program's version\n";

// The machine's serial port that an emulated converter of --dsemu is cabled to: the loopback
// test's serial port unless the person chooses another.
constexpr char kEmulatedConverterCom[] = "COM1";

// xp maps to the 2000 kind and me to the 98/Me kind; 95 is accepted as well, though the usage does
// not list it.
std::optional<vsp::PlatformKind> KindOf(const std::string& name) {
    if (name == "nt4")
        return vsp::PlatformKind::WindowsNT4;
    if (name == "2000" || name == "xp")
        return vsp::PlatformKind::Windows2000;
    if (name == "95")
        return vsp::PlatformKind::Windows95;
    if (name == "98" || name == "me")
        return vsp::PlatformKind::Windows98Me;
    return std::nullopt;
}

// Status 2 marks a usage error, apart from 1 for a run that failed.
int Usage(const std::string& problem) {
    std::cerr << "pellport: " << problem << " (pellport --help tells the usage)\n";
    return 2;
}

// The program's own file, as the system knows it: the folder it was started from by a path
// or found in through PATH alike (its component Sct lives beside it).
std::string ProgramFile(const char* startedAs) {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return program.string();
    // Only when /proc/self/exe cannot be read is the name it was started as made absolute against
    // the current folder.
    return std::filesystem::absolute(startedAs, error).string();
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    vsp::MachineOptions options;
    std::filesystem::path script;
    std::vector<std::string> parameters;
    std::string emulatedConverter;
    bool toolkit = true;
    // Options taking a value are only recognized when one follows; a final "--state" with nothing
    // after it falls through to unknown option.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << pellport::ScriptActions();
            return 0;
        } else if (arg == "--version") {
            std::cout << "pellport " << vsp::kVersion << " (Pellax Scoutel v2.05)\n";
            return 0;
        } else if (arg == "--state" && hasValue) {
            options.stateFolder = args[++i];
        } else if (arg == "--os" && hasValue) {
            std::optional<vsp::PlatformKind> kind = KindOf(args[++i]);
            if (!kind)
                return Usage("unknown system " + args[i]);
            options.platform = *kind;
        } else if (arg == "--no-toolkit") {
            toolkit = false;
        } else if (arg == "--converter" && hasValue) {
            std::uint32_t address = 0;
            if (!vsp::net::ParseAddress(args[++i], &address) || (address >> 24) != 127)
                return Usage("a converter needs a loopback address: " + args[i]);
            options.network.AddBroadcastTarget(address);
        } else if (arg == "--serial" && hasValue) {
            const std::string& value = args[++i];
            size_t equals = value.find('=');
            // A COM prefix, an equals sign and a non-empty device are required; a later --serial
            // for the same port replaces the earlier one.
            if (equals == std::string::npos || value.rfind("COM", 0) != 0 ||
                equals + 1 == value.size())
                return Usage("not a serial port: " + value);
            options.hostSerialPorts[value.substr(0, equals)] = value.substr(equals + 1);
        } else if (arg == "--dsemu" && hasValue) {
            std::uint32_t address = 0;
            // A second --dsemu is refused before its value is even checked.
            if (!emulatedConverter.empty())
                return Usage("one emulated converter at most");
            emulatedConverter = args[++i];
            if (!vsp::net::ParseAddress(emulatedConverter, &address) || (address >> 24) != 127)
                return Usage("an emulated converter needs a loopback address: " +
                             emulatedConverter);
            options.network.AddBroadcastTarget(address);
        } else if (arg == "--script" && hasValue) {
            script = args[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return Usage("unknown option " + arg);
        } else {
            parameters.push_back(arg);
        }
    }
    EmulatedConverter converter;
    if (!emulatedConverter.empty()) {
        // COM1 is kept for the emulator's pseudo-terminal, so a --serial naming it is refused.
        if (options.hostSerialPorts.count(kEmulatedConverterCom) != 0)
            return Usage(std::string(kEmulatedConverterCom) +
                         " is the emulated converter's serial side: --serial cannot name it");
        // The dsemu program beside pellport.
        std::string folder = std::filesystem::path(ProgramFile(argv[0])).parent_path().string();
        // Started before the machine boots, so its pseudo-terminal path is in the options when the
        // machine is made; any later return stops it through the converter's destructor.
        if (std::string error = converter.Start(folder, emulatedConverter); !error.empty()) {
            std::cerr << "pellport: the emulated converter at " << emulatedConverter
                      << " did not start: " << error << "\n";
            return 1;
        }
        options.hostSerialPorts[kEmulatedConverterCom] = converter.SerialDevicePath();
    }
    // Filled in only after parsing, so a --state given anywhere wins.
    if (options.stateFolder.empty())
        options.stateFolder = vsp::DefaultStateFolder();
    // The emulated converters running on this computer receive the program's broadcasts
    // without being named.
    options.network.SetAnnouncementFolder(vsp::net::AnnouncementFolder());
    // Its own loopback address: two computers running at once never take each other's ports.
    options.ownLoopbackAddress = true;

    std::ifstream scriptFile;
    if (!script.empty()) {
        scriptFile.open(script);
        // An unreadable script ends the run before the machine boots.
        if (!scriptFile) {
            std::cerr << "pellport: cannot read " << script << "\n";
            return 1;
        }
    }
    std::istream& actions = script.empty() ? std::cin : scriptFile;

    std::unique_ptr<vsp::Machine> machine;
    try {
        // A boot failure ends the run with one line; no shutdown is needed as no machine exists.
        machine = std::make_unique<vsp::Machine>(options);
    } catch (const vsp::BootError& e) {
        std::cerr << "pellport: the machine did not boot: " << e.what() << "\n";
        return 1;
    }
    if (toolkit) {
        if (std::string problem = InstallPortToolkit(); !problem.empty()) {
            std::cerr << "pellport: " << problem << "\n";
            // Shut down before returning so the machine still ends properly and keeps its state;
            // its report is not examined here.
            machine->Shutdown();
            return 1;
        }
    }
    int status = 0;
    try {
        vsp::ui::ScriptedUser user;
        pellport::ScriptRunner runner(actions, std::cout, std::cerr, user);
        // The application gets the program's file and the leftover parameters; at each idle moment
        // the runner receives the window and plays the person's next action.
        vsp::vcl::TApplication application(ProgramFile(argv[0]), parameters);
        application.SetOnIdle([&runner](HWND window) { return runner.OnIdle(window); });
        status = RunConfigurator();
        // Finish runs after the configurator returns; any script error turns a status of 0 into 1.
        runner.Finish();
        if (!runner.Errors().empty())
            status = 1;
    } catch (const std::exception& e) {
        // The program ends, but its machine still shuts down and keeps its state.
        std::cerr << "pellport: " << e.what() << "\n";
        status = 1;
    }
    // Reached on both paths, exception included; leftovers override the status with 1.
    vsp::ShutdownReport report = machine->Shutdown();
    if (!report.Clean()) {
        std::cerr << "pellport: the machine shut down with leftovers:\n" << report.Describe();
        return 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Whatever goes wrong ends the program with one line and a failure, never an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "pellport: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "pellport: the program failed with an unknown error\n";
    }
    return 1;
}
