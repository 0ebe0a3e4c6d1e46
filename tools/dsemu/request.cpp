/*
 * Turns one command, with its framing removed, into a Request. A first byte 'D' marks a binary
 * firmware block, which is taken as it is. Any other text first loses an optional "|<hex>"
 * sequence suffix; its first letter then picks the kind, and the rest (the body) goes to a helper
 * for that kind. The helpers only fill fields or clear wellFormed, so every input yields a
 * Request.
 */
#include "tools/dsemu/request.h"

#include <string_view>

namespace dsemu {

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// An optional sign and 1 to 9 digits, nothing else.
std::optional<long> ParseDecimal(std::string_view text) {
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        position = 1;
    }
    // At most nine digits keep the value at or below 999999999, well within a long. For example,
    // "-42" sets negative, reads 4 then 42, and returns -42; a bare sign or a tenth digit gives
    // nullopt.
    if (position == text.size() || text.size() - position > 9)
        return std::nullopt;
    long value = 0;
    for (; position < text.size(); ++position) {
        if (text[position] < '0' || text[position] > '9')
            return std::nullopt;
        value = value * 10 + (text[position] - '0');
    }
    return negative ? -value : value;
}

void ParseOnFly(std::string_view body, Request& request) {
    // The letter "P" is part of the name: "PBR3" is the command "PBR" with the value 3.
    if (body.size() < 2 || !IsNameCharacter(body[0]) || !IsNameCharacter(body[1])) {
        request.wellFormed = false;
        return;
    }
    // For "PBR3" the body is "BR3": the name becomes "PBR" and the value text "3" parses to 3. For
    // "PG2" the name is "PG2" and no number is set.
    request.name = "P" + std::string(body.substr(0, 2));
    std::string_view valueText = body.substr(2);
    // Without value text, number stays empty and the request stays well formed; the handler
    // decides whether the command needs a value.
    if (valueText.empty())
        return;
    request.number = ParseDecimal(valueText);
    if (!request.number)
        request.wellFormed = false;
}

void ParseChangeIp(std::string_view body, Request& request) {
    // The password sits between the first and the last slash, so it may hold slashes itself.
    std::size_t first = body.find('/');
    std::size_t last = body.rfind('/');
    // With only one slash, first equals last and there is no room for both a password and an
    // address.
    if (first == std::string_view::npos || first == last) {
        request.wellFormed = false;
        return;
    }
    std::optional<MacReading> mac = ReadMac(body.substr(0, first));
    // The MAC must fill the whole text before the first slash; a MAC followed by extra characters
    // is refused.
    if (!mac || mac->length != first) {
        request.wellFormed = false;
        return;
    }
    request.mac = mac->mac;
    request.password = std::string(body.substr(first + 1, last - first - 1));
    request.address = std::string(body.substr(last + 1));
}

void ParseFirmwareBlock(std::span<const std::uint8_t> bytes, Request& request) {
    // The block must be exactly 131 bytes: 'D', two index bytes and 128 data bytes.
    if (bytes.size() != kFirmwareRequestSize) {
        request.wellFormed = false;
        return;
    }
    // The index is big-endian: bytes 0x01 0x02 give 258.
    request.blockIndex = static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2]);
    request.data.assign(bytes.begin() + 3, bytes.end());
}

} // namespace

std::string_view SplitSequence(std::string_view text, std::optional<std::string>& sequence) {
    sequence.reset();
    // Only the last bar counts, so "SNAx|y|1F" keeps "SNAx|y" as the text and "1F" as the
    // sequence. A suffix that is empty, longer than eight characters or not hexadecimal leaves the
    // whole text, bar included, as the command.
    std::size_t bar = text.rfind('|');
    if (bar == std::string_view::npos)
        return text;
    std::string_view digits = text.substr(bar + 1);
    if (digits.empty() || digits.size() > 8)
        return text;
    for (char c : digits) {
        if (!IsHexDigit(c))
            return text;
    }
    sequence = std::string(digits);
    return text.substr(0, bar);
}

Request ParseRequest(std::span<const std::uint8_t> bytes) {
    Request request;
    // Empty input keeps the kind Empty.
    if (bytes.empty())
        return request;
    // A firmware block is binary and never carries a sequence; its data may hold any byte.
    if (bytes[0] == 'D') {
        request.kind = RequestKind::FirmwareBlock;
        ParseFirmwareBlock(bytes, request);
        return request;
    }
    // The view borrows the caller's buffer; fields that must outlive it are copied into strings.
    std::string_view whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string_view text = SplitSequence(whole, request.sequence);
    // Input made only of a sequence suffix, such as "|1A", counts as Unknown rather than Empty.
    if (text.empty()) {
        request.kind = RequestKind::Unknown;
        return request;
    }
    std::string_view body = text.substr(1);
    switch (text[0]) {
    case 'X':
        request.kind = RequestKind::Status;
        break;
    case 'W': {
        request.kind = RequestKind::Select;
        std::optional<MacReading> mac = ReadMac(body);
        // The reading's length is not checked here, so text after the MAC does not make a Select
        // malformed.
        if (mac)
            request.mac = mac->mac;
        else
            request.wellFormed = false;
        break;
    }
    case 'L':
        request.kind = RequestKind::Login;
        request.password = std::string(body);
        break;
    case 'O':
        request.kind = RequestKind::Logout;
        break;
    case 'E':
        request.kind = RequestKind::Reboot;
        break;
    case 'I':
        request.kind = RequestKind::Initialize;
        break;
    case 'N':
        request.kind = RequestKind::SwitchToLoader;
        break;
    case 'V':
        request.kind = RequestKind::Version;
        break;
    case 'H':
        request.kind = RequestKind::Identification;
        break;
    case 'B':
        request.kind = RequestKind::Buzz;
        break;
    case 'A':
        request.kind = RequestKind::ChangeIp;
        ParseChangeIp(body, request);
        break;
    case 'U':
        request.kind = RequestKind::RoutingStatus;
        break;
    case 'C':
        request.kind = RequestKind::Connect;
        break;
    case 'G':
        request.kind = RequestKind::GetSetting;
        request.name = std::string(body);
        // The name is stored even when it is malformed; only an exact two-character name is well
        // formed.
        request.wellFormed = body.size() == kSettingNameLength && IsNameCharacter(body[0]) &&
                             IsNameCharacter(body[1]);
        break;
    case 'S':
        request.kind = RequestKind::SetSetting;
        // The value is whatever follows the two name characters, and it may be empty.
        if (body.size() >= kSettingNameLength && IsNameCharacter(body[0]) &&
            IsNameCharacter(body[1])) {
            request.name = std::string(body.substr(0, kSettingNameLength));
            request.value = std::string(body.substr(kSettingNameLength));
        } else {
            request.wellFormed = false;
        }
        break;
    case 'Q':
        request.kind = RequestKind::LoaderReset;
        break;
    case 'T':
        request.kind = RequestKind::Commit;
        break;
    case 'P':
        request.kind = RequestKind::OnFly;
        ParseOnFly(body, request);
        break;
    default:
        request.kind = RequestKind::Unknown;
        break;
    }
    return request;
}

} // namespace dsemu
