// Requests, replies and the record's settings.

#include "configurator/sct/sct_protocol.h"

#include <cstdint>
#include <limits>
#include <variant>

namespace sct {

namespace {

// Texts a converter keeps: printable, without the field and sequence separators.
constexpr std::size_t kMaxText = 32;

// Accepts up to 32 characters, each from space to tilde except '/' and '|'. The empty text passes.
// Where char is signed, bytes above 0x7F are negative and fail the first test, so they are refused
// too.
bool IsSettingText(const std::string& text) {
    if (text.size() > kMaxText)
        return false;
    for (char c : text)
        if (c < 0x20 || c > 0x7E || c == '/' || c == '|')
            return false;
    return true;
}

// Accepts one to ten digits only, so a sign, a space or an empty text gives none. Ten digits stay
// far inside long long, so the loop cannot overflow. Checking the range of the target field is
// left to StoreNumber.
std::optional<long long> ParseDecimal(const std::string& text) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Always returns at least one part. An empty text gives one empty part, and "a//b" split on '/'
// gives "a", "" and "b", so callers may read the first part without checking.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

using Member = std::variant<std::string TConfigOmbrel::*, std::int32_t TConfigOmbrel::*,
                            std::uint16_t TConfigOmbrel::*, std::uint8_t TConfigOmbrel::*>;

// Pairs the record's and the converter's names with a pointer to the field. The variant's
// alternative decides whether the value is handled as text or as a number.
struct Entry {
    FieldSetting names;
    Member member;
};

// The baud rate travels as the converter's index; the record counts from one.
constexpr const char* kBaudSetting = "BR";

// Built once on first use. Its order is the order FieldSettings reports, and no setting name
// appears twice, so Find's first match is the only one.
const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = {
        {{"OwnerName", "ON"}, &TConfigOmbrel::OwnerName},
        {{"DeviceName", "DN"}, &TConfigOmbrel::DeviceName},
        {{"Dhcp", "DH"}, &TConfigOmbrel::Dhcp},
        {{"IpAddress", "IP"}, &TConfigOmbrel::IpAddress},
        {{"Port", "PN"}, &TConfigOmbrel::Port},
        {{"Protocol", "TP"}, &TConfigOmbrel::Protocol},
        {{"BroadcastUdp", "BU"}, &TConfigOmbrel::BroadcastUdp},
        {{"InbandCommands", "IB"}, &TConfigOmbrel::InbandCommands},
        {{"DataLogin", "DL"}, &TConfigOmbrel::DataLogin},
        {{"ConnectionTimeout", "CT"}, &TConfigOmbrel::ConnectionTimeout},
        {{"RoutingMode", "RM"}, &TConfigOmbrel::RoutingMode},
        {{"ConnectionMode", "CM"}, &TConfigOmbrel::ConnectionMode},
        {{"DestinationIp", "DI"}, &TConfigOmbrel::DestinationIp},
        {{"DestinationPort", "DP"}, &TConfigOmbrel::DestinationPort},
        {{"Gateway", "GI"}, &TConfigOmbrel::Gateway},
        {{"SubnetMask", "NM"}, &TConfigOmbrel::SubnetMask},
        {{"EdnsServer", "ES"}, &TConfigOmbrel::EdnsServer},
        {{"Password", "PW"}, &TConfigOmbrel::Password},
        {{"SerialInterface", "SI"}, &TConfigOmbrel::SerialInterface},
        {{"RtsCtsFlowControl", "FC"}, &TConfigOmbrel::RtsCtsFlowControl},
        {{"DtrMode", "DM"}, &TConfigOmbrel::DtrMode},
        {{"BaudCode", kBaudSetting}, &TConfigOmbrel::BaudCode},
        {{"Parity", "PR"}, &TConfigOmbrel::Parity},
        {{"BitsPerByte", "BB"}, &TConfigOmbrel::BitsPerByte},
        {{"SoftEntry", "SE"}, &TConfigOmbrel::SoftEntry},
        {{"OnFlyCommands", "RC"}, &TConfigOmbrel::OnFlyCommands},
        {{"FlyPassword", "FP"}, &TConfigOmbrel::FlyPassword},
        {{"NotificationBitMask", "NB"}, &TConfigOmbrel::NotificationBitMask},
        {{"MaxPacketLength", "ML"}, &TConfigOmbrel::MaxPacketLength},
        {{"InterCharDelay", "CD"}, &TConfigOmbrel::InterCharDelay},
        {{"StartOnAnyChar", "SA"}, &TConfigOmbrel::StartOnAnyChar},
        {{"UseStartChar", "UA"}, &TConfigOmbrel::UseStartChar},
        {{"StartChar", "SC"}, &TConfigOmbrel::StartChar},
        {{"UseStopChar", "UO"}, &TConfigOmbrel::UseStopChar},
        {{"StopChar", "EC"}, &TConfigOmbrel::StopChar},
        {{"PostCharCount", "PC"}, &TConfigOmbrel::PostCharCount},
        {{"PassThroughText", "PT"}, &TConfigOmbrel::PassThroughText},
        {{"AcceptConnectionFrom", "AC"}, &TConfigOmbrel::AcceptConnectionFrom},
    };
    return entries;
}

// Searches linearly by the two-letter setting name. A name not in the table gives nullptr, which
// makes SettingValue give none and StoreSetting false.
const Entry* Find(const std::string& setting) {
    for (const Entry& entry : Entries())
        if (setting == entry.names.setting)
            return &entry;
    return nullptr;
}

// The offset is added before the range check, so the limits apply to the stored value. For a
// uint8_t field, "255" fits and "256" does not; with the baud offset, "255" fails because 256
// would be stored. On any failure the field keeps its old value.
template <class Number>
bool StoreNumber(Number& field, const std::string& value, long long offset) {
    std::optional<long long> number = ParseDecimal(value);
    if (!number)
        return false;
    long long stored = *number + offset;
    if (stored < std::numeric_limits<Number>::min() || stored > std::numeric_limits<Number>::max())
        return false;
    field = static_cast<Number>(stored);
    return true;
}

} // namespace

// The reply must start with 'A' and be at least two characters long. The MAC needs six decimal
// parts of 0 to 255 each, followed by a port of 0 to 65535. "A0.1.2.3.4.5/3000" yields a reply
// with only mac and dataPort set and valid false.
std::optional<StatusReply> ParseStatusReply(const std::string& reply) {
    if (reply.size() < 2 || reply[0] != 'A')
        return std::nullopt;
    std::vector<std::string> parts = Split(reply.substr(1), '/');
    std::vector<std::string> mac = Split(parts[0], '.');
    if (mac.size() != 6)
        return std::nullopt;
    for (const std::string& part : mac) {
        std::optional<long long> value = ParseDecimal(part);
        if (!value || *value > 255)
            return std::nullopt;
    }
    StatusReply status;
    status.mac = parts[0];
    std::optional<long long> port = parts.size() > 1 ? ParseDecimal(parts[1]) : std::nullopt;
    if (!port || *port > 65535)
        return std::nullopt;
    status.dataPort = static_cast<int>(*port);
    if (parts.size() == 2 || (parts.size() == 3 && parts[2] == "L"))
        return status; // old firmware, or the firmware loader: not a working converter
    // Any other reply needs exactly four more fields: five and two status characters, joined into
    // flags, then owner and device texts that pass IsSettingText.
    if (parts.size() != 6 || parts[2].size() != 5 || parts[3].size() != 2 ||
        !IsSettingText(parts[4]) || !IsSettingText(parts[5]))
        return std::nullopt;
    status.flags = parts[2] + parts[3];
    status.owner = parts[4];
    status.deviceName = parts[5];
    // Only the first and third status characters decide this: 'N' first and anything but 'E'
    // third.
    status.valid = parts[2][0] == 'N' && parts[2][2] != 'E';
    return status;
}

// Appends '|' and the sequence in lower-case hex without leading zeros. For example, 31 gives
// "X|1f" and 0 gives "X|0".
std::string WithSequence(const std::string& request, unsigned sequence) {
    static const char kDigits[] = "0123456789abcdef";
    std::string suffix;
    do {
        suffix.insert(suffix.begin(), kDigits[sequence & 0xF]);
        sequence >>= 4;
    } while (sequence != 0);
    return request + "|" + suffix;
}

// Only the last '|' counts, so an earlier '|' stays in the text. The tail must equal the suffix
// exactly: for sequence 31, "N|1f" gives "N", while "N|01f" and "N|1F" give none.
std::optional<std::string> MatchSequence(const std::string& reply, unsigned sequence) {
    std::size_t bar = reply.rfind('|');
    if (bar == std::string::npos)
        return std::nullopt;
    std::string expected = WithSequence("", sequence);
    if (reply.compare(bar, std::string::npos, expected) != 0)
        return std::nullopt;
    return reply.substr(0, bar);
}

// Copied once from the table, so it keeps the table's order and its 38 entries.
const std::vector<FieldSetting>& FieldSettings() {
    static const std::vector<FieldSetting> names = [] {
        std::vector<FieldSetting> list;
        for (const Entry& entry : Entries())
            list.push_back(entry.names);
        return list;
    }();
    return names;
}

std::optional<std::string> SettingValue(const TConfigOmbrel& record, const std::string& setting) {
    const Entry* entry = Find(setting);
    if (entry == nullptr)
        return std::nullopt;
    // The converter counts from zero. BaudCode 4 travels as "3", and both 0 and 1 travel as "0".
    if (setting == kBaudSetting)
        return std::to_string(record.BaudCode > 1 ? record.BaudCode - 1 : 0);
    return std::visit(
        [&](auto member) -> std::optional<std::string> {
            const auto& value = record.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                // A text the converter could not keep gives none instead of a value that would
                // break the request's separators.
                if (!IsSettingText(value))
                    return std::nullopt;
                return value;
            } else {
                // Widened to long long so a uint8_t field is written as digits, not as a
                // character.
                return std::to_string(static_cast<long long>(value));
            }
        },
        entry->member);
}

bool StoreSetting(TConfigOmbrel& record, const std::string& setting, const std::string& value) {
    const Entry* entry = Find(setting);
    if (entry == nullptr)
        return false;
    // Only the baud setting is shifted, so "3" read from the converter is stored as BaudCode 4.
    long long offset = setting == kBaudSetting ? 1 : 0;
    return std::visit(
        [&](auto member) -> bool {
            auto& field = record.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
                // A refused text leaves the field unchanged.
                if (!IsSettingText(value))
                    return false;
                field = value;
                return true;
            } else {
                return StoreNumber(field, value, offset);
            }
        },
        entry->member);
}

} // namespace sct
