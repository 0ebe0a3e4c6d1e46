// `vspbox eventlog`: the machine's event log, oldest entry first, one line each: time, source,
// severity, event code and the entry's description, then its dump data.
//
// The description is found as the platform's event viewer finds it: the message of the entry's
// code in the message tables of the source's message files, with the source as %1 and the
// entry's strings from %2 on. The message files are the ones registered for the source
// (EventMessageFile of HKLM\SYSTEM\CurrentControlSet\Services\EventLog\System\<source>, names
// separated by ";"), else the image of the source's own driver (its service's ImagePath), whose
// table holds the messages of the framework it logs through. A code that none of them has is
// shown with the entry's strings, as the viewer shows such an entry.

#include "platform/kernel/io_manager.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/format_message.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <vector>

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

// Longest registry text and description taken.
constexpr DWORD kTextSize = 1024;

// A string value of a key below HKLM, or empty.
std::string MachineText(const std::string& keyName, const char* valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    char text[kTextSize + 1] = {};
    DWORD size = kTextSize;
    DWORD type = 0;
    LONG read =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return std::string(text);
}

// The module names of a source's message files: each file's final component without its
// extension, the name the machine loads a driver image or a library by.
std::vector<std::string> MessageModules(const std::string& source) {
    std::string files = MachineText(
        "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\" + source, "EventMessageFile");
    if (files.empty())
        files = MachineText("SYSTEM\\CurrentControlSet\\Services\\" + source, "ImagePath");
    std::vector<std::string> modules;
    std::size_t start = 0;
    while (start < files.size()) {
        std::size_t end = std::min(files.find(';', start), files.size());
        std::string file = files.substr(start, end - start);
        std::size_t slash = file.find_last_of("\\/");
        std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        name = name.substr(0, name.rfind('.'));
        if (!name.empty())
            modules.push_back(name);
        start = end + 1;
    }
    return modules;
}

// The entry's description from the source's message files; false when none has its code.
bool Describe(const vsp::EventLogEntry& entry, std::string* description) {
    std::string source = vsp::Utf8(entry.source);
    std::vector<std::string> strings{source};
    for (const std::u16string& text : entry.strings)
        strings.push_back(vsp::Utf8(text));
    std::vector<LPCSTR> inserts;
    for (const std::string& text : strings)
        inserts.push_back(text.c_str());
    for (const std::string& name : MessageModules(source)) {
        HMODULE module = LoadLibraryA(name.c_str());
        if (module == nullptr)
            continue;
        char text[kTextSize + 1] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                      module, static_cast<DWORD>(entry.errorCode), 0, text,
                                      kTextSize, reinterpret_cast<va_list*>(inserts.data()));
        FreeLibrary(module);
        if (length == 0)
            continue;
        *description = std::string(text, length);
        while (!description->empty() &&
               (description->back() == '\n' || description->back() == '\r'))
            description->pop_back();
        return true;
    }
    return false;
}

std::string EntryLine(const vsp::EventLogEntry& entry) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(entry.errorCode));
    std::string line = TimeText(entry.systemTime) + "  " + Printable(vsp::Utf8(entry.source)) +
                       "  " + SeverityText(entry.errorCode) + "  " + code;
    std::string description;
    if (Describe(entry, &description)) {
        line += "  " + Printable(description);
    } else {
        line += "  (no description of this code in the source's message files)";
        for (size_t i = 0; i < entry.strings.size(); ++i)
            line += (i == 0 ? "  " : " | ") + Printable(vsp::Utf8(entry.strings[i]));
    }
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
