/*
 * Holds the table of known settings, each with a validation rule, a range, a default and the first
 * firmware generation that has it, and builds each generation's defaults from that table. Settings
 * keeps two maps, factory defaults and current values, which start out equal. Set changes only
 * names already present, and only with values that pass IsValidSetting. AdoptGeneration adds or
 * removes table entries to match a generation, and RestoreDefaults copies the defaults back. Free
 * helpers parse numbers, plain text and version strings.
 */
#include "tools/dsemu/settings.h"

#include "tools/dsemu/converter.h"

#include <algorithm>
#include <array>

namespace dsemu {

namespace {

enum class Rule { Number, Address, OwnAddress, DestinationAddress, Password, Text };

struct KnownSetting {
    const char* name;
    Rule rule;
    long minimum;
    long maximum;
    const char* defaultValue;
    // Generations compare by order: a setting exists on the generation named here and on every
    // later one.
    FirmwareGeneration since = FirmwareGeneration::Old;
};

constexpr FirmwareGeneration kV3 = FirmwareGeneration::Classic;

// Defaults are stored as text; the rules check values only through Set.
constexpr std::array kKnownSettings{
    KnownSetting{setting::kIp, Rule::OwnAddress, 0, 0, "127.0.0.2"},
    KnownSetting{setting::kGateway, Rule::Address, 0, 0, "0.0.0.0"},
    KnownSetting{setting::kNetmask, Rule::Address, 0, 0, "255.0.0.0"},
    KnownSetting{setting::kPort, Rule::Number, 0, 65535, "1001"},
    KnownSetting{setting::kTransport, Rule::Number, 0, 1, "0"},
    KnownSetting{setting::kDestination, Rule::DestinationAddress, 0, 0, "0.0.0.0"},
    KnownSetting{setting::kDestinationPort, Rule::Number, 0, 65535, "1001"},
    KnownSetting{setting::kRouting, Rule::Number, 0, 2, "0"},
    KnownSetting{setting::kConnect, Rule::Number, 0, 3, "0"},
    KnownSetting{setting::kOnFly, Rule::Number, 0, 1, "1"},
    KnownSetting{setting::kInband, Rule::Number, 0, 1, "0", kV3},
    KnownSetting{setting::kBaud, Rule::Number, 0, 11, "3"},
    KnownSetting{setting::kParity, Rule::Number, 0, 4, "0"},
    KnownSetting{setting::kFlow, Rule::Number, 0, 1, "0"},
    KnownSetting{setting::kDataBits, Rule::Number, 0, 1, "1"},
    KnownSetting{setting::kNotify, Rule::Number, 0, 255, "20", kV3},
    KnownSetting{setting::kNotifyPort, Rule::Number, 0, 1, "0", kV3},
    KnownSetting{setting::kDhcp, Rule::Number, 0, 1, "0", kV3},
    KnownSetting{setting::kPassword, Rule::Password, 0, 0, ""},
    KnownSetting{setting::kOwner, Rule::Text, 0, 0, "", kV3},
    KnownSetting{setting::kDeviceName, Rule::Text, 0, 0, "", kV3},
    KnownSetting{setting::kIdleTime, Rule::Number, 0, 255, "0", FirmwareGeneration::Current},
};

const KnownSetting* FindKnown(const std::string& name) {
    for (const KnownSetting& known : kKnownSettings) {
        // This is a linear search over the 22 table entries.
        if (name == known.name)
            return &known;
    }
    return nullptr;
}

bool FollowsRule(NetworkScope scope, Rule rule, long minimum, long maximum,
                 const std::string& value) {
    switch (rule) {
    case Rule::Number: {
        std::optional<long> number = ParseNumber(value);
        return number && *number >= minimum && *number <= maximum;
    }
    case Rule::Address:
        return ParseIpv4(value).has_value();
    case Rule::OwnAddress: {
        std::optional<Ipv4> address = ParseIpv4(value);
        return address && IsAllowedAddress(scope, *address);
    }
    case Rule::DestinationAddress: {
        std::optional<Ipv4> address = ParseIpv4(value);
        // An address equal to zero is accepted in any scope; any other address must be allowed in
        // the scope.
        return address && (*address == 0 || IsAllowedAddress(scope, *address));
    }
    case Rule::Password:
        return IsPlainText(value, kMaxPasswordLength);
    case Rule::Text:
        return IsPlainText(value, kMaxTextLength);
    }
    return false;
}

} // namespace

std::optional<long> ParseNumber(const std::string& text) {
    // Unlike the request parser's ParseDecimal, this takes no sign; nine digits at most keep the
    // value below one billion.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsPlainText(const std::string& text, std::size_t limit) {
    if (text.size() > limit)
        return false;
    for (char c : text) {
        // Control characters, bytes outside printable ASCII, '/' and '|' are all refused.
        if (c < 0x20 || c > 0x7E || c == '/' || c == '|')
            return false;
    }
    return true;
}

int PackedVersion(const std::string& firmware) {
    std::size_t position = firmware.find('V');
    if (position == std::string::npos)
        position = firmware.find('v');
    if (position == std::string::npos)
        return 0;
    // Reads up to three digits and returns -1 when there is no digit.
    auto number = [&](std::size_t& at) {
        int value = -1;
        for (std::size_t digits = 0; at < firmware.size() && digits < 3; ++at, ++digits) {
            char c = firmware[at];
            if (c < '0' || c > '9')
                break;
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        }
        return value;
    };
    std::size_t at = position + 1;
    int major = number(at);
    if (major < 0)
        return 0;
    int minor = 0;
    if (at < firmware.size() && firmware[at] == '.') {
        ++at;
        minor = std::max(number(at), 0);
    }
    // For example, "V3.51" gives 3 and 51 and returns 0x0333 (819), while "V3" gives 0x0300. For
    // "V1234" only "123" is read, so the major number is 123; a three-digit number above 255 loses
    // its high bits to the mask.
    return (major & 0xFF) << 8 | (minor & 0xFF);
}

FirmwareGeneration GenerationOf(const std::string& firmware) {
    int version = PackedVersion(firmware);
    // A text without a version counts as current firmware.
    if (version == 0 || version >= (3 << 8 | 51))
        return FirmwareGeneration::Current;
    return version < (3 << 8) ? FirmwareGeneration::Old : FirmwareGeneration::Classic;
}

std::map<std::string, std::string> BuiltInSettings(FirmwareGeneration generation) {
    std::map<std::string, std::string> settings;
    for (const KnownSetting& known : kKnownSettings)
        if (known.since <= generation)
            settings[known.name] = known.defaultValue;
    return settings;
}

bool IsOffered(FirmwareGeneration generation, const std::string& name) {
    const KnownSetting* known = FindKnown(name);
    // A name that is not in the table is offered on every generation.
    return known == nullptr || known->since <= generation;
}

bool IsValidSetting(NetworkScope scope, const std::string& name, const std::string& value) {
    // Converter rules come first; nullopt means the name is not a converter setting. Then the
    // table rules apply, and any other name needs only plain text.
    if (std::optional<bool> valid = IsValidConverterSetting(name, value))
        return *valid;
    if (const KnownSetting* known = FindKnown(name))
        return FollowsRule(scope, known->rule, known->minimum, known->maximum, value);
    return IsPlainText(value, kMaxTextLength);
}

Settings::Settings(NetworkScope scope, std::map<std::string, std::string> defaults)
    : m_scope(scope), m_defaults(std::move(defaults)), m_values(m_defaults) {}

std::optional<std::string> Settings::Get(const std::string& name) const {
    auto found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

SettingResult Settings::Set(const std::string& name, const std::string& value) {
    auto found = m_values.find(name);
    // A name missing from the current values is refused even when its value would be valid, for
    // example Inband after AdoptGeneration has removed it for Old firmware.
    if (found == m_values.end())
        return SettingResult::UnknownName;
    if (!IsValidSetting(m_scope, name, value))
        return SettingResult::InvalidValue;
    found->second = value;
    return SettingResult::Stored;
}

void Settings::SetFactoryValue(const std::string& name, const std::string& value) {
    // Both maps change, so a later RestoreDefaults returns to this value.
    m_defaults[name] = value;
    m_values[name] = value;
}

void Settings::RestoreDefaults(bool keepIp) {
    // The current IP is copied before the maps are replaced; with keepIp it survives the reset.
    std::string ip = m_values[setting::kIp];
    m_values = m_defaults;
    if (keepIp)
        m_values[setting::kIp] = ip;
}

void Settings::AdoptGeneration(FirmwareGeneration generation) {
    for (const KnownSetting& known : kKnownSettings) {
        if (known.since <= generation) {
            // try_emplace leaves existing values and factory overrides untouched, so a newer
            // generation only adds the missing settings; an older one drops the newer settings
            // together with their stored values.
            m_defaults.try_emplace(known.name, known.defaultValue);
            m_values.try_emplace(known.name, known.defaultValue);
        } else {
            m_defaults.erase(known.name);
            m_values.erase(known.name);
        }
    }
}

long Settings::Number(const std::string& name, long fallback) const {
    std::optional<std::string> text = Get(name);
    if (!text)
        return fallback;
    // A stored text that is not a plain digit string, such as an address, yields the fallback.
    std::optional<long> number = ParseNumber(*text);
    return number ? *number : fallback;
}

} // namespace dsemu
