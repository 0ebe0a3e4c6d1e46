// `vspbox ds ...`: a person at the device-server manager runs its jobs against device servers.
// The small jobs live here: `status IP` prints the parsed status, `get IP NAME...` reads
// settings and `set IP NAME=VALUE...` writes them (then the device server restarts with them);
// the manager's own commands are in ds_manager.cpp.
//
// The exchanges run as in the applet, under their dialogs; the person is this console
// (ds_console.h): the password page asks on standard input (unless --password gave the
// password and the device server takes it), and any other question is answered Cancel, or
// OK/Yes with --yes; a run that ends early ends with one line that says in the console's own
// words what went wrong. An address the machine's network policy refuses is refused at once,
// before anything is sent.

#include "tools/vspbox/ds.h"

#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_tuning.h"
#include "platform/machine/machine.h"
#include "platform/win32/winsock.h"
#include "tools/dsemu/mac.h"
#include "tools/setup/setup.h"
#include "tools/vspbox/ds_console.h"
#include "tools/vspbox/help.h"
#include "tools/vspbox/printable.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace vspbox {

namespace {

// Runs the console's device-server jobs. RunDs reads the arguments with ParseRequest into a
// DsRequest, hands the manager's verbs to their own runners, and keeps status, get and set for
// itself. For those three it checks the dotted address and the network policy first, then opens a
// DsSession, which may start an emulator, boots the machine, installs the tools and starts
// sockets. Only then does RunJob run one exchange. Finish runs after the job so that a failed
// shutdown still turns the exit code into 1. Usage errors exit with 2 and failures at run time
// with 1.
bool ParseNumberArgument(const std::string& text, int minimum, int maximum, int* value) {
    char* end = nullptr;
    long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < minimum || number > maximum)
        return false;
    *value = static_cast<int>(number);
    return true;
}

bool ParseAddressArgument(const std::string& text, std::uint32_t* address) {
    return vsp::net::ParseAddress(text, address);
}

// The words each verb takes after it: how many at least and at most (-1: any number), and
// whether those after the first are NAME=VALUE.
struct VerbWords {
    // The verb as typed on the command line.
    const char* verb;
    // The fewest words after the verb; for most verbs the first of them is the address.
    std::size_t least;
    // The most words after the verb, or -1 for no limit.
    long most;
    // When true, every word after the first must contain '=' with a name before it.
    bool assignments;
};
// For example, "get" needs the address and at least one name, and "discover" takes no word at all.
constexpr VerbWords kVerbWords[] = {
    {"status", 1, 1, false},
    {"init", 1, 1, false},
    {"reboot", 1, 1, false},
    {"get", 2, -1, false},
    {"set", 2, -1, true},
    {"settings", 1, -1, true},
    {"pins", 1, -1, true},
    {"discover", 0, 0, false},
    {"ip", 2, 2, false},
    {"upgrade", 2, 2, false},
    {"upgrade-serial", 2, 2, false},
};

// Reads the options into the request, the other words into its verb and words; false with
// `error`, a line that says what is wrong.
bool ParseRequest(const std::vector<std::string>& args, DsRequest* request, Context* context,
                  std::string* error) {
    // The words that are not options, in the order given. Options may appear anywhere among them.
    std::vector<std::string> words;
    // Returns false so that each branch can end with `return refuse(...)`.
    auto refuse = [error](const std::string& option, const std::string& takes,
                          const std::string& value) {
        *error = option + " takes " + takes + ", not \"" + Printable(value) + "\"";
        return false;
    };
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        // The options that take the next argument as their value.
        static const char* const kWithValue[] = {
            "--access",         "--port",          "--password",
            "--dsemu-password", "--dsemu-ip",      "--dsemu-firmware",
            "--broadcast-to",   "--serial-device", "--network"};
        bool takesValue =
            std::find_if(std::begin(kWithValue), std::end(kWithValue),
                         [&](const char* name) { return arg == name; }) != std::end(kWithValue);
        // Checked before any `args[++index]` below, so none of those reads goes past the end.
        if (takesValue && index + 1 >= args.size()) {
            *error = arg + " needs a value (vspbox ds --help tells more)";
            return false;
        }
        // Only a place for the parser to write into. For --dsemu-ip the parsed number is thrown
        // away and the text is kept.
        std::uint32_t address = 0;
        if (arg == "--access") {
            const std::string& access = args[++index];
            if (access == "udp")
                request->access = kAccessUdp;
            else if (access == "inband")
                request->access = kAccessInband;
            else if (access == "telnet")
                request->access = kAccessTelnet;
            else
                return refuse(arg, "udp, inband or telnet", access);
        } else if (arg == "--port") {
            if (!ParseNumberArgument(args[++index], 1, 65535, &request->port))
                return refuse(arg, "a port from 1 to 65535", args[index]);
        } else if (arg == "--password") {
            request->password = args[++index];
        } else if (arg == "--no-reboot") {
            request->reboot = false;
        } else if (arg == "--yes") {
            request->yes = true;
        } else if (arg == "--book") {
            request->book = true;
        } else if (arg == "--dsemu") {
            request->dsemu = true;
        } else if (arg == "--dsemu-password") {
            request->dsemuPassword = args[++index];
        } else if (arg == "--dsemu-ip") {
            request->dsemuIp = args[++index];
            if (!ParseAddressArgument(request->dsemuIp, &address))
                return refuse(arg, "a dotted IP address", request->dsemuIp);
        } else if (arg == "--dsemu-firmware") {
            request->dsemuFirmware = args[++index];
        } else if (arg == "--broadcast-to") {
            if (!ParseAddressArgument(args[++index], &address))
                return refuse(arg, "a dotted IP address", args[index]);
            request->broadcastTargets.push_back(address);
        } else if (arg == "--serial-device") {
            request->serialDevice = args[++index];
        } else if (arg == "--network") {
            const std::string& mode = args[++index];
            if (mode == "loopback")
                context->networkMode = vsp::net::Mode::Loopback;
            else if (mode == "host")
                context->networkMode = vsp::net::Mode::Host;
            else
                return refuse(arg, "loopback or host", mode);
        } else if (arg.rfind("--", 0) == 0) {
            *error = "unknown option " + Printable(arg) + " (vspbox ds --help lists them)";
            return false;
        } else {
            words.push_back(arg);
        }
    }
    // With no words at all, verb stays null and VerbProblem is given an empty verb.
    const VerbWords* verb = nullptr;
    for (const VerbWords& candidate : kVerbWords)
        if (!words.empty() && words[0] == candidate.verb)
            verb = &candidate;
    if (verb == nullptr) {
        *error = VerbProblem("ds", words.empty() ? "" : words[0]);
        return false;
    }
    // Safe because a matched verb means words is not empty.
    request->verb = words[0];
    request->words.assign(words.begin() + 1, words.end());
    std::size_t count = request->words.size();
    std::string usage = " (" + VerbUsage("ds", verb->verb) + ")";
    if (count < verb->least) {
        *error = "ds " + request->verb + " is missing " +
                 (count == 0 ? "its arguments" : "an argument") + usage;
        return false;
    }
    if (verb->most >= 0 && count > static_cast<std::size_t>(verb->most)) {
        *error = "ds " + request->verb + " takes no further argument \"" +
                 Printable(request->words[static_cast<std::size_t>(verb->most)]) + "\"" + usage;
        return false;
    }
    // Starts at 1 for verbs that take assignments, which skips the address. Otherwise it starts at
    // count, so the loop does nothing. "=5" is refused; "name=" passes with an empty value. An
    // empty word fails the find test first, so front() is never called on it.
    for (std::size_t index = verb->assignments ? 1 : count; index < count; ++index) {
        const std::string& item = request->words[index];
        if (item.find('=') == std::string::npos || item.front() == '=') {
            *error = "ds " + request->verb + " takes NAME=VALUE, not \"" + Printable(item) + "\"" +
                     usage;
            return false;
        }
    }
    return true;
}

// Is run only through a CDSNetworkExchange, which the cast below relies on. The raw reply is kept
// so that a malformed one can be reported.
class CStatusJob : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override {
        m_parsed =
            static_cast<CDSNetworkExchange*>(exchange)->QueryStatus(&m_status, 0, TRUE, &m_reply);
    }
    const DSStatus& Status() const { return m_status; }
    // FALSE when the reply was no status record: nothing of it is shown as one.
    BOOL Parsed() const { return m_parsed; }
    const CString& Reply() const { return m_reply; }

private:
    DSStatus m_status;
    BOOL m_parsed = FALSE;
    CString m_reply;
};

// Settings as texts, loaded with "G" or stored with "S".
class CTextsJob : public CConfig {
public:
    // Each pair is a setting name and its value text; the value is empty for a load.
    explicit CTextsJob(std::vector<std::pair<std::string, CString>> values)
        : m_values(std::move(values)) {}
    // Each name is bound to its value through the exchange, whichever way it runs; RunJob prints
    // Values() once the exchange is over.
    void Exchange(CConfigExchange* exchange) override {
        for (auto& [name, value] : m_values)
            CFX_String(exchange, name.c_str(), &value);
    }
    const std::vector<std::pair<std::string, CString>>& Values() const { return m_values; }

private:
    std::vector<std::pair<std::string, CString>> m_values;
};

// Marks the entry as answered at its IP, so that BuildStatusText composes the status text from the
// record. The first line of that text is printed after "status: " and each later line is indented
// beneath it.
void PrintStatus(const DSStatus& status) {
    DSListEntry entry;
    entry.respstatus = kRespAnsweredAtIp;
    entry.status = status;
    entry.BuildStatusText();
    std::cout << "MAC: " << Printable(static_cast<LPCSTR>(entry.GetMacText())) << "\n"
              << "data port: " << status.dataport << "\n"
              << "flags: " << Printable(std::string(status.flags, kFlagCount)) << "\n"
              << "owner: " << Printable(static_cast<LPCSTR>(status.ownername)) << "\n"
              << "device: " << Printable(static_cast<LPCSTR>(status.devicename)) << "\n";
    std::string text = PlainText(entry.statusText.Str());
    std::string prefix = "status: ";
    // For example, "A\nB" prints "status: A" and then "        B". A text ending in a newline
    // gives one last blank indented line, because start then equals text.size(). An empty text
    // prints a bare "status: ".
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        // When end is npos, substr takes the rest of the text.
        std::cout << prefix << Printable(text.substr(start, end - start)) << "\n";
        prefix = "        ";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Runs status, get or set against one device server. Only set stores, and it logs in and asks for
// a reboot unless --no-reboot was given; status and get use no flags.
int RunJob(const DsRequest& request, DWORD ip) {
    DSListEntry entry = EntryFor(request, ip);
    bool storing = request.verb == "set";
    DWORD flags = storing ? kDSLogin | (request.reboot ? kDSReboot : 0) : 0;
    // The console is told whether --password was given and what the target is, so it can decide
    // how to answer the exchange's questions.
    ConsoleUser user(
        ConsoleAnswers{.passwordGiven = request.password.has_value(), .target = TargetOf(entry)});
    CDSNetworkExchange exchange(storing, &entry, flags);
    if (!exchange.IsOpen()) {
        std::cerr << "vspbox: no socket for the exchange\n";
        return 1;
    }
    // Set before the exchange, so that the password page can be answered without asking.
    if (request.password)
        exchange.SetPassword(request.password->c_str());

    std::vector<std::pair<std::string, CString>> values;
    // Index 0 is the address. The first '=' splits a word, so "a=b=c" stores "b=c" under "a". A
    // bare name, as get takes, gets an empty value.
    for (std::size_t index = 1; index < request.words.size(); ++index) {
        const std::string& item = request.words[index];
        std::size_t equals = item.find('=');
        values.emplace_back(item.substr(0, equals), equals == std::string::npos
                                                        ? CString()
                                                        : CString(item.c_str() + equals + 1));
    }
    CStatusJob statusJob;
    CTextsJob textsJob(values);
    bool status = request.verb == "status";
    // Both jobs are built, but only the one for this verb runs.
    CConfig* job = status ? static_cast<CConfig*>(&statusJob) : &textsJob;
    // The last question the console was asked explains most failures; with no question, the run
    // was cancelled.
    if (!exchange.Exchange(job)) {
        std::string reason =
            user.LastQuestion().empty() ? "the exchange was cancelled" : user.LastQuestion();
        std::cerr << "vspbox: " << reason << "\n";
        return 1;
    }
    if (status && !statusJob.Parsed()) {
        std::cerr << "vspbox: the device server's status reply is malformed: \""
                  << Printable(statusJob.Reply().Str()) << "\"\n";
        return 1;
    }
    if (status) {
        PrintStatus(statusJob.Status());
    } else {
        for (const auto& [name, value] : textsJob.Values())
            std::cout << Printable(name) << "=" << Printable(static_cast<LPCSTR>(value)) << "\n";
    }
    return 0;
}

int RunDs(Context& context, const std::vector<std::string>& args) {
    DsRequest request;
    std::string error;
    if (!ParseRequest(args, &request, &context, &error)) {
        std::cerr << "vspbox: " << error << "\n";
        return 2;
    }
    const std::string& verb = request.verb;
    if (verb == "discover")
        return RunDiscover(context, request);
    if (verb == "settings")
        return RunSettings(context, request);
    if (verb == "ip")
        return RunChangeIp(context, request);
    if (verb == "init")
        return RunInitialize(context, request);
    if (verb == "reboot")
        return RunReboot(context, request);
    if (verb == "upgrade")
        return RunUpgrade(context, request);
    if (verb == "upgrade-serial")
        return RunSerialUpgrade(context, request);
    if (verb == "pins")
        return RunPins(context, request);

    // words[0] exists here because status, get and set each need at least one word.
    std::uint32_t ip = 0;
    if (!vsp::net::ParseAddress(request.words[0], &ip))
        return RefuseWord(request, request.words[0], "a dotted IP address");
    // Checked before the session, so a refused address never boots a machine.
    if (!Reachable(context, request, ip))
        return 1;
    DsSession session(context, request, request.words[0]);
    if (!session.Ready())
        return 1;
    // Finish is called here so that its result can decide the exit code. The destructor's later
    // call does nothing and returns true.
    int result = RunJob(request, ip);
    if (!session.Finish())
        return 1;
    return result;
}

} // namespace

// An explicit port wins. Otherwise the access picks the port: telnet 23, inband 1001, UDP 65535.
// DsSession may already have put an emulator's port into request.port by then.
DSListEntry EntryFor(const DsRequest& request, DWORD ip) {
    DSListEntry entry;
    entry.ip = ip;
    entry.access = request.access;
    entry.port = request.port > 0                  ? request.port
                 : request.access == kAccessTelnet ? 23
                 : request.access == kAccessInband ? 1001
                                                   : 65535;
    return entry;
}

// Returns 2, the usage exit code, so that callers can return it directly.
int RefuseWord(const DsRequest& request, const std::string& word, const std::string& takes) {
    std::cerr << "vspbox: ds " << request.verb << " takes " << takes << ", not \""
              << Printable(word) << "\" (" << VerbUsage("ds", request.verb) << ")\n";
    return 2;
}

bool Reachable(const Context& context, const DsRequest& request, DWORD ip) {
    // Said at once rather than after the exchange's time-outs: nothing would ever arrive.
    vsp::net::Policy policy(context.networkMode);
    DSListEntry entry = EntryFor(request, ip);
    vsp::net::Endpoint destination{ip, static_cast<std::uint16_t>(entry.port)};
    // UDP is checked as a datagram route; inband and telnet access are checked as a connection.
    bool refused = request.access == kAccessUdp ? !policy.RouteDatagram(destination).Allowed()
                                                : !policy.CheckConnect(destination).empty();
    if (refused)
        std::cerr << "vspbox: the network policy refuses " << request.words[0]
                  << ": only loopback addresses (127.0.0.0/8) may be reached; to reach the "
                     "host's network, run vspbox --network host ds ...\n";
    return !refused;
}

// m_ready is set only on the last line, so every early return leaves the session not ready. A text
// that is not a dotted address starts no emulator and adds no broadcast target.
DsSession::DsSession(Context& context, DsRequest& request, const std::string& dsemuIp) {
    std::uint32_t address = 0;
    bool haveAddress = vsp::net::ParseAddress(dsemuIp, &address);
    if (request.dsemu && haveAddress) {
        if (!StartEmulator(request, dsemuIp))
            return;
        // A port of 0 or less means none was given. UDP access keeps its default, while inband and
        // telnet take the emulator's own ports.
        if (request.port <= 0 && request.access == kAccessInband)
            request.port = m_emulator->Snapshot().dataPort;
        if (request.port <= 0 && request.access == kAccessTelnet)
            request.port = m_emulator->Snapshot().telnetPort.value_or(23);
    }
    // The address becomes a broadcast target whether or not it is emulated.
    if (haveAddress)
        request.broadcastTargets.push_back(address);
    if (request.verb == "upgrade-serial") {
        // The COM port of the command, on the emulator's serial side or the device given.
        std::string device =
            m_emulator != nullptr ? m_emulator->SerialDevicePath() : request.serialDevice;
        // An empty device leaves the serial-port mapping as it was.
        if (!device.empty())
            context.hostSerialPorts[request.words[0]] = device;
    }
    // Booted only after hostSerialPorts is filled, so that the mapping is in place when the
    // machine starts.
    m_machine = std::make_unique<BootedMachine>(context);
    std::string error;
    if (!vsp::setup::InstallTools(&error)) {
        std::cerr << "vspbox: the tools could not be installed: " << error << "\n";
        return;
    }
    // The person's own tuning, as the manager keeps it.
    ScoutelSettings().Load();
    // Added after the boot, to the network of the machine just booted.
    for (std::uint32_t target : request.broadcastTargets)
        (*m_machine)->Network().AddBroadcastTarget(target);
    WSADATA data{};
    // m_sockets records the start so that WSACleanup is called once, from Finish.
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        std::cerr << "vspbox: the sockets layer did not start\n";
        return;
    }
    m_sockets = true;
    m_ready = true;
}

// On failure m_emulator is reset to null, so later code sees no emulator.
bool DsSession::StartEmulator(const DsRequest& request, const std::string& ip) {
    dsemu::Config config;
    config.ip = ip;
    config.password = request.dsemuPassword;
    config.telnetPort = 0;
    config.keepFrames = false; // nothing reads the frames back
    config.inband = request.access == kAccessInband;
    config.serial = request.verb == "upgrade-serial";
    // The device server whose address `ds ip` changes is the one with the MAC given.
    if (request.verb == "ip")
        config.mac = request.words[0];
    else
        config.mac = dsemu::MacFromAddress(ip);
    if (!request.dsemuFirmware.empty())
        config.firmware = request.dsemuFirmware;
    // Inband access puts the emulator on TCP.
    if (config.inband)
        config.transport = dsemu::Transport::Tcp;
    m_emulator = std::make_unique<dsemu::Emulator>(config);
    std::string error;
    if (!m_emulator->Start(&error)) {
        std::cerr << "vspbox: the emulated device server did not start: " << error << "\n";
        m_emulator.reset();
        return false;
    }
    return true;
}

DsSession::~DsSession() {
    Finish();
}

// Can be called more than once: a second call finds no sockets and no machine and returns true.
// The emulator is released last, so it outlives the machine that was talking to it.
bool DsSession::Finish() {
    if (m_sockets) {
        WSACleanup();
        m_sockets = false;
    }
    // With no machine, there is nothing to shut down and the result counts as clean.
    bool clean = m_machine == nullptr || m_machine->Shutdown();
    m_machine.reset();
    m_emulator.reset();
    return clean;
}

// Registers `ds` with its usage line and description, and RunDs as the runner for the command.
void AddDsCommands(std::vector<Command>& table) {
    table.push_back({"ds",
                     "ds status|get|set|discover|settings|ip|init|reboot|upgrade|upgrade-serial|"
                     "pins ... [options]",
                     "the device-server manager on the console: discovers device servers, prints "
                     "their status, reads and writes their settings, changes their IP address, "
                     "initialises, reboots and upgrades them, and drives their pins",
                     RunDs});
}

} // namespace vspbox
