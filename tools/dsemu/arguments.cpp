/*
 * Turns dsemu's command line into ProgramOptions. ParseArguments walks the arguments and sets the
 * plain switches itself. Each value option comes as --name=value or as --name followed by the next
 * argument, and ParseArguments passes it to Apply, which checks the value and stores it in the
 * Config or in the program options. The first bad argument stops parsing, and the message is left
 * in `error`. After the loop come the rules that involve more than one option, and a MAC is
 * derived from the address when none was given. Usage returns the help text.
 */
#include "tools/dsemu/arguments.h"

#include "tools/dsemu/mac.h"
#include "tools/dsemu/settings.h"
#include "tools/dsemu/socket.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>

namespace dsemu {

namespace {

// A whole number from 0 to `largest`, digits only.
std::optional<unsigned long> ParseCount(const std::string& text, unsigned long largest) {
    // Nine digits at most keep the value below 1,000,000,000, which fits even a 32-bit unsigned
    // long, so stoul cannot go out of range. The digits-only check also refuses signs and spaces
    // that stoul would accept. For example, "007" gives 7.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned long value = std::stoul(text);
    if (value > largest)
        return std::nullopt;
    return value;
}

bool IsPrintable(const std::string& text) {
    for (char c : text) {
        // Where char is signed, bytes 0x80 and above are negative and fail the first test, so
        // non-ASCII text is refused either way.
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return !text.empty();
}

// The options that take a value (Apply below reads each of them).
bool TakesValue(const std::string& name) {
    // Every name here has a branch in Apply. A name must be listed here before Apply is reached,
    // so an option missing from this list is reported as unknown.
    static const char* const names[] = {
        "ip",         "mac",           "data-port",        "telnet-port",
        "transport",  "routing",       "destination",      "password",
        "firmware",   "serial",        "broadcast-target", "log",
        "reply-form", "reply-delay",   "ignore-first",     "lose-every",
        "read-rate",  "write-firmware", "setup-button"};
    return std::ranges::find(names, name) != std::end(names);
}

// Applies one option with its value; false with a message when the value is wrong.
bool Apply(const std::string& name, const std::string& value, ProgramOptions& options,
           std::string& error) {
    Config& config = options.config;
    // The lambda sets the message and returns false, so each branch can end with `return
    // bad(...)`.
    auto bad = [&](const std::string& why) {
        error = "bad value \"" + value + "\" for --" + name + ": " + why;
        return false;
    };
    if (name == "ip") {
        std::optional<Ipv4> address = ParseIpv4(value);
        // Refused when the text is not an IPv4 address or when IsAllowedAddress rejects it for the
        // host scope.
        if (!address || !IsAllowedAddress(NetworkScope::Host, *address))
            return bad("a unicast IPv4 address is needed");
        config.ip = value;
        // A real network only when asked for by name: loopback otherwise.
        config.allowNonLoopback = !IsLoopback(*address);
    } else if (name == "mac") {
        if (!ParseMacStrict(value))
            return bad("six numbers 0-255 joined by dots are needed");
        config.mac = value;
    } else if (name == "data-port") {
        std::optional<std::uint16_t> port = ParsePort(value);
        if (!port)
            return bad("a port 0-65535 is needed");
        // Port 0 passes ParsePort here and is stored as given.
        config.dataPort = *port;
    } else if (name == "telnet-port") {
        std::optional<std::uint16_t> port = ParsePort(value);
        if (!port)
            return bad("a port 0-65535 is needed");
        config.telnetPort = *port;
    } else if (name == "transport") {
        if (value != "udp" && value != "tcp")
            return bad("udp or tcp");
        // The check above leaves only "udp" or "tcp", so the ternary needs no third case.
        config.transport = value == "tcp" ? Transport::Tcp : Transport::Udp;
    } else if (name == "routing") {
        if (value == "server")
            config.routing = Routing::Server;
        else if (value == "client")
            config.routing = Routing::Client;
        else if (value == "server-client")
            config.routing = Routing::ServerClient;
        else
            return bad("server, client or server-client");
    } else if (name == "destination") {
        if (!ParseEndpoint(value))
            return bad("an address a.b.c.d:port is needed");
        config.destination = value;
    } else if (name == "password") {
        if (!IsValidSetting(NetworkScope::Host, setting::kPassword, value))
            return bad("at most 6 printable characters, no \"/\" or \"|\"");
        config.password = value;
    } else if (name == "firmware") {
        // Refused if empty, if any character lies outside 0x20 to 0x7E, or if it contains '|'.
        if (!IsPrintable(value) || value.find('|') != std::string::npos)
            return bad("a version text such as V3.51b is needed");
        config.firmware = value;
    } else if (name == "serial") {
        if (value.empty())
            return bad("a path is needed");
        // The flag matters beyond this branch: ParseArguments refuses --setup-button unless
        // --serial has set it.
        config.serial = true;
        config.serialLink = value;
    } else if (name == "setup-button") {
        if (value == "press")
            options.setupButton = ProgramOptions::SetupButton::Press;
        else if (value == "power-up")
            options.setupButton = ProgramOptions::SetupButton::PowerUp;
        else
            return bad("press or power-up");
    } else if (name == "broadcast-target") {
        std::optional<Ipv4> address = ParseIpv4(value);
        if (!address || !IsLoopback(*address))
            return bad("a 127.x.y.z address is needed");
        // Repeatable: each occurrence appends, so order and duplicates are kept. Every other
        // option overwrites its earlier value.
        config.broadcastTargets.push_back(value);
    } else if (name == "log") {
        if (value.empty())
            return bad("a file name is needed");
        config.logPath = value;
    } else if (name == "reply-form") {
        Knobs& knobs = config.knobs;
        if (value == "echo") {
            knobs.replyForm = ReplyForm::Echo;
        } else if (value == "letter") {
            knobs.replyForm = ReplyForm::BareLetter;
        } else if (std::optional<unsigned long> number = ParseCount(value, 65535)) {
            knobs.replyForm = ReplyForm::FixedNumber;
            // The cast cannot overflow because ParseCount caps the value at 65535.
            knobs.fixedReplyNumber = static_cast<long>(*number);
        } else {
            return bad("echo, letter or a number 0-65535");
        }
    } else if (name == "reply-delay") {
        // 600000 ms is ten minutes.
        std::optional<unsigned long> milliseconds = ParseCount(value, 600000);
        if (!milliseconds)
            return bad("milliseconds 0-600000 are needed");
        config.knobs.replyDelay = std::chrono::milliseconds(*milliseconds);
    } else if (name == "ignore-first") {
        std::optional<unsigned long> count = ParseCount(value, 1000);
        if (!count)
            return bad("a count 0-1000 is needed");
        config.knobs.ignoreFirstCommands = static_cast<unsigned>(*count);
    } else if (name == "lose-every") {
        std::optional<unsigned long> count = ParseCount(value, 1000000);
        if (!count)
            return bad("a count 0-1000000 is needed (0: none)");
        config.knobs.loseEveryNthDatagram = static_cast<unsigned>(*count);
    } else if (name == "read-rate") {
        std::optional<unsigned long> rate = ParseCount(value, 100000000);
        if (!rate)
            return bad("bytes per second 0-100000000 are needed (0: no limit)");
        config.knobs.dataReadRate = *rate;
    } else if (name == "write-firmware") {
        if (value.empty())
            return bad("a file name is needed");
        options.firmwareFile = value;
    } else {
        error = "unknown option --" + name;
        return false;
    }
    return true;
}

} // namespace

bool ParseArguments(const std::vector<std::string>& arguments, ProgramOptions& options,
                    std::string& error) {
    // These are set only after Apply accepts the option. They feed the checks after the loop.
    bool ipGiven = false;
    bool macGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // --help and --version return at once. The later arguments are never checked, so `--help
        // --bogus` succeeds. Options that came earlier are already applied.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        }
        if (argument == "--version") {
            options.version = true;
            return true;
        }
        if (argument == "--verbose") {
            options.config.verbose = true;
            continue;
        }
        if (argument == "--inband") {
            options.config.inband = true;
            continue;
        }
        if (argument == "--converter") {
            options.config.converter = true;
            continue;
        }
        if (argument == "--silent") {
            options.config.silent = true;
            continue;
        }
        // At least one character must follow "--". A bare "--", "-x" and positional words are
        // refused.
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            error = "unexpected argument \"" + argument + "\"";
            return false;
        }
        std::string name = argument.substr(2);
        std::string value;
        std::size_t equals = name.find('=');
        if (equals != std::string::npos)
            name.resize(equals);
        if (!TakesValue(name)) {
            error = "unknown option --" + name;
            return false;
        }
        if (equals != std::string::npos) {
            // "--log=" gives an empty value, which Apply then judges (here it is refused).
            value = argument.substr(2 + equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken even if it looks like an option, so "--log --verbose"
            // sets the log path to "--verbose".
            value = arguments[++i];
        } else {
            error = "option --" + name + " needs a value";
            return false;
        }
        if (!Apply(name, value, options, error))
            return false;
        ipGiven = ipGiven || name == "ip";
        macGiven = macGiven || name == "mac";
    }
    // --write-firmware alone needs no address. Every other run must name one.
    if (!ipGiven && options.firmwareFile.empty()) {
        error = "--ip is required";
        return false;
    }
    // The setup button only makes sense with a serial side, whatever order the two options came
    // in.
    if (options.setupButton != ProgramOptions::SetupButton::None && !options.config.serial) {
        error = "--setup-button needs a serial side (--serial PATH)";
        return false;
    }
    // Device servers started side by side each answer for a MAC of their own.
    if (!macGiven)
        options.config.mac = MacFromAddress(options.config.ip);
    // On success, options holds every accepted value. Fields for options that were not given keep
    // whatever they held before the call.
    return true;
}

std::string Usage() {
    // The --read-rate example assumes ten bits per character on the line, so 115200 baud is 11520
    // bytes per second.
    return "usage: dsemu --ip ADDRESS [--mac M.M.M.M.M.M] [--data-port N] [--transport udp|tcp]\n"
           "             [--routing client|server|server-client] [--destination A.B.C.D:PORT]\n"
           "             [--inband] [--password TEXT] [--firmware V3.51b] [--telnet-port N]\n"
           "             [--serial PATH [--setup-button press|power-up]] [--converter]\n"
           "             [--broadcast-target 127.X.Y.Z]...\n"
           "             [--reply-form echo|letter|N] [--reply-delay MS] [--ignore-first N]\n"
           "             [--lose-every N] [--read-rate BYTES] [--log FILE] [--silent] [--verbose]\n"
           "Runs an emulated device server on ADDRESS (UDP 65535 and its data port) until\n"
           "interrupted; its MAC is 0.1 and the four numbers of ADDRESS unless --mac says.\n"
           "Addresses outside 127.0.0.0/8 are used only when given here. On a loopback address\n"
           "it announces itself in the session folder ($VSPBOX_SESSION_DIR, else\n"
           "/dev/shm/vsp-UID), so that a broadcast of vspbox or pellport finds it.\n"
           "--serial PATH links PATH to its serial side, a pseudo-terminal (vspbox serial add\n"
           "COMn=PATH puts it on a computer's cable); --setup-button press starts it in its\n"
           "serial programming mode, as the setup button pressed, power-up in its serial\n"
           "firmware loader, as the button held while it powers up; SIGUSR1 (kill -USR1)\n"
           "presses the button while it runs.\n"
           "--silent holds the address but answers nothing (a host that is no device server).\n"
           "The kind of device server: --reply-form words the replies to on-the-fly commands\n"
           "(echo the value, the bare letter, or one fixed number N), --reply-delay holds each\n"
           "reply back, --ignore-first N leaves the first N on-the-fly commands unanswered,\n"
           "--lose-every N loses every Nth datagram reaching the command port, --read-rate\n"
           "takes TCP data at most that fast (115200 baud: 11520).\n"
           "dsemu --write-firmware FILE [--firmware V3.52] writes a firmware image file the\n"
           "emulator takes (two images for V3.50 and later) and exits.\n"
           "dsemu --version prints its version.\n"
           "example:\n"
           "  dsemu --ip 127.0.0.9 &    # then vspbox ds discover lists it\n";
}

} // namespace dsemu
