// `vspbox panel [--script FILE] [--broadcast-to IP]...`: the control panel, headless, for a
// person at a terminal. The machine is set up as the product's setup leaves it (product_setup.h);
// the broadcast targets are the loopback addresses of the device servers the applets'
// broadcasts reach. The person's lines come from standard input, or from the file, in the
// language of panel_language.h, and the session (panel_session.h) takes them.
//
// `vspbox wizard [--script FILE] [--broadcast-to IP]...`: the same with the connection wizard
// opened at once. The session ends when the wizard closes.

#include "platform/net/policy.h"
#include "tools/setup/setup.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/panel_language.h"
#include "tools/vspbox/panel_session.h"
#include "tools/vspbox/product_setup.h"

#include <fstream>
#include <iostream>
#include <unistd.h>

namespace vspbox {

namespace {

constexpr char kUsage[] = "usage: vspbox panel [--script FILE] [--broadcast-to IP]...\n";
constexpr char kWizardUsage[] = "usage: vspbox wizard [--script FILE] [--broadcast-to IP]...\n";
constexpr char kWizardApplet[] = "Connection Wizard";
// Broadcast targets of one session: a few device servers.
constexpr size_t kMaximumBroadcastTargets = 64;

// The session of `panel` (openFirst empty) or of `wizard`: its options, the machine as the
// product's setup leaves it, and the person's lines.
int RunSession(Context& context, const std::vector<std::string>& args, const char* usage,
               const vsp::ui::ScriptLanguage& language, const std::string& openFirst) {
    std::ifstream file;
    std::vector<std::uint32_t> targets;
    for (size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            std::cerr << usage;
            return 2;
        }
        if (args[i] == "--script" && !file.is_open()) {
            file.open(args[i + 1]);
            if (!file) {
                std::cerr << "vspbox: " << args[i + 1] << " cannot be read\n";
                return 2;
            }
        } else if (args[i] == "--broadcast-to" && targets.size() < kMaximumBroadcastTargets) {
            std::uint32_t address = 0;
            if (!vsp::net::ParseAddress(args[i + 1], &address)) {
                std::cerr << "vspbox: " << args[i + 1] << " is not an IP address\n";
                return 2;
            }
            targets.push_back(address);
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    BootedMachine machine(context);
    std::string error = SetUpProduct();
    if (error.empty() && !vsp::setup::InstallTools(&error))
        error = "the tools could not be installed: " + error;
    if (!error.empty()) {
        std::cerr << "vspbox: " << error << "\n";
        return 1;
    }
    for (std::uint32_t target : targets)
        machine->Network().AddBroadcastTarget(target);
    if (!file.is_open() && isatty(STDIN_FILENO))
        std::cerr << "vspbox: type one action per line (help lists them); end with Ctrl-D\n";
    Typing typing = !file.is_open() && isatty(STDIN_FILENO) ? Typing::Terminal : Typing::Script;
    int status = PanelSession(file.is_open() ? static_cast<std::istream&>(file) : std::cin,
                              language, openFirst, typing)
                     .Run();
    return machine.Shutdown() ? status : 1;
}

int RunPanel(Context& context, const std::vector<std::string>& args) {
    return RunSession(context, args, kUsage, PanelLanguage(), {});
}

int RunWizard(Context& context, const std::vector<std::string>& args) {
    return RunSession(context, args, kWizardUsage, WizardLanguage(), kWizardApplet);
}

} // namespace

void AddPanelCommands(std::vector<Command>& table) {
    table.push_back(
        {"panel", "panel [--script FILE] [--broadcast-to IP]...",
         "runs the control panel headless: lists and opens the applets, prints each dialog's "
         "window tree and takes a person's actions from standard input (or the file)",
         RunPanel, PanelLanguage().Help()});
    table.push_back(
        {"wizard", "wizard [--script FILE] [--broadcast-to IP]...",
         "runs the connection wizard headless: prints its window tree after each step and takes "
         "a person's actions from standard input (or the file)",
         RunWizard, WizardLanguage().Help()});
}

} // namespace vspbox
