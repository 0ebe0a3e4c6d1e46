// vspbox: boots the emulated Windows computer in its state folder and runs the system in it.
// Its commands stand in for the outside world: an application, a person at the control panel,
// a setup program.

#include "platform/base/version.h"
#include "platform/machine/machine.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/help.h"
#include "tools/vspbox/printable.h"
#include "tools/vspbox/serial_ports.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The systems a machine can boot as.
const std::map<std::string, vsp::PlatformKind>& Systems() {
    // Built once, on first use; "xp" boots as Windows2000 and "98" and "me" both boot as
    // Windows98Me, so two names can give the same kind.
    static const std::map<std::string, vsp::PlatformKind> systems = {
        {"nt4", vsp::PlatformKind::WindowsNT4},     {"2000", vsp::PlatformKind::Windows2000},
        {"xp", vsp::PlatformKind::Windows2000},     {"95", vsp::PlatformKind::Windows95},
        {"98", vsp::PlatformKind::Windows98Me},     {"me", vsp::PlatformKind::Windows98Me},
        {"nt351", vsp::PlatformKind::WindowsNT351},
    };
    return systems;
}

// The general usage, followed by an entry for each command in the order Commands() lists them;
// written to standard output when asked for, and to standard error when no command was given.
void PrintUsage(std::ostream& out) {
    out << "usage: vspbox [--state DIR] [--os SYSTEM] [--network loopback|host] <command> "
           "[arguments]\n"
           "       vspbox help [COMMAND [VERB]], vspbox COMMAND [VERB] --help, vspbox --version\n\n"
           "options:\n"
           "  --state DIR       the machine's state folder (default: $VSPBOX_STATE, else\n"
           "                    $XDG_STATE_HOME/vspbox, else ~/.local/state/vspbox)\n"
           "  --os SYSTEM       what the machine boots as: nt4, 2000, xp, 95, 98, me, nt351\n"
           "                    (default: what the state folder was made as, else 2000)\n"
           "  --network MODE    loopback (default): sockets reach only 127.0.0.0/8;\n"
           "                    host: the host's network, real addresses and broadcast\n\n"
           "commands:\n";
    // Each command takes two lines: its usage, then its summary indented beneath it.
    for (const vspbox::Command& command : vspbox::Commands())
        out << "  " << command.usage << "\n      " << command.summary << "\n";
}

bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// Status 2 means the command line could not be run, as opposed to 1, which means a command ran and
// failed.
int Refuse(const std::string& message) {
    std::cerr << "vspbox: " << message << "\n";
    return 2;
}

// `vspbox help [COMMAND [VERB]]`.
int Help(const std::vector<std::string>& words) {
    // A bare `vspbox help` prints the general usage.
    if (words.empty()) {
        PrintUsage(std::cout);
        return 0;
    }
    // `vspbox help help` and `vspbox help --help` print the help of help.
    if (IsHelp(words[0]) || words[0] == "help") {
        vspbox::PrintHelpOfHelp(std::cout);
        return 0;
    }
    const vspbox::Command* command = vspbox::FindCommand(words[0]);
    if (command == nullptr)
        return Refuse("there is no command " + vspbox::Printable(words[0]) +
                      " (vspbox help lists them)");
    // With no second word the verb is empty, and PrintHelp prints the command's own help, which
    // lists its verbs.
    std::string verb = words.size() > 1 ? words[1] : std::string();
    // More than two words are refused with the same message as an unknown verb.
    if (words.size() > 2 || !vspbox::PrintHelp(std::cout, *command, verb))
        return Refuse("vspbox " + command->name + " has no verb " + vspbox::Printable(verb) +
                      " (vspbox help " + command->name + " lists them)");
    return 0;
}

// The help of a command line that asks for it: of the command, or of the verb it names; the
// monitor's help is that of the command it runs.
void CommandHelp(const vspbox::Command* command, std::vector<std::string> rest) {
    // `vspbox monitor port add --help` becomes port with the rest "add --help". The loop repeats,
    // so `monitor monitor port` also ends at port.
    while (command->name == "monitor" && !rest.empty() && vspbox::FindCommand(rest[0]) != nullptr &&
           !IsHelp(rest[0])) {
        command = vspbox::FindCommand(rest[0]);
        rest.erase(rest.begin());
    }
    std::string verb = !rest.empty() && vspbox::IsVerb(*command, rest[0]) ? rest[0] : "";
    vspbox::PrintHelp(std::cout, *command, verb);
}

int Run(int argc, char** argv) {
    // The program's own name is dropped.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path state;
    // Unset unless --os names a kind: the state folder's own kind decides then.
    std::optional<vsp::PlatformKind> platform;
    vsp::net::Mode network = vsp::net::Mode::Loopback;
    size_t next = 0;
    // Options are read only before the command: the first word not starting with "-" is the
    // command, and any later "-x" belongs to that command.
    while (next < args.size() && args[next].starts_with("-")) {
        std::string option = args[next];
        std::optional<std::string> value;
        // "--os=xp" splits into "--os" and "xp". Only "--" options split this way, so "-h=1" stays
        // whole and is refused as unknown.
        if (size_t equals = option.find('=');
            option.starts_with("--") && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        bool takesValue = option == "--state" || option == "--os" || option == "--network";
        // In the two-word form the next word is always the value, even when it starts with "-":
        // `--state --os` makes "--os" the folder.
        if (takesValue && !value) {
            if (next + 1 >= args.size())
                return Refuse(option + " needs a value: vspbox " + option +
                              (option == "--state" ? " DIR"
                               : option == "--os"  ? " SYSTEM"
                                                   : " loopback|host") +
                              " COMMAND ...");
            value = args[++next];
        }
        // next now points past the option and any separate value, so args[next - 1] is the word
        // exactly as it was given, "=value" included.
        ++next;
        // --help and --version act at once, and any options after them go unchecked.
        if (IsHelp(option)) {
            PrintUsage(std::cout);
            return 0;
        }
        if (option == "--version") {
            std::cout << "vspbox " << vsp::kVersion << "\n";
            return 0;
        }
        if (option == "--state") {
            // "--state=" and "--state ''" both reach here.
            if (value->empty())
                return Refuse("--state needs a folder name, not an empty one");
            state = *value;
        } else if (option == "--os") {
            auto system = Systems().find(*value);
            if (system == Systems().end())
                return Refuse("--os takes nt4, 2000, xp, 95, 98, me or nt351, not \"" +
                              vspbox::Printable(*value) + "\"");
            platform = system->second;
        } else if (option == "--network") {
            if (*value == "loopback")
                network = vsp::net::Mode::Loopback;
            else if (*value == "host")
                network = vsp::net::Mode::Host;
            else
                return Refuse("--network takes loopback or host, not \"" +
                              vspbox::Printable(*value) + "\"");
        } else {
            return Refuse("unknown option " + vspbox::Printable(args[next - 1]) +
                          " (vspbox --help tells the usage)");
        }
    }
    // With options but no command, the usage goes to standard error and the status is 2.
    if (next >= args.size()) {
        PrintUsage(std::cerr);
        return 2;
    }
    const std::string& name = args[next];
    std::vector<std::string> rest(args.begin() + static_cast<long>(next) + 1, args.end());
    // help is dispatched before the command table is searched.
    if (name == "help")
        return Help(rest);
    const vspbox::Command* command = vspbox::FindCommand(name);
    if (command == nullptr) {
        return Refuse("unknown command " + vspbox::Printable(name) + " (vspbox help lists them)");
    }
    // A --help anywhere among the command's arguments wins over running it, so the machine is
    // never booted for help.
    for (const std::string& arg : rest) {
        if (IsHelp(arg)) {
            CommandHelp(command, rest);
            return 0;
        }
    }
    vspbox::Context context;
    // The state folder is settled only here, after every path that prints help has returned.
    context.stateFolder = state.empty() ? vsp::DefaultStateFolder() : state;
    // Without --os the machine boots as the kind its state folder was made for.
    context.platform = platform.value_or(
        vsp::RecordedPlatformKind(context.stateFolder).value_or(vsp::PlatformKind::Windows2000));
    context.networkMode = network;
    // Every command except "serial" gets the standard serial ports added first.
    if (command->name != "serial")
        vspbox::AddStandardSerialPorts(context);
    // A boot failure gets its own line and status 1; any other exception goes on to main.
    try {
        return command->run(context, rest);
    } catch (const vsp::BootError& e) {
        std::cerr << "vspbox: the machine did not boot: " << vspbox::Printable(e.what()) << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Whatever goes wrong ends the command with one line and a failure, never an abort.
    try {
        // main handles whatever escapes Run, including a BootError raised outside command->run.
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vspbox: " << vspbox::Printable(e.what()) << "\n";
    } catch (...) {
        std::cerr << "vspbox: the command failed with an unknown error\n";
    }
    return 1;
}
