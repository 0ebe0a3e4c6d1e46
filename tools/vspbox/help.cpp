// The help of every command and verb: one entry each, with its usage, what it does, its
// options and an example that runs as written (with the programs on PATH).

#include "tools/vspbox/help.h"

#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"

#include <algorithm>
#include <vector>

namespace vspbox {

namespace {

// One help entry per command (verb empty) or per verb. Find, PrintHelp, VerbProblem and VerbUsage
// all look entries up by the command and verb pair.
struct Help {
    std::string command;
    std::string verb; // empty: the command's own entry
    // The usage is stored without the leading "vspbox ". Each printer adds "usage: vspbox "
    // itself. Extra usage lines inside it start with seven spaces and "vspbox", so they line up
    // under the first.
    std::string usage;
    std::string brief; // one line: what it does
    // When not empty, the details are printed after a blank line with no newline added, so every
    // details text ends in its own newline.
    std::string details;
    // PrintEntry indents only the first line by two spaces, so any further lines of an example
    // carry their own two-space indent in the string.
    std::string example;
};

// How a broadcast finds device servers here, said wherever a command broadcasts.
const std::string kLoopbackDiscovery =
    "In loopback mode (the default) a broadcast reaches every emulated device server running\n"
    "on this computer: each dsemu program announces its address in the session folder\n"
    "($VSPBOX_SESSION_DIR, else /dev/shm/vsp-UID), and --broadcast-to adds other loopback\n"
    "addresses.\n";

// A small setup package made in the current folder, for the examples of sign and verify.
const std::string kSamplePackage =
    "mkdir -p package && echo 'Licence text.' > package/license.txt &&\n"
    "    printf '[product]\\r\\ncompanyname=Ombrel\\r\\nproductname=Ports\\r\\n' > "
    "package/setup.ini";

// Every ds verb's details end with these options, and the ds command's own entry uses them as its
// whole details.
const std::string kDsOptions =
    "options:\n"
    "  --access udp|inband|telnet  how the device server is reached (default udp: its command\n"
    "                              port 65535)\n"
    "  --port N                    the port for that access (inband: its data port, 1001;\n"
    "                              telnet: 23)\n"
    "  --password PW               the device server's password (else asked on standard input\n"
    "                              when it wants one)\n"
    "  --no-reboot                 settings written stay until the next restart\n"
    "  --yes                       answers the manager's questions with OK or Yes (else Cancel)\n"
    "  --network loopback|host     host: real addresses and broadcasts on the host's network\n"
    "  --broadcast-to IP           a loopback address that also receives the broadcasts\n"
    "  --dsemu                     starts an emulated device server at IP for this command\n"
    "  --dsemu-password PW         its password; --dsemu-firmware VERSION its firmware\n"
    "  --dsemu-ip IP               upgrade-serial and ip: its address (default 127.0.0.2)\n"
    "  --serial-device PATH        upgrade-serial: the host device (a pseudo-terminal) of COMn\n";

// What every page of `serial` says of the ports.
const std::string kSerialDetails =
    "Each boot makes the ports again, before the virtual ports (a virtual port with Subst=1\n"
    "takes one over): term, port, panel, wizard and ds see them as a PC's own. A port opens\n"
    "its DEVICE at the first open by an application. A pseudo-terminal is made at each boot;\n"
    "while a vspbox command runs its other end is linked at serial/COMn in the state folder\n"
    "(on a terminal the command says which /dev/pts it is). A device server on the cable:\n"
    "dsemu --ip 127.0.0.9 --serial /tmp/ds9 & then vspbox serial add COM2=/tmp/ds9.\n"
    "A change counts from the next command on.\n";

// The table is built once, on the first call, and lives until the program ends. That lets Find
// hand out pointers into it. Entries of one command are kept together, and the order of their
// verbs is the order in which PrintHelp and VerbProblem list them.
const std::vector<Help>& Entries() {
    static const std::vector<Help> entries = {
        {"call", "",
         "call PROGID MEMBER[.MEMBER...] [ARGS...]\n"
         "       vspbox call --script FILE | -\n"
         "       vspbox call --typelib [PROGID]",
         "calls an automation member by name on an object made by its ProgID and prints the "
         "result, runs a script of such calls, or lists a class's type library; a member that "
         "does only part of it (S_FALSE) ends with exit 1",
         "  PROGID   the class to make: Ombrel.PortManager is the port-manager library\n"
         "  MEMBER   a property or method; each further .MEMBER is called on the object the\n"
         "           one before it gave\n"
         "  ARGS     the first member's arguments, converted as it needs them: numbers, True or\n"
         "           False, texts, and hex:41,42 for byte lists\n"
         "  --script FILE, -   a script from FILE or standard input, one statement a line:\n"
         "    set m = Ombrel.PortManager       an object made by its ProgID, kept in a name\n"
         "    set c = m.GetDefaultConfig       members in a chain, arguments on any of them:\n"
         "    print m.Item(\"COM3\").Config.MaxLength, c.Name & \"!\"\n"
         "    c.StopChars.AddNew 13, 2         a call (no parentheses, or call x.Add(1, 2))\n"
         "    c.MaxLength = 5                  a property put; set c.StopChars = x for objects\n"
         "    c.StartChars = Bytes(2, &H1B)    a byte list (ByteTable(ROWS, COLUMNS, ...) has\n"
         "                                     two dimensions); Nothing is no object\n"
         "    m.Add c                          an object passed as an argument\n"
         "    for each p in m ... next         a collection one item at a time\n"
         "    print p is m.Item(0)             whether two values are one object\n"
         "    on error resume next             failures are told and the script goes on\n"
         "                                     (on error goto 0: a failure ends it)\n"
         "    help c                           the object's members with their help strings\n"
         "    ' a comment, rem a comment\n"
         "           A failure is told with its line, its member, its code and the object's\n"
         "           error information; a text that is no script runs nothing (exit 2).\n"
         "  --typelib [PROGID]  the classes, interfaces, members and enumerations of the\n"
         "           type library of PROGID (Ombrel.PortManager), with their help strings\n",
         "printf '%s\\n' 'set m = Ombrel.PortManager' 'set c = m.GetDefaultConfig' \\\n"
         "    'c.StopChars.AddNew 13, 2' 'c.MaxLength = 5' \\\n"
         "    'print c.MaxLength, c.StopChars.Items(0).PostCharCount' | vspbox call -"},
        {"demo", "", "demo", "runs the system on a fresh machine of its own and shows it working",
         "It starts an emulated device server on a loopback address, makes the virtual port COM3\n"
         "for it through the port-manager library and runs two application sessions on COM3,\n"
         "each followed by the port monitor's records of it. It takes no options and leaves\n"
         "nothing behind.\n",
         "vspbox demo"},
        {"ds", "", "ds VERB ARGUMENTS... [options]", "the device-server manager on the console",
         kDsOptions, "vspbox ds discover"},
        {"ds", "status", "ds status IP [options]",
         "prints the parsed status of the device server at IP",
         "It prints the MAC address, the data port, the status characters, the owner and device\n"
         "names and the status text the manager shows.\n" +
             kDsOptions,
         "vspbox ds status 127.0.0.9 --dsemu"},
        {"ds", "get", "ds get IP NAME... [options]",
         "reads settings of the device server at IP by their two-letter names", kDsOptions,
         "vspbox ds get 127.0.0.9 PN TP --dsemu"},
        {"ds", "set", "ds set IP NAME=VALUE... [options]",
         "writes settings by their two-letter names; the device server restarts with them",
         "It logs in first (--password, or asked) and restarts the device server at the end\n"
         "unless --no-reboot.\n" +
             kDsOptions,
         "vspbox ds set 127.0.0.9 DN=lab --dsemu"},
        {"ds", "discover", "ds discover [--book] [--broadcast-to IP]... [options]",
         "lists the device servers that answer a broadcast, as the manager's list shows them",
         "  --book    the address book's entries instead, each probed at its own address\n"
         "\n" +
             kLoopbackDiscovery + "\n" + kDsOptions,
         "dsemu --ip 127.0.0.9 &\n  vspbox ds discover"},
        {"ds", "settings", "ds settings IP [NAME=VALUE...] [options]",
         "reads (or writes) every setting of the device server at IP through its firmware's "
         "description file",
         "Without NAME=VALUE it prints each setting with its value and meaning; with them it\n"
         "writes those (by the description's names) and the device server restarts.\n" +
             kDsOptions,
         "vspbox ds settings 127.0.0.9 --dsemu"},
        {"ds", "ip", "ds ip MAC NEWIP [options]",
         "gives the device server with that MAC address a new IP address",
         "The device server is found by broadcast and by its MAC address; afterwards it is\n"
         "looked for at its new address.\n" +
             kDsOptions,
         "vspbox ds ip 0.1.2.3.4.5 127.0.0.10 --dsemu"},
        {"ds", "init", "ds init IP [options]",
         "sets the device server at IP back to its factory settings (UDP access only)", kDsOptions,
         "vspbox ds init 127.0.0.9 --dsemu --yes"},
        {"ds", "reboot", "ds reboot IP [options]", "restarts the device server at IP", kDsOptions,
         "vspbox ds reboot 127.0.0.9 --dsemu"},
        {"ds", "upgrade", "ds upgrade IP FILE [options]",
         "uploads the firmware image FILE to the device server at IP over the network",
         "dsemu --write-firmware FILE makes an image the emulated device server takes. Each step\n"
         "is shown as it comes. A device server that a failed upload left in its firmware\n"
         "upgrade mode takes a new upload from there.\n" +
             kDsOptions,
         "dsemu --write-firmware fw.bin --firmware V3.52\n"
         "  vspbox ds upgrade 127.0.0.9 fw.bin --dsemu --yes"},
        {"ds", "upgrade-serial", "ds upgrade-serial COMn FILE [options]",
         "uploads the firmware image FILE over a serial cable on COMn (XMODEM)",
         "COMn is a standard port of the computer (vspbox serial add), a host device given with\n"
         "--serial-device, or with --dsemu the serial side of an emulated device server started\n"
         "in its loader.\n" +
             kDsOptions,
         "dsemu --write-firmware fw.bin --firmware V3.52\n"
         "  vspbox ds upgrade-serial COM1 fw.bin --dsemu --yes"},
        {"ds", "pins", "ds pins IP [PIN=0|1...] [options]",
         "the I/O demo: sets the outputs, prints the pins' levels, and restarts the device server",
         "  PIN=0|1   an output (0, 1 or 3) set LO (0) or HI (1) before the pins are read\n"
         "\n" +
             kDsOptions,
         "vspbox ds pins 127.0.0.9 3=1 --dsemu"},
        {"eventlog", "", "eventlog", "prints the machine's event log, oldest entry first",
         "One line per entry: time, source, severity, code, the entry's description (the\n"
         "message of its code in the source's message files, its strings inserted), dump data.\n"
         "It takes no options; the log lives in the state folder.\n",
         "vspbox eventlog"},
        {"monitor", "", "monitor COMMAND [arguments]",
         "runs a command with the port monitor attached: the ports' records as they come",
         "  COMMAND   any other vspbox command with its arguments\n",
         "vspbox monitor term COM3 --dsemu 127.0.0.5,echo --send hi --read 2"},
        {"panel", "", "panel [--script FILE] [--broadcast-to IP]...",
         "runs the control panel headless and takes a person's actions line by line",
         "  --script FILE       the actions (else standard input)\n"
         "  --broadcast-to IP   a loopback address that also receives the applets' broadcasts\n"
         "After each action the dialog's window tree is printed.\n",
         "echo list | vspbox panel"},
        {"wizard", "", "wizard [--script FILE] [--broadcast-to IP]...",
         "runs the connection wizard headless and takes a person's actions line by line",
         "  --script FILE       the actions (else standard input)\n"
         "  --broadcast-to IP   a loopback address that also receives the wizard's broadcasts\n"
         "After each step the wizard's window tree is printed.\n" +
             kLoopbackDiscovery,
         "printf 'click Next\\nclick Back\\nclick Cancel\\n' | vspbox wizard"},
        {"port", "", "port VERB ARGUMENTS...",
         "virtual ports through the port-manager library, as a script handles them", "",
         "vspbox port add COM3 Address=127.0.0.5 Port=1001"},
        {"port", "add", "port add [NAME] [KEY=VALUE...]",
         "makes a virtual port with the settings given and starts it",
         "  NAME        its COM name (default: the first free one); never a number alone\n"
         "  KEY=VALUE   a setting: vspbox port settings lists every setting with its range\n"
         "A port that does not run (its data port in use, say) is removed again: the add fails\n"
         "with exit code 1 and leaves nothing behind.\n",
         "vspbox port add COM3 Address=127.0.0.5 Port=1001"},
        {"port", "set", "port set NAME KEY=VALUE...",
         "changes settings of a port and restarts it with them",
         "  KEY=VALUE   a setting (at least one): vspbox port settings lists every setting\n"
         "              with its range\n"
         "A port an application holds open is refused, and so is a listening port that another\n"
         "port listens on, before anything is stored; the exit code is 1 when the port does\n"
         "not run after the change. A change that stops a port that ran is undone, with exit\n"
         "code 1. A port an older state named with digits (0) is found by its name.\n",
         "vspbox port set COM3 TransportProtocol=tpTCP"},
        {"port", "settings", "port settings",
         "lists every setting of port add and port set with what it does, its range and default",
         "", "vspbox port settings"},
        {"port", "list", "port list",
         "lists the virtual ports: name, transport, destination, listening port and status", "",
         "vspbox port list"},
        {"port", "remove", "port remove NAME", "removes a virtual port", "",
         "vspbox port remove COM3"},
        {"port", "lock", "port lock NAME COMMAND [arguments]",
         "locks a port against applications, runs a command meanwhile, then unlocks it (a "
         "command run inside lists the port as locked)",
         "  COMMAND   any other vspbox command, run while the port is locked\n",
         "vspbox port lock COM3 port list"},
        {"port", "unlock", "port unlock NAME", "unlocks a port that stayed locked", "",
         "vspbox port unlock COM3"},
        {"reg", "", "reg VERB ARGUMENTS...",
         "the machine's registry as .reg text, as a registry editor exports and merges it", "",
         "vspbox reg export HKEY_LOCAL_MACHINE/SOFTWARE"},
        {"reg", "export", "reg export [KEY]",
         "prints the registry, or the subtree of KEY, as .reg text",
         "  KEY   a full key path, its names joined by / or by \\ (quoted for the shell):\n"
         "        HKEY_LOCAL_MACHINE/SOFTWARE or 'HKEY_LOCAL_MACHINE\\SOFTWARE'\n",
         "vspbox reg export HKEY_LOCAL_MACHINE/SOFTWARE"},
        {"reg", "import", "reg import FILE",
         "merges a .reg file into the registry; a file with an error changes nothing", "",
         "vspbox reg export HKEY_LOCAL_MACHINE/SOFTWARE > saved.reg\n"
         "  vspbox reg import saved.reg"},
        {"serial", "", "serial VERB ARGUMENTS...",
         "the computer's standard COM ports, as a PC has them, kept in the state folder",
         kSerialDetails, "vspbox serial add COM1\n  vspbox serial list"},
        {"serial", "add", "serial add COMn[=DEVICE]",
         "gives the computer the standard port COMn, on a host serial device or a "
         "pseudo-terminal",
         "  COMn          COM1 to COM256\n"
         "  DEVICE        a serial device of the host (/dev/ttyUSB0), or a path another program\n"
         "                links to its own pseudo-terminal (dsemu --serial PATH); without it,\n"
         "                or with pty, the port has a pseudo-terminal of its own\n" +
             kSerialDetails,
         "vspbox serial add COM1\n  vspbox serial add COM2=/dev/ttyUSB0"},
        {"serial", "list", "serial list",
         "lists the computer's standard COM ports and what is behind each", "",
         "vspbox serial add COM1\n  vspbox serial list"},
        {"serial", "remove", "serial remove COMn", "takes a standard COM port away", "",
         "vspbox serial add COM1\n  vspbox serial remove COM1"},
        {"sign", "", "sign [--verbose] FILE", "signs the setup package whose INI file is FILE",
         "  --verbose   the signing library's diagnostics\n"
         "A setup package is a folder with its INI file and the files it names (license.txt).\n",
         kSamplePackage + "\n  vspbox sign package/setup.ini"},
        {"verify", "", "verify [--verbose] FILE",
         "checks the signature of the setup package whose INI file is FILE",
         "  --verbose   the signing library's diagnostics\n"
         "The exit code is 0 for a good signature, 1 otherwise.\n",
         kSamplePackage + "\n  vspbox sign package/setup.ini\n  vspbox verify package/setup.ini"},
        {"term", "", "term COMn [options]",
         "an application on a COM port: line settings, data out, data back",
         "options:\n"
         "  --baud RATE             1 to 4294967295 (default 9600); a device server is told\n"
         "                          only the rates its command knows, the port keeps others\n"
         "  --parity none|odd|even|mark|space, --bits 7|8   (default none, 8; one stop bit)\n"
         "  --flow none|hw, --dtr on|off, --rts on|off      (default: as the port has them)\n"
         "  --send TEXT             bytes to send; --send-hex HEX the same as hex pairs\n"
         "  --read N                bytes to read back; --timeout MS how long the write and\n"
         "                          the read may take together (default 2000)\n"
         "  --hex                   what was read as hex bytes\n"
         "  --send-file FILE|-      streams a file (or standard input) to the port\n"
         "  --out FILE|-            streams what comes back to a file (or standard output)\n"
         "  --monitor               the port monitor's records as they come\n"
         "  --dsemu IP[,echo][,tcp][,inband][,port=N]\n"
         "                          starts an emulated device server at IP for this session and\n"
         "                          points the port at it (--verbose: its frame log); the kind\n"
         "                          of device server after the address: reply=echo|letter|N,\n"
         "                          delay=MS, ignore=N, lose=N, rate=BYTES (a second)\n"
         "The settings applied are printed; problems go to standard error. On a terminal a long\n"
         "transfer shows its progress on one line; Ctrl-C ends it saying how far it got (exit\n"
         "status 130).\n",
         "vspbox term COM3 --dsemu 127.0.0.5,echo --send hello --read 5"},
        {"ui", "", "ui VERB ARGUMENTS...",
         "shows a dialog of the applets headless and prints its window tree", "",
         "vspbox ui message \"Hello\""},
        {"ui", "settings", "ui settings FILE [--tabs]",
         "shows a settings description file's settings in the settings grid",
         "  --tabs   in the settings tabs instead\n"
         "  FILE     a file, or the name of a description file the tools install (V3-51.sdf)\n",
         "vspbox ui settings V3-51.sdf"},
        {"ui", "message", "ui message [--type TYPE] TEXT",
         "shows the applets' message dialog with TEXT and answers its default button",
         "  --type TYPE   the message box style, a number (0x24: Yes and No with a question "
         "mark)\n",
         "vspbox ui message --type 0x24 \"Remove the port?\""},
    };
    return entries;
}

// A linear search that returns the first entry whose command and verb both match, or nullptr. An
// empty verb finds the command's own entry.
const Help* Find(const std::string& command, const std::string& verb) {
    for (const Help& entry : Entries())
        if (entry.command == command && entry.verb == verb)
            return &entry;
    return nullptr;
}

// `more` is what the command itself adds to its help: the panel's and the wizard's action
// language, say.
void PrintEntry(std::ostream& out, const Help& entry, const std::string& usageLines,
                const std::string& more = {}) {
    // The usage lines must end in a newline, because the brief line follows them directly.
    out << usageLines << entry.brief << "\n";
    if (!entry.details.empty())
        out << "\n" << entry.details;
    if (!more.empty())
        out << "\n" << more;
    // The example is printed for every entry, under its own heading, even when the example text is
    // empty.
    out << "\nexample:\n  " << entry.example << "\n";
}

} // namespace

bool IsVerb(const Command& command, const std::string& word) {
    // The empty word is refused first, because Find with an empty verb would match the command's
    // own entry and make "" look like a verb.
    return !word.empty() && Find(command.name, word) != nullptr;
}

bool PrintHelp(std::ostream& out, const Command& command, const std::string& verb) {
    const Help* entry = Find(command.name, verb);
    // When a verb was asked for, only that verb's entry is printed. An unknown verb returns false
    // and prints nothing, so the caller can report it.
    if (!verb.empty()) {
        if (entry == nullptr)
            return false;
        PrintEntry(out, *entry, "usage: vspbox " + entry->usage + "\n");
        return true;
    }
    // A command with no entry of its own in the table falls back to the usage, summary and details
    // held in its Command.
    if (entry == nullptr) {
        out << "usage: vspbox " << command.usage << "\n" << command.summary << "\n";
        if (!command.details.empty())
            out << "\n" << command.details;
        return true;
    }
    // The verbs of the command are collected in table order, which is also the order of the usage
    // lines and the verb list below.
    std::vector<const Help*> verbs;
    for (const Help& candidate : Entries())
        if (candidate.command == command.name && !candidate.verb.empty())
            verbs.push_back(&candidate);
    // A command without verbs prints its single entry, with the command's own details passed as
    // the extra text after the entry's details.
    if (verbs.empty()) {
        PrintEntry(out, *entry, "usage: vspbox " + entry->usage + "\n", command.details);
        return true;
    }
    std::string usage;
    for (const Help* each : verbs)
        usage += (usage.empty() ? "usage: vspbox " : "       vspbox ") + each->usage + "\n";
    out << usage << entry->brief << "\n\nverbs:\n";
    // The verb column is as wide as the longest verb. With "add" and "settings", width is 8, so
    // "add" is followed by 7 spaces and "settings" by 2, and the briefs start in one column.
    std::size_t width = 0;
    for (const Help* each : verbs)
        width = std::max(width, each->verb.size());
    for (const Help* each : verbs)
        out << "  " << each->verb << std::string(width + 2 - each->verb.size(), ' ') << each->brief
            << "\n";
    out << "`vspbox " << command.name << " VERB --help` tells more of one verb.\n";
    // In the verb-listing form the command entry's details are printed, but the Command's own
    // details are not.
    if (!entry->details.empty())
        out << "\n" << entry->details;
    out << "\nexample:\n  " << entry->example << "\n";
    return true;
}

std::string VerbProblem(const std::string& command, const std::string& given) {
    std::string pointer = " (vspbox " + command + " --help tells more)";
    // A verb that was given but is unknown is quoted through Printable, so control characters from
    // the command line are not echoed raw.
    if (!given.empty())
        return command + " has no verb \"" + Printable(given) + "\"" + pointer;
    std::vector<std::string> verbs;
    for (const Help& candidate : Entries())
        if (candidate.command == command && !candidate.verb.empty())
            verbs.push_back(candidate.verb);
    std::string list;
    // The verbs are joined with commas and a final "or": two verbs give "export or import", three
    // give "list, add or remove", and one verb stands alone.
    for (std::size_t i = 0; i < verbs.size(); ++i)
        list += (i == 0 ? "" : i + 1 == verbs.size() ? " or " : ", ") + verbs[i];
    return command + " needs a verb: " + list + pointer;
}

std::string VerbUsage(const std::string& command, const std::string& verb) {
    const Help* entry = Find(command, verb);
    // An unknown command or verb gets a pointer to the command's help instead of a usage line.
    return entry == nullptr ? "usage: vspbox " + command + " --help"
                            : "usage: vspbox " + entry->usage;
}

void PrintHelpOfHelp(std::ostream& out) {
    // The text matches the help form of every other command: usage, one line of what it does, then
    // an example.
    out << "usage: vspbox help [COMMAND [VERB]]\n"
           "prints the commands, or the help of one command or of one of its verbs (the same\n"
           "as vspbox COMMAND [VERB] --help)\n"
           "\nexample:\n  vspbox help port add\n";
}

} // namespace vspbox
