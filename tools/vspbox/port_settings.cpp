/*
 * Checks the NAME=VALUE settings of the port commands against one table and turns each into what
 * the library takes. MakeSettings builds the table once. A setting stored in a device-key number
 * borrows that number's range, and every other key number is appended as a KeyNumber setting.
 * CheckPortSetting finds a name in any case and parses the text by its Kind into a CheckedSetting:
 * a Variant, a fill function for collections, or a device-key number. ApplyPortSetting later puts
 * that into a configuration object, CheckSettingsTogether tests pairs of values, and
 * PrintPortSettings lists the table with the library's defaults.
 */
#include "tools/vspbox/port_settings.h"

#include "automation/address_text.h"
#include "platform/kernel/rtl.h"
#include "portkey/port_key_values.h"
#include "tools/vspbox/automation.h"
#include "tools/vspbox/printable.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace vspbox {

namespace {

// KeyNumber: a number of the device key that the library keeps without a property.
enum class Kind {
    PortName,
    Text,
    Address,
    Number,
    Choice,
    Flag,
    Bytes,
    StopChars,
    Destinations,
    KeyNumber
};

// One row of the settings table; `key`, when set, points into portkey's number table, and
// MakeSettings uses it to tell which key numbers already have a word here.
struct Setting {
    const char* name;
    Kind kind;
    long lowest = 0; // numbers: the range; texts and lists: the length
    long highest = 0;
    std::vector<const char*> choices; // a choice's words, for 0, 1, ...
    const char* meaning = "";
    // Where the configuration object keeps it, when that is not the property of its name.
    const char* member = nullptr;
    // The device key's number it is stored in, whose range it takes; none for the others.
    const portkey::NumberValue* key = nullptr;
};

// Bounds for the PortName and Text kinds, and for the COM numbers that IsDosDevice leaves usable
// as port names.
constexpr long kLongestPortName = 64;
constexpr long kHighestComNumber = 255;
constexpr long kLongestFriendlyName = 128;
constexpr long kMostStartChars = 3;
// The stop characters as the port's character dialog offers them: three, each with up to
// portkey::kMostPostCharacters bytes that still belong to the packet after it.
constexpr long kMostStopChars = 3;
// A destination table: a switch prefix, switch and substitute IDs of a few bytes, and a bound on
// the entries (each one a key of the port's device key).
constexpr long kLongestSwitchBytes = 16;
constexpr long kMostDestinations = 64;
// The word for an empty list in Bytes, StopChars and Destinations values: it gives an empty byte
// array or clears the collection.
constexpr char kEmptyList[] = "none";
// The device key's numbers that no one sets: the library decides the substitution itself when
// it stores a port's settings (whether a COM port of that name exists already).
constexpr std::string_view kDecidedByTheLibrary[] = {"Subst"};

// A property of the library's configuration objects kept in the device key's number `key`,
// with that number's range.
Setting Stored(const char* name, Kind kind, std::string_view key, std::vector<const char*> choices,
               const char* meaning) {
    // FindNumber's row is used without a check, so `key` must be a name in portkey's table; the
    // setting takes that row's lowest and highest, which ChoiceOf and ReadNumber then enforce.
    const portkey::NumberValue* row = portkey::FindNumber(key);
    return {name,
            kind,
            static_cast<long>(row->lowest),
            static_cast<long>(row->highest),
            std::move(choices),
            meaning,
            nullptr,
            row};
}

// The library's properties, then, under its stored name, every other number of the device key:
// a number added to the key's list is a setting without a word here.
std::vector<Setting> MakeSettings() {
    // This order is the order of SettingNames, of the printed list and of FindSetting's search.
    std::vector<Setting> settings = {
        {"Name", Kind::PortName, 1, kLongestPortName, {}, "the port's COM name"},
        {"FriendlyName", Kind::Text, 1, kLongestFriendlyName, {}, "the name the device list shows"},
        Stored("TxErrorHandling", Kind::Choice, "AutoDiscard", {"tehPromptUser", "tehAutoDiscard"},
               "a failed send asks the user, or is only reported"),
        Stored("DataLogging", Kind::Flag, "RXTXLogging", {},
               "every block sent and received goes to the monitor"),
        Stored("TransportProtocol", Kind::Choice, "TransportProtocol", {"tpUDP", "tpTCP"},
               "UDP or TCP"),
        Stored("OnTheFlyCommands", Kind::Choice, "OnFly",
               {"ofcDisabled", "ofcOutOfBand", "ofcInBand", "ofcFFEscape"},
               "line settings for the device server: none, out-of-band over UDP, in-band in the "
               "data (TCP only), or 0xFF escaped without commands (TCP only)"),
        Stored("ConnectionTimeout", Kind::Number, "ConnectionTimeout", {},
               "minutes without traffic before the connection is dropped; 0 never"),
        Stored("DisconnectTimeout", Kind::Number, "DisconnectTimeout", {},
               "milliseconds for a TCP connection to close (kept; the port always waits 5000)"),
        Stored("RoutingMode", Kind::Choice, "RoutingMode",
               {"rmServer", "rmClientServer", "rmClient"},
               "the port waits for the device server, connects and accepts, or only connects"),
        Stored("ConnectionMode", Kind::Choice, "ConnectMode", {"cmImmediatly", "cmOnData"},
               "connects when the port is opened, or when data are to be sent"),
        Stored("ListeningPort", Kind::Number, "LocalDataPort", {},
               "the local data port; 0 any (always any when the port only connects)"),
        Stored("DestinationMode", Kind::Choice, "DestinationMode",
               {"dmSingleDestination", "dmMultiDestination"},
               "one destination, or several chosen by a switch prefix in the data"),
        {"Address",
         Kind::Address,
         0,
         0,
         {},
         "the device server: an IPv4 address (127.0.0.5), or a MAC address (00:01:02:03:04:05 or "
         "0.1.2.3.4.5) that is looked up"},
        {"Port", Kind::Number, 0, portkey::kHighestDataPort, {}, "the device server's data port"},
        {"SwitchPrefix",
         Kind::Bytes,
         0,
         kLongestSwitchBytes,
         {},
         "DestinationMode=1: the bytes that start a switch to another destination in the data",
         "MultiDestinations.Prefix"},
        {"Destinations",
         Kind::Destinations,
         0,
         kMostDestinations,
         {},
         "DestinationMode=1: the destinations, each chosen by the switch ID that follows "
         "SwitchPrefix in the data (and sent as the substitute ID when one is given)",
         "MultiDestinations"},
        Stored("SendDataImmediatly", Kind::Flag, "SendImmediatly", {},
               "every write leaves at once"),
        Stored("ForceNewPackets", Kind::Flag, "ForceNewPacket", {},
               "kept for the tools; nothing depends on it"),
        Stored("UseMaxDelay", Kind::Flag, "UseMaxDelay", {},
               "a started packet leaves MaxDelay ms after the last write"),
        Stored("UseStartStopChars", Kind::Flag, "UseStartStopChars", {},
               "packets are framed by start and stop characters"),
        Stored("MaxDelay", Kind::Number, "MaxDelay", {}, "milliseconds, for UseMaxDelay"),
        Stored("MaxLength", Kind::Number, "MaxLength", {}, "the packet size in bytes"),
        Stored("StartOnAnyChar", Kind::Flag, "StartOnAny", {}, "any byte starts a packet"),
        {"StartChars",
         Kind::Bytes,
         0,
         kMostStartChars,
         {},
         "the characters that start a packet, as hex:02,03"},
        {"StopChars",
         Kind::StopChars,
         0,
         kMostStopChars,
         {},
         "the characters that end a packet, each with the number of bytes after it that still "
         "belong to the packet"},
    };
    // The match is by address, so a row counts as named only when a Stored setting holds that very
    // element of kNumbers.
    for (const portkey::NumberValue& row : portkey::kNumbers) {
        bool named = std::ranges::any_of(
            settings, [&row](const Setting& setting) { return setting.key == &row; });
        // A row that is neither named nor decided by the library (Subst) becomes a KeyNumber
        // setting under the row's own name and range.
        if (!named &&
            std::ranges::find(kDecidedByTheLibrary, row.name) == std::end(kDecidedByTheLibrary))
            // The stored names come from string literals, so each one ends in a NUL.
            settings.push_back({row.name.data(),
                                Kind::KeyNumber,
                                static_cast<long>(row.lowest),
                                static_cast<long>(row.highest),
                                {},
                                "a number of the port's device key, which the port-manager library "
                                "keeps without a property",
                                nullptr,
                                &row});
    }
    return settings;
}

// Built on first use and kept for the process, so the Setting pointers that FindSetting returns
// stay valid.
const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = MakeSettings();
    return settings;
}

// Lowers both sides byte by byte with std::tolower; texts of different length never match, so
// "COM" does not match "COM3".
bool SameWord(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Returns the first row in table order whose name matches in any case, or null for an unknown
// name.
const Setting* FindSetting(std::string_view name) {
    for (const Setting& setting : Settings())
        if (SameWord(setting.name, name))
            return &setting;
    return nullptr;
}

// Gives "Name, FriendlyName, TxErrorHandling, ..." for the message about an unknown setting.
std::string SettingNames() {
    std::string names;
    for (const Setting& setting : Settings())
        names += (names.empty() ? "" : ", ") + std::string(setting.name);
    return names;
}

// "0 to 65534", "0 (tpUDP) or 1 (tpTCP)", ...: what the setting takes.
std::string Allowed(const Setting& setting) {
    // Text, Number and KeyNumber use this: lowest 0 and highest 100 give "a whole number from 0 to
    // 100".
    std::string range = std::to_string(setting.lowest) + " to " + std::to_string(setting.highest);
    switch (setting.kind) {
    case Kind::PortName:
        return "COM1 to COM" + std::to_string(kHighestComNumber) + ", or another name of 1 to " +
               std::to_string(setting.highest) +
               " letters and digits that is no number (7, 1e3) and names no DOS device (CON, "
               "PRN, AUX, NUL, LPT1, ...)";
    case Kind::Text:
        return range + " printable characters";
    case Kind::Address:
        return "an IPv4 address (up to four numbers 0 to 255 with dots, the missing ones 0), "
               "or a MAC address (six hex bytes of one or two digits with : or -, or six numbers "
               "0 to 255 with dots)";
    case Kind::Number:
    case Kind::KeyNumber:
        return "a whole number from " + range;
    // Commas go between the words and " or " before the last one: {"tpUDP", "tpTCP"} gives "0
    // (tpUDP) or 1 (tpTCP)", and four words give "0 (a), 1 (b), 2 (c) or 3 (d)".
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
        return "hex: and up to " + std::to_string(setting.highest) + " bytes, as hex:02,03, or " +
               kEmptyList;
    case Kind::StopChars:
        return "hex: and up to " + std::to_string(setting.highest) +
               " characters, each with +N for 0 to " +
               std::to_string(portkey::kMostPostCharacters) +
               " bytes after it, as hex:0D+1,03, or " + kEmptyList;
    case Kind::Destinations:
        return "up to " + std::to_string(setting.highest) +
               " entries SWITCH[/SUBST]@ADDRESS:PORT separated by \";\", the IDs as 1 to " +
               std::to_string(kLongestSwitchBytes) +
               " hex bytes with commas, as 41@127.0.0.5:1001;42,43/5A@127.0.0.6:1001, or " +
               kEmptyList;
    }
    return "";
}

// A decimal number within [lowest, highest]; no sign, no spaces, no other base.
bool ReadNumber(const std::string& text, long lowest, long highest, long* value) {
    // At most ten digits, and digits only, so std::stoll neither throws nor overflows (9999999999
    // fits a long long); "+5", " 5" and "0x5" fail, while "007" reads as 7.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long long number = std::stoll(text);
    if (number < lowest || number > highest)
        return false;
    *value = static_cast<long>(number);
    return true;
}

// Case-blind: "com7" leaves the prefix loop, reads "7" in 1 to 255 and is usable; "COM07" (leading
// zero), "COM256" (out of range) and "LPT2" count as devices; "COMX" has a non-digit and "COM"
// alone is too short, so neither does.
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
        // Returns on the first prefix that matches with a digit tail, so a name is never tested
        // against both prefixes.
        return SameWord(prefix, "LPT") || number[0] == '0' ||
               !ReadNumber(number, 1, kHighestComNumber, &value);
    }
    return false;
}

// A script's index that converts to a number is a position in the port list ("7", "1e3"): a
// port of such a name could not be found by it.
bool ReadsAsNumber(const std::string& name) {
    vsp::com::Variant text(vsp::FromAnsi(name));
    vsp::com::Variant number;
    // Only whether the conversion to VT_I4 succeeds matters; the converted number in `number` is
    // dropped.
    return SUCCEEDED(VariantChangeType(number.Receive(), text.Get(), 0, VT_I4));
}

// Checks run in this order: length in bytes, letters and digits only (so "MY-PORT" fails on the
// '-'), then DOS device names, then names that read as numbers.
bool IsPortName(const std::string& name, long longest) {
    if (name.empty() || static_cast<long>(name.size()) > longest)
        return false;
    if (!std::ranges::all_of(name,
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return false;
    return !IsDosDevice(name) && !ReadsAsNumber(name);
}

// Length counts bytes from `lowest` to `highest`; bytes below 0x20 and 0x7F fail, and bytes from
// 0x80 up pass.
bool IsPrintableText(const std::string& text, long lowest, long highest) {
    auto length = static_cast<long>(text.size());
    return length >= lowest && length <= highest && std::ranges::all_of(text, [](char c) {
               auto byte = static_cast<unsigned char>(c);
               return byte >= 0x20 && byte != 0x7F;
           });
}

// The address texts as the library reads them, so that what is checked here is what the port
// gets.
bool IsAddress(const std::string& text) {
    portman::DestinationAddress address;
    // Only the result counts; the parsed address is dropped, and MakeValue keeps the original
    // text.
    return portman::ParseAddress(text, &address);
}

// Hex bytes separated by commas ("41,0D"), from `least` to `most` of them.
bool ReadHexBytes(const std::string& text, long least, long most, std::vector<BYTE>* bytes) {
    // The upper bound goes to HexBytes and the lower one is checked afterwards: stop characters
    // ask for exactly 1 byte, switch IDs for 1 to 16, and substitutes for 0 to 16.
    return Automation::HexBytes(text, static_cast<std::size_t>(most), bytes) &&
           static_cast<long>(bytes->size()) >= least;
}

// A collection of the configuration object (its stop characters, its destinations).
vsp::com::ComPtr<IDispatch> Collection(IDispatch* config, const char* member, std::string* error) {
    Automation::Result got = Automation::Call(config, member);
    // A failed call, or a result that is not an object, gives null along with the error; the fill
    // functions stop on null.
    vsp::com::ComPtr<IDispatch> collection = got.Ok() ? Automation::Object(got.value) : nullptr;
    if (!collection)
        *error = std::string(member) + " cannot be read: " + got.error;
    return collection;
}

// Calls `member` of a collection; false with `error` (naming `what`) when the library refuses.
bool CollectionCall(IDispatch* collection, const char* member,
                    std::vector<vsp::com::Variant> arguments, const std::string& what,
                    std::string* error) {
    Automation::Result call = Automation::Call(collection, member, std::move(arguments));
    // The message starts with `what`, as in "StopChars=hex:0D+1: " followed by the library's error
    // text.
    if (!call.Ok())
        *error = what + ": " + call.error;
    return call.Ok();
}

// "hex:0D+1,03": the stop characters with their post-character counts, filled into the
// configuration's collection.
bool MakeStopChars(const Setting& setting, const std::string& text, CheckedSetting* checked) {
    // "hex:0D+1,03" gives (0x0D, 1) and (0x03, 0): an item without "+N" has a count of 0.
    std::vector<std::pair<BYTE, LONG>> entries;
    if (text != kEmptyList) {
        if (!text.starts_with("hex:"))
            return false;
        std::string list = text.substr(4);
        // The `!list.empty()` test makes "hex:" an empty list; the size check rejects a fourth
        // item before it is added, so three is the most.
        for (std::size_t start = 0; !list.empty();) {
            std::size_t comma = list.find(',', start);
            std::string item =
                list.substr(start, comma == std::string::npos ? comma : comma - start);
            std::size_t plus = item.find('+');
            std::vector<BYTE> character;
            long count = 0;
            if (!ReadHexBytes(item.substr(0, plus), 1, 1, &character) ||
                (plus != std::string::npos &&
                 !ReadNumber(item.substr(plus + 1), 0, portkey::kMostPostCharacters, &count)) ||
                static_cast<long>(entries.size()) >= setting.highest)
                return false;
            entries.emplace_back(character[0], count);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    // The entries and text are captured by value, and the fill runs later on a configuration
    // object: RemoveAll, then AddNew for each entry, so the collection ends holding just the
    // listed characters. A failure partway leaves the entries added so far.
    checked->fill = [entries, text](IDispatch* config, std::string* error) {
        vsp::com::ComPtr<IDispatch> stopChars = Collection(config, "StopChars", error);
        if (!stopChars ||
            !CollectionCall(stopChars.Get(), "RemoveAll", {}, "StopChars=" + text, error))
            return false;
        for (const auto& [character, count] : entries)
            if (!CollectionCall(
                    stopChars.Get(), "AddNew",
                    {vsp::com::Variant(static_cast<LONG>(character)), vsp::com::Variant(count)},
                    "StopChars=" + text, error))
                return false;
        return true;
    };
    return true;
}

// One parsed destination entry; `substId` is empty when no substitute was given.
struct DestinationText {
    std::vector<BYTE> switchId;
    std::vector<BYTE> substId;
    std::string address;
    LONG port = 0;
};

// "41@127.0.0.5:1001;42,43/5A@127.0.0.6:1001": the destination table, filled into the
// configuration's collection (its switch prefix stays as it is).
bool MakeDestinations(const Setting& setting, const std::string& text, CheckedSetting* checked) {
    std::vector<DestinationText> entries;
    if (text != kEmptyList) {
        // An empty text is not "none", so its single empty item fails at the '@' test.
        std::size_t start = 0;
        for (;;) {
            std::size_t semicolon = text.find(';', start);
            std::string item =
                text.substr(start, semicolon == std::string::npos ? semicolon : semicolon - start);
            std::size_t at = item.find('@');
            // The port follows the last colon, so a MAC address keeps its own colons:
            // "41@00:01:02:03:04:05:1001" gives the address "00:01:02:03:04:05" and the port 1001;
            // a colon found only before the '@' is refused.
            std::size_t colon = item.rfind(':');
            if (at == std::string::npos || colon == std::string::npos || colon < at ||
                static_cast<long>(entries.size()) >= setting.highest)
                return false;
            std::string ids = item.substr(0, at);
            std::size_t slash = ids.find('/');
            DestinationText entry;
            entry.address = item.substr(at + 1, colon - at - 1);
            long port = 0;
            if (!ReadHexBytes(ids.substr(0, slash), 1, kLongestSwitchBytes, &entry.switchId) ||
                (slash != std::string::npos &&
                 !ReadHexBytes(ids.substr(slash + 1), 0, kLongestSwitchBytes, &entry.substId)) ||
                !IsAddress(entry.address) ||
                !ReadNumber(item.substr(colon + 1), 0, portkey::kHighestDataPort, &port))
                return false;
            entry.port = static_cast<LONG>(port);
            entries.push_back(std::move(entry));
            if (semicolon == std::string::npos)
                break;
            start = semicolon + 1;
        }
    }
    // Clears the table the same way as the stop characters; the table's Prefix is set only by
    // SwitchPrefix's own fill.
    checked->fill = [entries, text](IDispatch* config, std::string* error) {
        vsp::com::ComPtr<IDispatch> table = Collection(config, "MultiDestinations", error);
        if (!table || !CollectionCall(table.Get(), "RemoveAll", {}, "Destinations=" + text, error))
            return false;
        for (const DestinationText& entry : entries)
            if (!CollectionCall(table.Get(), "AddNew",
                                {Automation::ByteArray(entry.switchId),
                                 Automation::ByteArray(entry.substId),
                                 vsp::com::Variant(vsp::FromAnsi(entry.address)),
                                 vsp::com::Variant(entry.port)},
                                "Destinations=" + text, error))
                return false;
        return true;
    };
    return true;
}

// Words are tried first in any case, then a plain number in the key row's range: for
// TransportProtocol both "tptcp" and "1" give 1; anything else gives `found` false and 0.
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
bool MakeValue(const Setting& setting, const std::string& text, CheckedSetting* checked) {
    // Each kind fills only its own part of `checked`: a Variant, a fill function or a device-key
    // number; the error message is left to CheckPortSetting.
    vsp::com::Variant* value = &checked->value;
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
    case Kind::KeyNumber: {
        long number = 0;
        if (!ReadNumber(text, setting.lowest, setting.highest, &number))
            return false;
        // No Variant is made; `inDeviceKey` makes ApplyPortSetting skip the setting, and the
        // number travels in `checked`.
        checked->inDeviceKey = true;
        checked->number = static_cast<std::uint32_t>(number);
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
        // Only "1" and "0" as digits; "true" and "false" in any case; "yes" fails.
        if (text == "1" || SameWord(text, "true"))
            *value = vsp::com::Variant::Boolean(true);
        else if (text == "0" || SameWord(text, "false"))
            *value = vsp::com::Variant::Boolean(false);
        else
            return false;
        return true;
    case Kind::Bytes: {
        std::vector<BYTE> bytes;
        if (text != kEmptyList && (!text.starts_with("hex:") ||
                                   !ReadHexBytes(text.substr(4), 0, setting.highest, &bytes)))
            return false;
        *value = Automation::ByteArray(bytes);
        // SwitchPrefix names "MultiDestinations.Prefix": the fill reads the MultiDestinations
        // collection and puts its Prefix. ApplyPortSetting then uses the fill in place of `value`.
        if (setting.member != nullptr) {
            // A part of a collection (the switch prefix of the destinations).
            std::string member = setting.member;
            std::size_t dot = member.find('.');
            checked->fill = [member, dot, bytes, text, name = std::string(setting.name)](
                                IDispatch* config, std::string* error) {
                vsp::com::ComPtr<IDispatch> collection =
                    Collection(config, member.substr(0, dot).c_str(), error);
                if (!collection)
                    return false;
                Automation::Result put = Automation::Put(collection.Get(), member.substr(dot + 1),
                                                         Automation::ByteArray(bytes));
                if (!put.Ok())
                    *error = name + "=" + Printable(text) + ": " + put.error;
                return put.Ok();
            };
        }
        // The bytes count as read only when ByteArray gave a Variant that is not VT_EMPTY.
        return value->Get()->vt != VT_EMPTY;
    }
    case Kind::StopChars:
        return MakeStopChars(setting, text, checked);
    case Kind::Destinations:
        return MakeDestinations(setting, text, checked);
    }
    return false;
}

// A default value as the setting's own values are written.
std::string FormatDefault(const Setting& setting, const vsp::com::Variant& value) {
    // PortName and Text show a description, not the library's value, since the library makes these
    // per port.
    const VARIANT* v = value.Get();
    switch (setting.kind) {
    case Kind::PortName:
        return "the first free COM name";
    case Kind::Text:
        return "made from the port's name";
    case Kind::Flag:
        return v->vt == VT_BOOL ? (v->boolVal != VARIANT_FALSE ? "1" : "0") : "unknown";
    case Kind::Choice:
        // A VT_I4 of 1 for TransportProtocol prints "1 (tpTCP)"; a value outside the words falls
        // through to Describe.
        if (v->vt == VT_I4 && v->lVal >= 0 && v->lVal < static_cast<LONG>(setting.choices.size()))
            return std::to_string(v->lVal) + " (" + setting.choices[v->lVal] + ")";
        break;
    case Kind::Bytes:
        // An empty byte array, described as "hex:", prints as "none".
        if (Automation::Describe(value) == "hex:")
            return kEmptyList;
        break;
    case Kind::StopChars:
    case Kind::Destinations: {
        vsp::com::ComPtr<IDispatch> collection = Automation::Object(value);
        Automation::Result count =
            collection ? Automation::Call(collection.Get(), "Count") : Automation::Result{};
        // A count of 0 prints "none" and a count of 2 prints "2 entries"; a missing collection or
        // count prints "unknown".
        if (count.Ok() && count.value.Get()->vt == VT_I4)
            return count.value.Get()->lVal == 0
                       ? kEmptyList
                       : std::to_string(count.value.Get()->lVal) + " entries";
        return "unknown";
    }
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
    // A bad value gives "MaxLength=abc: MaxLength takes a whole number from ...", and an empty one
    // gives "... needs a value: ...".
    if (!MakeValue(*setting, text, checked)) {
        std::string what = setting->name;
        *error = what + "=" + Printable(text) + ": " + what +
                 (text.empty() ? " needs a value: " : " takes ") + Allowed(*setting);
        return false;
    }
    // The table's spelling replaces the user's, so "maxlength" is put and reported as "MaxLength";
    // `name` and `text` are set only on success.
    checked->name = setting->name;
    checked->text = text;
    return true;
}

bool ApplyPortSetting(IDispatch* config, const CheckedSetting& setting, std::string* error) {
    // Order matters: device-key numbers come first, then collection fills, and only then a plain
    // put of `value` under the setting's name.
    if (setting.inDeviceKey)
        return true; // the configuration object has no place for it
    if (setting.fill)
        return setting.fill(config, error);
    Automation::Result put = Automation::Put(config, setting.name, setting.value);
    if (!put.Ok())
        *error = setting.name + "=" + Printable(setting.text) + ": " + put.error;
    return put.Ok();
}

bool CheckSettingsTogether(const SettingsTogether& values, std::string* error) {
    // 0 is tpUDP; OnTheFlyCommands 2 (ofcInBand) and 3 (ofcFFEscape) are refused over it.
    if (values.transportProtocol == 0 && values.onTheFlyCommands > 1) {
        *error = "OnTheFlyCommands=" + std::to_string(values.onTheFlyCommands) +
                 " needs TransportProtocol=1 (tpTCP); over UDP it is 0 (ofcDisabled) or 1 "
                 "(ofcOutOfBand)";
        return false;
    }
    // The library stores no such port (its own words: "Switch string cannot be NULL"), so a
    // port added so would refuse every later change.
    if (values.destinationMode == 1 && values.switchPrefixLength == 0) {
        *error = "DestinationMode=1 needs a SwitchPrefix (SwitchPrefix=hex:1B, say): the bytes "
                 "in the data that choose the destination";
        return false;
    }
    return true;
}

void PrintPortSettings(std::ostream& out,
                       const std::function<vsp::com::Variant(const std::string&)>& defaultOf) {
    for (const Setting& setting : Settings()) {
        // `defaultOf` gets the member path, so SwitchPrefix asks for "MultiDestinations.Prefix"
        // and Destinations for "MultiDestinations"; it is not called for KeyNumber settings.
        std::string member = setting.member != nullptr ? setting.member : setting.name;
        // The library shows no default of a number it has no property for: a new port gets the
        // one of the key's list.
        std::string defaultText = setting.kind == Kind::KeyNumber
                                      ? std::to_string(setting.key->defaultValue)
                                      : FormatDefault(setting, defaultOf(member));
        // Each setting prints "  NAME: meaning", then an indented line with what it takes and ";
        // default ..."; a setting stored in a key number adds a third line naming that number.
        out << "  " << setting.name << ": " << setting.meaning << "\n      " << Allowed(setting)
            << "; default " << Printable(defaultText) << "\n";
        if (setting.key != nullptr)
            out << "      stored in the device key as " << setting.key->name << "\n";
    }
}

} // namespace vspbox
