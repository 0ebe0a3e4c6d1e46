// `vspbox port add|set|list|remove|lock|unlock`: virtual ports as a script handles them, through
// the port-manager automation library bound late by its ProgID. Settings are the properties of
// the library's configuration objects (Address, Port, TransportProtocol, OnTheFlyCommands,
// MaxLength, ...) and the device key's numbers that have none, given as NAME=VALUE.

#include "tools/vspbox/port.h"

#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/kernel/rtl.h"
#include "tools/vspbox/automation.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/help.h"
#include "tools/vspbox/port_finder.h"
#include "tools/vspbox/port_key_numbers.h"
#include "tools/vspbox/port_settings.h"
#include "tools/vspbox/printable.h"
#include "tools/vspbox/reach_notes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace vspbox {

namespace {

using vsp::com::ComPtr;
using vsp::com::Variant;

using Settings = std::vector<std::pair<std::string, std::string>>;

// One port of `port list` (and its header): name, transport, destination, listening port,
// friendly name and status.
// The list's columns and the width each takes at least; a longer value (a port of several
// destinations) widens its column for every row, so that the columns stay aligned.
constexpr const char* kListColumns[] = {"NAME",      "TRANSPORT",     "DESTINATION",
                                        "LISTENING", "FRIENDLY NAME", "STATUS"};
constexpr std::size_t kListWidths[] = {8, 9, 21, 9, 28, 0};

// The ports `port lock` holds in this process, by name: a command run inside the lock lists
// them as locked.
std::vector<std::string>& LockedHere() {
    static std::vector<std::string> names;
    return names;
}
// RoutingMode 2: the port only connects, and listens on no port of its own.
constexpr LONG kRoutingClientOnly = 2;
// The port driver names its devices \Device\VavADA0 to 254: a machine runs at most this many
// ports, and a port beyond them would never start at boot.
constexpr LONG kMostPorts = 255;

std::string StatusText(std::uint32_t code) {
    switch (code) {
    case 0:
        return "running";
    case 8:
        return "out of memory";
    case 0xE0000001:
        return "invalid configuration";
    case 0xE0000002:
        return "COM name in use";
    case 0xE0000003:
        return "data port in use";
    case 0xE0000004:
        return "control port in use";
    case 0xE0000005:
        return "unable to substitute the COM port";
    default:
        return "status";
    }
}

// NAME=VALUE arguments; false with `error` for any other.
bool ParseSettings(const std::vector<std::string>& args, size_t first, Settings* settings,
                   std::string* error) {
    for (size_t i = first; i < args.size(); ++i) {
        size_t equals = args[i].find('=');
        if (equals == std::string::npos || equals == 0) {
            *error = "not a NAME=VALUE setting: " + Printable(args[i]) +
                     " (vspbox port settings lists the names)";
            return false;
        }
        settings->emplace_back(args[i].substr(0, equals), args[i].substr(equals + 1));
    }
    return true;
}

// Each setting checked by its kind and range; false with `error` at the first wrong one.
bool CheckSettings(const Settings& settings, std::vector<CheckedSetting>* checked,
                   std::string* error) {
    for (const auto& [name, text] : settings) {
        CheckedSetting setting;
        if (!CheckPortSetting(name, text, &setting, error))
            return false;
        checked->push_back(std::move(setting));
    }
    return true;
}

LONG Number(IDispatch* object, const std::string& member) {
    Automation::Result result = Automation::Call(object, member);
    return result.Ok() && result.value.Get()->vt == VT_I4 ? result.value.Get()->lVal : -1;
}

// Why a machine of `ports` ports has no room for one more (or one of them did not start).
std::string TooManyPorts(LONG ports) {
    return "the port driver serves at most " + std::to_string(kMostPorts) +
           " ports, and this machine has " + std::to_string(ports) +
           " (vspbox port remove NAME makes room)";
}

// Puts the settings into the configuration object (nothing reaches the port before it is
// handed over), then checks the settings that depend on each other.
bool ApplySettings(IDispatch* config, const std::vector<CheckedSetting>& settings,
                   std::string* error) {
    for (const CheckedSetting& setting : settings) {
        if (!ApplyPortSetting(config, setting, error))
            return false;
    }
    SettingsTogether values;
    values.transportProtocol = Number(config, "TransportProtocol");
    values.onTheFlyCommands = Number(config, "OnTheFlyCommands");
    values.destinationMode = Number(config, "DestinationMode");
    ComPtr<IDispatch> destinations =
        Automation::Object(Automation::Call(config, "MultiDestinations").value);
    Variant prefix =
        destinations ? Automation::Call(destinations.Get(), "Prefix").value : Variant();
    LONG lower = 0;
    LONG upper = -1;
    if ((prefix.Get()->vt & VT_ARRAY) != 0 && prefix.Get()->parray != nullptr &&
        SUCCEEDED(SafeArrayGetLBound(prefix.Get()->parray, 1, &lower)) &&
        SUCCEEDED(SafeArrayGetUBound(prefix.Get()->parray, 1, &upper)) && upper >= lower)
        values.switchPrefixLength = static_cast<std::size_t>(upper - lower + 1);
    return CheckSettingsTogether(values, error);
}

// The settings that only the port's device key holds.
std::vector<KeyNumber> KeyNumbers(const std::vector<CheckedSetting>& settings) {
    std::vector<KeyNumber> numbers;
    for (const CheckedSetting& setting : settings)
        if (setting.inDeviceKey)
            numbers.push_back({setting.name, setting.number});
    return numbers;
}

// Stores `config` as the settings of `port` (named `portName`), with `numbers` written into its
// device key first: the library's store starts from the key, so it keeps them, and a running
// port reads them again. When the store fails, the key gets its old numbers back; when it
// succeeds, `replaced` (if given) gets them, to undo the store with. `put` gets the library's
// answer.
bool StoreConfig(IDispatch* port, IDispatch* config, const std::string& portName,
                 const std::vector<KeyNumber>& numbers, std::string* error,
                 std::vector<KeyNumber>* replaced = nullptr, Automation::Result* put = nullptr) {
    std::vector<KeyNumber> before;
    bool stored = WriteKeyNumbers(portName, numbers, &before, error);
    if (stored) {
        Automation::Result answer = Automation::Put(port, "Config", Variant(config));
        stored = answer.Ok();
        if (!stored)
            *error = answer.error;
        if (put != nullptr)
            *put = std::move(answer);
    }
    std::string ignored;
    if (!stored)
        WriteKeyNumbers(portName, before, nullptr, &ignored);
    else if (replaced != nullptr)
        *replaced = std::move(before);
    return stored;
}

std::string Text(IDispatch* object, const std::string& member) {
    return Automation::Describe(Automation::Call(object, member).value);
}

// Where the port sends: its one destination, or in multi-destination mode the destinations
// the data switch between ("127.0.0.5:1001;127.0.0.6:1001", "none" before any is given).
std::string DestinationText(IDispatch* config) {
    if (Number(config, "DestinationMode") != 1)
        return Text(config, "Address") + ":" + Text(config, "Port");
    ComPtr<IDispatch> table =
        Automation::Object(Automation::Call(config, "MultiDestinations").value);
    LONG count = table ? Number(table.Get(), "Count") : 0;
    std::string text;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDispatch> entry =
            Automation::Object(Automation::Call(table.Get(), "Items", {Variant(i)}).value);
        if (entry)
            text += (text.empty() ? "" : ";") + Text(entry.Get(), "Address") + ":" +
                    Text(entry.Get(), "Port");
    }
    return text.empty() ? "none" : text;
}

// "COM3: running (LastError 0x00000000)"; `running` tells whether the port runs.
std::string PortStatus(IDispatch* port, const std::string& name, bool* running) {
    Automation::Result status = Automation::Call(port, "LastError");
    *running = false;
    if (!status.Ok())
        return name + ": " + status.error;
    auto code = static_cast<std::uint32_t>(status.value.Get()->lVal);
    *running = code == 0;
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", code);
    return name + ": " + StatusText(code) + " (LastError " + text + ")";
}

// Prints the port's status line: 0 when it runs, else 1 with why it does not.
int ReportStatus(const std::string& status, bool running) {
    std::cout << status << "\n";
    if (!running)
        std::cerr << "vspbox: the port is not running: " << status << "\n";
    return running ? 0 : 1;
}

// The manager, or null after printing why not.
IDispatch* Manager(BootedMachine& machine) {
    std::string error;
    IDispatch* manager = machine.Automation().Manager(&error);
    if (manager == nullptr)
        std::cerr << "vspbox: " << error << "\n";
    return manager;
}

// The configuration of the port named `portName`; none when the manager or the port is not
// there.
ComPtr<IDispatch> NamedPortConfig(BootedMachine& machine, const std::string& portName) {
    std::string error;
    IDispatch* manager = machine.Automation().Manager(&error);
    return manager != nullptr ? PortConfig(FindPort(manager, portName).port.Get()) : nullptr;
}

int Finish(BootedMachine& machine, int result) {
    return machine.Shutdown() ? result : 1;
}

using PortWork = std::function<int(IDispatch* manager, const ListedPort& port)>;

// Boots the machine, finds the port `name` and runs `work` on it; the objects are let go
// before the machine shuts down. With `startOnly`, only the devices it picks are started;
// without, every one.
int WithPort(Context& context, const std::string& name,
             const vsp::PnpManager::RootDeviceFilter& startOnly, const PortWork& work) {
    BootedMachine machine(context, startOnly);
    return Finish(machine, [&] {
        IDispatch* manager = Manager(machine);
        if (manager == nullptr)
            return 1;
        ListedPort port = FindPort(manager, name);
        if (!port.port) {
            std::cerr << "vspbox: there is no port " << Printable(name) << "\n";
            return 1;
        }
        return work(manager, port);
    }());
}

// A port stored with a destination the network policy keeps it from: said, with how to allow
// it, though the port is stored and runs (its setting holds for a run on the host's network).
void NoteUnreachable(const Context& context, IDispatch* port) {
    ComPtr<IDispatch> config = PortConfig(port);
    std::string note =
        config ? UnreachableNote(context.networkMode, DestinationText(config.Get())) : "";
    if (!note.empty())
        std::cerr << "vspbox: " << note << "\n";
}

int Add(Context& context, const std::vector<std::string>& args) {
    size_t first = !args.empty() && args[0].find('=') == std::string::npos ? 1 : 0;
    Settings settings;
    std::string error;
    if (first == 1)
        settings.emplace_back("Name", args[0]);
    // Checked before the machine boots; AddPort checks them again on its own.
    std::vector<CheckedSetting> checked;
    if (!ParseSettings(args, first, &settings, &error) ||
        !CheckSettings(settings, &checked, &error)) {
        std::cerr << "vspbox: " << error << "\n";
        return 2;
    }
    BootedMachine machine(context);
    std::string name;
    std::string status;
    bool running = false;
    if (!AddPort(machine, settings, &name, &status, &error, &running)) {
        std::cerr << "vspbox: " << error << "\n";
        return Finish(machine, 1);
    }
    std::cout << name << " added\n";
    int result = ReportStatus(status, running);
    if (IDispatch* manager = Manager(machine); manager != nullptr)
        if (ListedPort added = FindPort(manager, name); added.port)
            NoteUnreachable(context, added.port.Get());
    return Finish(machine, result);
}

// Which ports of the list run now, by position (a store does not reorder the list).
std::vector<bool> RunningPorts(IDispatch* manager) {
    std::vector<bool> running;
    LONG count = Number(manager, "Count");
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDispatch> port =
            Automation::Object(Automation::Call(manager, "Item", {Variant(i)}).value);
        bool runs = false;
        if (port)
            PortStatus(port.Get(), "", &runs);
        running.push_back(runs);
    }
    return running;
}

// The ports that ran in `before` and run no more, each with its status.
std::vector<std::string> StoppedPorts(IDispatch* manager, const std::vector<bool>& before) {
    std::vector<std::string> stopped;
    std::vector<bool> now = RunningPorts(manager);
    for (std::size_t i = 0; i < before.size() && i < now.size(); ++i) {
        if (!before[i] || now[i])
            continue;
        ComPtr<IDispatch> port = Automation::Object(
            Automation::Call(manager, "Item", {Variant(static_cast<LONG>(i))}).value);
        ComPtr<IDispatch> config = PortConfig(port.Get());
        bool runs = false;
        stopped.push_back(config ? PortStatus(port.Get(), Text(config.Get(), "Name"), &runs)
                                 : "port " + std::to_string(i));
    }
    return stopped;
}

// `port set` on a found port: the settings are put into its configuration and stored; a store
// that stops a port that ran (this one or another) is undone, so the next boot finds every
// port as it was.
int SetPort(IDispatch* manager, IDispatch* port, const std::vector<CheckedSetting>& checked) {
    std::string error;
    ComPtr<IDispatch> config = PortConfig(port);
    ComPtr<IDispatch> before = PortConfig(port);
    if (!config || !before || !ApplySettings(config.Get(), checked, &error)) {
        std::cerr << "vspbox: " << (error.empty() ? "the port's settings cannot be read" : error)
                  << "\n";
        return 1;
    }
    std::string current = Text(before.Get(), "Name");
    std::string wanted = Text(config.Get(), "Name");
    bool renamed = !vsp::EqualsIgnoringCase(vsp::FromAnsi(wanted), vsp::FromAnsi(current));
    if (renamed && FindPort(manager, wanted).port) {
        std::cerr << "vspbox: a port named " << Printable(wanted)
                  << " exists already; give another name\n";
        return 1;
    }
    std::vector<bool> running = RunningPorts(manager);
    std::vector<KeyNumber> replaced;
    Automation::Result put;
    if (!StoreConfig(port, config.Get(), current, KeyNumbers(checked), &error, &replaced, &put)) {
        // The library refuses a name that any port of the computer has (a standard COM port
        // too) without a word of its own.
        if (renamed && put.result == E_FAIL && !put.explained)
            error = "the name " + Printable(wanted) +
                    " belongs to another port of this computer; give another name";
        std::cerr << "vspbox: " << error << "\n";
        return 1;
    }
    std::string name = Text(config.Get(), "Name");
    bool runs = false;
    std::string status = PortStatus(port, name, &runs);
    std::vector<std::string> stopped = StoppedPorts(manager, running);
    if (stopped.empty())
        return ReportStatus(status, runs);
    std::string undone;
    if (!StoreConfig(port, before.Get(), name, replaced, &undone))
        undone = "; they could not be undone: " + undone;
    else
        undone = "; " + Printable(current) + " keeps its settings as they were";
    std::string why;
    for (const std::string& one : stopped)
        why += (why.empty() ? "" : ", ") + one;
    std::cerr << "vspbox: with these settings a port stops running: " << why << undone << "\n";
    return 1;
}

int Set(Context& context, const std::vector<std::string>& args) {
    Settings settings;
    std::vector<CheckedSetting> checked;
    std::string error;
    if (args.size() < 2 || !ParseSettings(args, 1, &settings, &error) ||
        !CheckSettings(settings, &checked, &error)) {
        std::cerr << "vspbox: "
                  << (error.empty() ? "port set needs the port and at least one setting: vspbox "
                                      "port set NAME KEY=VALUE... (vspbox port settings lists "
                                      "the settings)"
                                    : error)
                  << "\n";
        return 2;
    }
    // The port starts with the ports whose data port it could ask for: one that another port
    // holds shows now, not as that port knocked out at the next boot. The other ports have
    // nothing to do with its settings.
    return WithPort(context, args[0], PortAndWhatItMayMeet(args[0]),
                    [&](IDispatch* manager, const ListedPort& listed) {
                        int result = SetPort(manager, listed.port.Get(), checked);
                        NoteUnreachable(context, listed.port.Get());
                        return result;
                    });
}

// The settings with their kinds and ranges, and the defaults of a new port as the library gives
// them.
int ListSettings(Context& context, const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "usage: vspbox port settings\n";
        return 2;
    }
    BootedMachine machine(context);
    IDispatch* manager = Manager(machine);
    ComPtr<IDispatch> defaults =
        manager != nullptr ? Automation::Object(Automation::Call(manager, "GetDefaultConfig").value)
                           : nullptr;
    if (!defaults) {
        std::cerr << "vspbox: the library gives no default settings\n";
        return Finish(machine, 1);
    }
    std::cout << "The settings of port add and port set, as NAME=VALUE:\n";
    PrintPortSettings(std::cout, [&](const std::string& path) {
        // Each member of the path is called on the object the one before it gave.
        ComPtr<IDispatch> object = defaults;
        std::size_t start = 0;
        for (std::size_t dot = path.find('.'); dot != std::string::npos && object;
             start = dot + 1, dot = path.find('.', start))
            object = Automation::Object(
                Automation::Call(object.Get(), path.substr(start, dot - start)).value);
        return object ? Automation::Call(object.Get(), path.substr(start)).value : Variant();
    });
    defaults.Reset();
    return Finish(machine, 0);
}

int List(Context& context, const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "usage: vspbox port list\n";
        return 2;
    }
    BootedMachine machine(context);
    IDispatch* manager = Manager(machine);
    if (manager == nullptr)
        return Finish(machine, 1);
    LONG count = Automation::Call(manager, "Count").value.Get()->lVal;
    if (count <= 0) {
        std::cout << "no ports\n";
        return Finish(machine, 0);
    }
    using Row = std::array<std::string, std::size(kListColumns)>;
    std::vector<Row> rows;
    rows.push_back({});
    std::copy(std::begin(kListColumns), std::end(kListColumns), rows.back().begin());
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDispatch> port =
            Automation::Object(Automation::Call(manager, "Item", {Variant(i)}).value);
        ComPtr<IDispatch> config = PortConfig(port.Get());
        std::string name = Text(config.Get(), "Name");
        std::string destination = DestinationText(config.Get());
        // A port that waits for its device server (as a server, or client and server) listens
        // on its own data port; one that only connects has none.
        std::string listening = "-";
        if (Number(config.Get(), "RoutingMode") != kRoutingClientOnly) {
            LONG local = Number(config.Get(), "ListeningPort");
            listening = local == 0 ? "any" : std::to_string(local);
        }
        Automation::Result status = Automation::Call(port.Get(), "LastError");
        auto code = static_cast<std::uint32_t>(status.value.Get()->lVal);
        char statusText[64];
        std::snprintf(statusText, sizeof statusText, "%s (0x%08X)", StatusText(code).c_str(), code);
        bool locked = std::ranges::any_of(LockedHere(), [&](const std::string& held) {
            return vsp::EqualsIgnoringCase(vsp::FromAnsi(held), vsp::FromAnsi(name));
        });
        rows.push_back(
            {Printable(name), Number(config.Get(), "TransportProtocol") == 1 ? "TCP" : "UDP",
             Printable(destination), listening, Printable(Text(config.Get(), "FriendlyName")),
             (locked ? "locked, " : "") + std::string(statusText)});
    }
    std::array<std::size_t, std::size(kListColumns)> widths{};
    std::copy(std::begin(kListWidths), std::end(kListWidths), widths.begin());
    for (const Row& row : rows)
        for (std::size_t column = 0; column + 1 < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size())
                line += std::string(widths[column] - row[column].size() + 1, ' ');
        }
        std::cout << line << "\n";
    }
    return Finish(machine, 0);
}

int Remove(Context& context, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: vspbox port remove NAME\n";
        return 2;
    }
    // The other ports have nothing to do with the removal of this one.
    vsp::PnpManager::RootDeviceFilter startOnly = PortAndItsRivals(args[0]);
    return WithPort(context, args[0], startOnly, [&](IDispatch* manager, const ListedPort& port) {
        Automation::Result removed = Automation::Call(manager, "Remove", {Variant(port.position)});
        if (!removed.Ok()) {
            std::cerr << "vspbox: " << removed.error << "\n";
            return 1;
        }
        std::cout << args[0] << " removed\n";
        return 0;
    });
}

int Lock(Context& context, const std::vector<std::string>& args) {
    const Command* inner = args.size() > 1 ? FindCommand(args[1]) : nullptr;
    if (args.empty() || (args.size() > 1 && inner == nullptr)) {
        std::cerr << "usage: vspbox port lock NAME COMMAND [arguments]\n";
        return 2;
    }
    // A command run inside finds the machine as it would on its own; the lock alone needs only
    // its port.
    vsp::PnpManager::RootDeviceFilter startOnly =
        inner == nullptr ? PortAndItsRivals(args[0]) : nullptr;
    return WithPort(context, args[0], startOnly, [&](IDispatch*, const ListedPort& listed) {
        if (inner == nullptr) {
            // The lock lasts as long as the command: alone it would end as it began.
            std::cerr << "vspbox: port lock holds " << Printable(args[0])
                      << " against applications while the command given after it runs (a "
                         "setup program's work, say), and lets it go after: give the command "
                         "(vspbox port lock "
                      << Printable(args[0]) << " port list)\n";
            return 2;
        }
        IDispatch* port = listed.port.Get();
        Automation::Result lock = Automation::Call(port, "LockPort");
        if (!lock.Ok()) {
            std::cerr << "vspbox: " << args[0] << " cannot be locked: " << lock.error << "\n";
            return 1;
        }
        if (lock.value.Get()->boolVal == VARIANT_FALSE) {
            std::cerr << "vspbox: " << args[0] << " is held by an application\n";
            return 1;
        }
        std::cout << args[0] << " locked\n" << std::flush;
        LockedHere().push_back(args[0]);
        int result = inner->run(context, std::vector<std::string>(args.begin() + 2, args.end()));
        LockedHere().pop_back();
        // A command run inside may have unlocked the port already.
        Automation::Result unlock = Automation::Call(port, "UnlockPort");
        std::cout << args[0] << (unlock.result == S_OK ? " unlocked" : " was not locked") << "\n";
        return result;
    });
}

int Unlock(Context& context, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::cerr << "usage: vspbox port unlock NAME\n";
        return 2;
    }
    return WithPort(
        context, args[0], PortAndItsRivals(args[0]), [&](IDispatch*, const ListedPort& port) {
            Automation::Result unlock = Automation::Call(port.port.Get(), "UnlockPort");
            std::cout << args[0] << (unlock.result == S_OK ? " unlocked" : " was not locked")
                      << "\n";
            return 0;
        });
}

} // namespace

bool AddPort(BootedMachine& machine,
             const std::vector<std::pair<std::string, std::string>>& settings, std::string* name,
             std::string* status, std::string* error, bool* running) {
    IDispatch* manager = machine.Automation().Manager(error);
    if (manager == nullptr)
        return false;
    if (LONG ports = Number(manager, "Count"); ports >= kMostPorts) {
        *error = TooManyPorts(ports);
        return false;
    }
    ComPtr<IDispatch> config =
        Automation::Object(Automation::Call(manager, "GetDefaultConfig").value);
    if (!config) {
        *error = "no configuration object";
        return false;
    }
    std::vector<CheckedSetting> checked;
    if (!CheckSettings(settings, &checked, error) || !ApplySettings(config.Get(), checked, error))
        return false;
    Automation::Result added = Automation::Call(manager, "Add", {Variant(config.Get())});
    if (!added.Ok()) {
        // The library refuses a name another port holds without a word of its own.
        std::string wanted = Text(config.Get(), "Name");
        bool taken = !wanted.empty() && FindPort(manager, wanted).port;
        *error = taken ? "a port named " + Printable(wanted) + " exists already; give another name"
                       : added.error;
        return false;
    }
    *name = Text(config.Get(), "Name");
    ComPtr<IDispatch> port = Automation::Object(added.value);
    // The numbers the configuration object has no place for go in once the port has its key.
    std::vector<KeyNumber> numbers = KeyNumbers(checked);
    std::string notStored;
    if (port && !numbers.empty())
        StoreConfig(port.Get(), config.Get(), *name, numbers, &notStored);
    bool runs = false;
    *status = port ? PortStatus(port.Get(), *name, &runs) : *name + ": added without a name";
    if (!notStored.empty()) {
        runs = false;
        *status += "; " + notStored;
    }
    if (running != nullptr)
        *running = runs;
    if (runs)
        return true;
    // A port that does not run would keep what it holds at every boot (its name, its data
    // port) and may take it from a port that ran before: it goes again at once.
    port.Reset();
    Automation::Result removed =
        Automation::Call(manager, "Remove", {Variant(FindPort(manager, *name).position)});
    *error = removed.Ok() ? *status + "; the port was not added"
                          : *status + "; the port could not be removed again: " + removed.error;
    return false;
}

std::string PortDestination(BootedMachine& machine, const std::string& portName) {
    ComPtr<IDispatch> config = NamedPortConfig(machine, portName);
    if (!config)
        return "";
    return DestinationText(config.Get()) + " over " +
           (Number(config.Get(), "TransportProtocol") == 1 ? "TCP" : "UDP");
}

std::string PortNotStarted(BootedMachine& machine, const std::string& portName) {
    std::string error;
    IDispatch* manager = machine.Automation().Manager(&error);
    if (manager == nullptr || !FindPort(manager, portName).port)
        return "";
    std::string why = Printable(portName) + " is set up, but did not start";
    if (LONG ports = Number(manager, "Count"); ports > kMostPorts)
        why += ": " + TooManyPorts(ports);
    return why;
}

std::optional<long> PortSetting(BootedMachine& machine, const std::string& portName,
                                const std::string& member) {
    ComPtr<IDispatch> config = NamedPortConfig(machine, portName);
    if (!config)
        return std::nullopt;
    return Number(config.Get(), member);
}

void AddPortCommands(std::vector<Command>& table) {
    table.push_back(
        {"port",
         "port add [NAME] [KEY=VALUE...] | port set NAME KEY=VALUE... | port settings | port "
         "list | port remove NAME | port lock NAME COMMAND ... | port unlock NAME",
         "adds, configures, lists, removes and locks virtual ports through the port-manager "
         "library (KEY: a configuration property such as Address, Port, TransportProtocol, "
         "OnTheFlyCommands, MaxLength, or a number of the port's device key that has none; "
         "hex:41,42 for byte lists); port settings lists every "
         "setting with its kind, range and default",
         [](Context& context, const std::vector<std::string>& args) {
             static const std::vector<
                 std::pair<std::string, int (*)(Context&, const std::vector<std::string>&)>>
                 commands = {{"add", Add},      {"set", Set},       {"settings", ListSettings},
                             {"list", List},    {"remove", Remove}, {"lock", Lock},
                             {"unlock", Unlock}};
             if (!args.empty()) {
                 std::vector<std::string> rest(args.begin() + 1, args.end());
                 for (const auto& [name, run] : commands)
                     if (args[0] == name)
                         return run(context, rest);
             }
             std::cerr << "vspbox: " << VerbProblem("port", args.empty() ? "" : args[0]) << "\n";
             return 2;
         }});
}

} // namespace vspbox
