// `vspbox eventlog`: the machine's event log, oldest entry first, one line each: time, source,
// severity, event code and the entry's text (its insertion strings), then its dump data.

#include "platform/kernel/io_manager.h"
#include "platform/kernel/rtl.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"

#include <cstdio>
#include <ctime>
#include <iostream>

namespace vspbox {

namespace {

constexpr std::int64_t kUnixEpochAs1601 = 116444736000000000LL; // 100-ns units

std::string TimeText(std::int64_t systemTime) {
    std::time_t seconds = static_cast<std::time_t>((systemTime - kUnixEpochAs1601) / 10000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

const char* SeverityText(NTSTATUS code) {
    static const char* const names[] = {"success", "information", "warning", "error"};
    return names[static_cast<ULONG>(code) >> 30];
}

std::string EntryLine(const vsp::EventLogEntry& entry) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(entry.errorCode));
    std::string line = TimeText(entry.systemTime) + "  " + Printable(vsp::Utf8(entry.source)) +
                       "  " + SeverityText(entry.errorCode) + "  " + code;
    // The messages of this system's drivers show their insertion strings ("%2").
    for (size_t i = 0; i < entry.strings.size(); ++i)
        line += (i == 0 ? "  " : " | ") + Printable(vsp::Utf8(entry.strings[i]));
    if (!entry.dumpData.empty()) {
        line += "  [";
        char hex[4];
        for (size_t i = 0; i < entry.dumpData.size(); ++i) {
            std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", entry.dumpData[i]);
            line += hex;
        }
        line += "]";
    }
    return line;
}

int RunEventLog(Context& context, const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << "usage: vspbox eventlog\n";
        return 2;
    }
    BootedMachine machine(context);
    std::vector<vsp::EventLogEntry> log = machine->Io().EventLog();
    if (log.empty())
        std::cout << "the event log is empty\n";
    for (const vsp::EventLogEntry& entry : log)
        std::cout << EntryLine(entry) << "\n";
    return machine.Shutdown() ? 0 : 1;
}

} // namespace

void AddEventLogCommands(std::vector<Command>& table) {
    table.push_back({"eventlog", "eventlog", "prints the machine's event log", RunEventLog});
}

} // namespace vspbox
