#include "tools/vspbox/port_settings.h"

#include "platform/kernel/rtl.h"
#include "platform/net/policy.h"
#include "tools/vspbox/automation.h"
#include "tools/vspbox/printable.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace vspbox {

namespace {

enum class Kind { PortName, Text, Address, Number, Choice, Flag, Bytes };

struct Setting {
    const char* name;
    Kind kind;
    long lowest = 0; // numbers: the range; texts and byte lists: the length
    long highest = 0;
    std::vector<const char*> choices; // a choice's words, for 0, 1, ...
    const char* meaning = "";
};

constexpr long kLongestPortName = 64;
constexpr long kHighestComNumber = 255;
constexpr long kLongestFriendlyName = 128;
constexpr long kMostStartChars = 3;
// The idle time-out is armed in milliseconds as a signed 32-bit count.
constexpr long kLongestIdleMinutes = 35791;
constexpr long kLongestWait = 2147483647;

const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = {
        {"Name", Kind::PortName, 1, kLongestPortName, {}, "the port's COM name"},
        {"FriendlyName", Kind::Text, 1, kLongestFriendlyName, {}, "the name the device list shows"},
        {"TxErrorHandling",
         Kind::Choice,
         0,
         1,
         {"tehPromptUser", "tehAutoDiscard"},
         "a failed send asks the user, or is only reported"},
        {"DataLogging", Kind::Flag, 0, 1, {}, "every block sent and received goes to the monitor"},
        {"TransportProtocol", Kind::Choice, 0, 1, {"tpUDP", "tpTCP"}, "UDP or TCP"},
        {"OnTheFlyCommands",
         Kind::Choice,
         0,
         3,
         {"ofcDisabled", "ofcOutOfBand", "ofcInBand", "ofcFFEscape"},
         "line settings for the device server: none, out-of-band over UDP, in-band in the data "
         "(TCP only), or 0xFF escaped without commands (TCP only)"},
        {"ConnectionTimeout",
         Kind::Number,
         0,
         kLongestIdleMinutes,
         {},
         "minutes without traffic before the connection is dropped; 0 never"},
        {"DisconnectTimeout",
         Kind::Number,
         0,
         kLongestWait,
         {},
         "milliseconds for a TCP connection to close (kept; the port always waits 5000)"},
        {"RoutingMode",
         Kind::Choice,
         0,
         2,
         {"rmServer", "rmClientServer", "rmClient"},
         "the port waits for the device server, connects and accepts, or only connects"},
        {"ConnectionMode",
         Kind::Choice,
         0,
         1,
         {"cmImmediatly", "cmOnData"},
         "connects when the port is opened, or when data are to be sent"},
        {"ListeningPort",
         Kind::Number,
         0,
         65534,
         {},
         "the local data port; 0 any (always any when the port only connects)"},
        {"DestinationMode",
         Kind::Choice,
         0,
         1,
         {"dmSingleDestination", "dmMultiDestination"},
         "one destination, or several chosen by a switch prefix in the data"},
        {"Address",
         Kind::Address,
         0,
         0,
         {},
         "the device server: an IPv4 address (127.0.0.5), or a MAC address (00:01:02:03:04:05 or "
         "0.1.2.3.4.5) that is looked up"},
        {"Port", Kind::Number, 1, 65534, {}, "the device server's data port"},
        {"SendDataImmediatly", Kind::Flag, 0, 1, {}, "every write leaves at once"},
        {"ForceNewPackets", Kind::Flag, 0, 1, {}, "kept for the tools; nothing depends on it"},
        {"UseMaxDelay",
         Kind::Flag,
         0,
         1,
         {},
         "a started packet leaves MaxDelay ms after the last write"},
        {"UseStartStopChars",
         Kind::Flag,
         0,
         1,
         {},
         "packets are framed by start and stop characters"},
        {"MaxDelay", Kind::Number, 0, 2550, {}, "milliseconds, for UseMaxDelay"},
        {"MaxLength", Kind::Number, 1, 255, {}, "the packet size in bytes"},
        {"StartOnAnyChar", Kind::Flag, 0, 1, {}, "any byte starts a packet"},
        {"StartChars",
         Kind::Bytes,
         0,
         kMostStartChars,
         {},
         "the characters that start a packet, as hex:02,03"},
    };
    return settings;
}

bool SameWord(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

const Setting* FindSetting(std::string_view name) {
    for (const Setting& setting : Settings())
        if (SameWord(setting.name, name))
            return &setting;
    return nullptr;
}

std::string SettingNames() {
    std::string names;
    for (const Setting& setting : Settings())
        names += (names.empty() ? "" : ", ") + std::string(setting.name);
    return names;
}

// "0 to 65534", "0 (tpUDP) or 1 (tpTCP)", ...: what the setting takes.
std::string Allowed(const Setting& setting) {
    std::string range = std::to_string(setting.lowest) + " to " + std::to_string(setting.highest);
    switch (setting.kind) {
    case Kind::PortName:
        return "COM1 to COM" + std::to_string(kHighestComNumber) + ", or another name of 1 to " +
               std::to_string(setting.highest) +
               " letters and digits that names no DOS device (CON, PRN, AUX, NUL, LPT1, ...)";
    case Kind::Text:
        return range + " printable characters";
    case Kind::Address:
        return "an IPv4 address (four numbers 0 to 255 with dots), or a MAC address (six hex "
               "bytes with : or -, or six numbers 0 to 255 with dots)";
    case Kind::Number:
        return "a whole number from " + range;
    case Kind::Choice: {
        std::string words;
        for (size_t i = 0; i < setting.choices.size(); ++i)
            words += (i == 0                            ? ""
                      : i + 1 == setting.choices.size() ? " or "
                                                        : ", ") +
                     std::to_string(i) + " (" + setting.choices[i] + ")";
        return words;
    }
    case Kind::Flag:
        return "0 or 1 (false or true)";
    case Kind::Bytes:
        return "hex: and up to " + std::to_string(setting.highest) + " bytes, as hex:02,03";
    }
    return "";
}

// A decimal number within [lowest, highest]; no sign, no spaces, no other base.
bool ReadNumber(const std::string& text, long lowest, long highest, long* value) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long long number = std::stoll(text);
    if (number < lowest || number > highest)
        return false;
    *value = static_cast<long>(number);
    return true;
}

bool IsDosDevice(const std::string& name) {
    for (const char* reserved : {"CON", "PRN", "AUX", "NUL"})
        if (SameWord(name, reserved))
            return true;
    // LPT and COM with a number: LPTs are never ours, COMs only 1 to 255 written plainly.
    for (const char* prefix : {"LPT", "COM"}) {
        if (name.size() <= 3 || !SameWord(name.substr(0, 3), prefix))
            continue;
        std::string number = name.substr(3);
        if (number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        long value = 0;
        return SameWord(prefix, "LPT") || number[0] == '0' ||
               !ReadNumber(number, 1, kHighestComNumber, &value);
    }
    return false;
}

bool IsPortName(const std::string& name, long longest) {
    if (name.empty() || static_cast<long>(name.size()) > longest)
        return false;
    if (!std::ranges::all_of(name,
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return false;
    return !IsDosDevice(name);
}

bool IsPrintableText(const std::string& text, long lowest, long highest) {
    auto length = static_cast<long>(text.size());
    return length >= lowest && length <= highest && std::ranges::all_of(text, [](char c) {
               auto byte = static_cast<unsigned char>(c);
               return byte >= 0x20 && byte != 0x7F;
           });
}

// Six hex bytes with ":" or "-" between them, or six decimal numbers 0 to 255 with dots.
bool IsMacAddress(const std::string& text) {
    std::vector<std::string> groups;
    char separator = text.find('.') != std::string::npos   ? '.'
                     : text.find('-') != std::string::npos ? '-'
                                                           : ':';
    size_t start = 0;
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == separator) {
            groups.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    if (groups.size() != 6)
        return false;
    for (const std::string& group : groups) {
        long value = 0;
        bool ok = separator == '.'
                      ? group.size() <= 3 && ReadNumber(group, 0, 255, &value)
                      : group.size() == 2 && std::isxdigit(static_cast<unsigned char>(group[0])) &&
                            std::isxdigit(static_cast<unsigned char>(group[1]));
        if (!ok)
            return false;
    }
    return true;
}

bool IsAddress(const std::string& text) {
    std::uint32_t ip = 0;
    return vsp::net::ParseAddress(text, &ip) || IsMacAddress(text);
}

long ChoiceOf(const Setting& setting, const std::string& text, bool* found) {
    for (size_t i = 0; i < setting.choices.size(); ++i) {
        if (SameWord(text, setting.choices[i])) {
            *found = true;
            return static_cast<long>(i);
        }
    }
    long value = 0;
    *found = ReadNumber(text, setting.lowest, setting.highest, &value);
    return value;
}

// The value of `text` for `setting`, or false.
bool MakeValue(const Setting& setting, const std::string& text, vsp::com::Variant* value) {
    switch (setting.kind) {
    case Kind::PortName:
    case Kind::Text:
    case Kind::Address: {
        bool valid = setting.kind == Kind::PortName ? IsPortName(text, setting.highest)
                     : setting.kind == Kind::Text
                         ? IsPrintableText(text, setting.lowest, setting.highest)
                         : IsAddress(text);
        if (valid)
            *value = vsp::com::Variant(vsp::FromAnsi(text));
        return valid;
    }
    case Kind::Number: {
        long number = 0;
        if (!ReadNumber(text, setting.lowest, setting.highest, &number))
            return false;
        *value = vsp::com::Variant(static_cast<LONG>(number));
        return true;
    }
    case Kind::Choice: {
        bool found = false;
        long number = ChoiceOf(setting, text, &found);
        if (found)
            *value = vsp::com::Variant(static_cast<LONG>(number));
        return found;
    }
    case Kind::Flag:
        if (text == "1" || SameWord(text, "true"))
            *value = vsp::com::Variant::Boolean(true);
        else if (text == "0" || SameWord(text, "false"))
            *value = vsp::com::Variant::Boolean(false);
        else
            return false;
        return true;
    case Kind::Bytes: {
        std::string unused;
        size_t count = text.size() <= 4 ? 0 : std::ranges::count(text, ',') + 1;
        return text.starts_with("hex:") && static_cast<long>(count) <= setting.highest &&
               Automation::Argument(text, value, &unused);
    }
    }
    return false;
}

// A default value as the setting's own values are written.
std::string FormatDefault(const Setting& setting, const vsp::com::Variant& value) {
    const VARIANT* v = value.Get();
    switch (setting.kind) {
    case Kind::PortName:
        return "the first free COM name";
    case Kind::Text:
        return "made from the port's name";
    case Kind::Flag:
        return v->vt == VT_BOOL ? (v->boolVal != VARIANT_FALSE ? "1" : "0") : "unknown";
    case Kind::Choice:
        if (v->vt == VT_I4 && v->lVal >= 0 && v->lVal < static_cast<LONG>(setting.choices.size()))
            return std::to_string(v->lVal) + " (" + setting.choices[v->lVal] + ")";
        break;
    case Kind::Bytes:
        if (Automation::Describe(value) == "hex:")
            return "none";
        break;
    default:
        break;
    }
    return Automation::Describe(value);
}

} // namespace

bool CheckPortSetting(const std::string& name, const std::string& text, CheckedSetting* checked,
                      std::string* error) {
    const Setting* setting = FindSetting(name);
    if (setting == nullptr) {
        *error = "there is no setting " + Printable(name) + "; the settings are " + SettingNames() +
                 " (vspbox port settings describes them)";
        return false;
    }
    if (!MakeValue(*setting, text, &checked->value)) {
        std::string what = setting->name;
        *error = what + "=" + Printable(text) + ": " + what +
                 (text.empty() ? " needs a value: " : " takes ") + Allowed(*setting);
        return false;
    }
    checked->name = setting->name;
    checked->text = text;
    return true;
}

bool CheckSettingsTogether(long transportProtocol, long onTheFlyCommands, std::string* error) {
    if (transportProtocol == 0 && onTheFlyCommands > 1) {
        *error = "OnTheFlyCommands=" + std::to_string(onTheFlyCommands) +
                 " needs TransportProtocol=1 (tpTCP); over UDP it is 0 (ofcDisabled) or 1 "
                 "(ofcOutOfBand)";
        return false;
    }
    return true;
}

void PrintPortSettings(std::ostream& out,
                       const std::function<vsp::com::Variant(const std::string&)>& defaultOf) {
    for (const Setting& setting : Settings())
        out << "  " << setting.name << ": " << setting.meaning << "\n      " << Allowed(setting)
            << "; default " << Printable(FormatDefault(setting, defaultOf(setting.name))) << "\n";
}

} // namespace vspbox
