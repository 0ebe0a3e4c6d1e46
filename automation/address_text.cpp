/*
 * Converts destination address text to and from DestinationAddress values. ParseAddress caps the
 * length, tries the MAC parser and falls back to the IPv4 parser. Both parsers read decimal groups
 * through ReadDecimal, which stops above 255, and they write the address only on success, so a
 * refused text leaves it as it was. FormatAddress and MacRegistryText go the other way, producing
 * colon-separated hex or dotted decimal.
 */
#include "automation/address_text.h"

#include <cctype>
#include <cstdio>

namespace portman {

namespace {

constexpr size_t kMaximumText = 260;

bool IsDecimal(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

int HexValue(char c) {
    if (IsDecimal(c))
        return c - '0';
    // The unsigned char cast keeps tolower and isdigit defined for bytes above 127.
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

// Decimal digits from `at`: their value (at most 255 accepted by the caller), false when a
// value passes 255 (no overflow on long digit runs).
bool ReadDecimal(std::string_view text, size_t* at, unsigned* value) {
    *value = 0;
    while (*at < text.size() && IsDecimal(text[*at])) {
        *value = *value * 10 + static_cast<unsigned>(text[*at] - '0');
        // The check runs after each digit, so the value is at most 2559 when it is refused, and
        // "0000255" still reads as 255; a run with no digits gives 0 and true.
        if (*value > 255)
            return false;
        ++*at;
    }
    return true;
}

} // namespace

bool ParseMacAddress(std::string_view text, DestinationAddress* address) {
    std::array<BYTE, 6> mac{};
    size_t at = 0;
    if (text.find('.') != std::string_view::npos) {
        for (int group = 0; group < 6; ++group) {
            if (group > 0) {
                if (at >= text.size() || text[at] != '.')
                    return false;
                ++at;
            }
            // A group may be empty, but it cannot start at the end of the text.
            if (at >= text.size())
                return false;
            unsigned value = 0;
            if (!ReadDecimal(text, &at, &value))
                return false;
            mac[group] = static_cast<BYTE>(value);
        }
        // After the sixth group at most its one separator.
        if (at < text.size() && text[at] == '.')
            ++at;
        if (at != text.size())
            return false;
    } else {
        for (int group = 0; group < 6; ++group) {
            if (at >= text.size())
                return false; // a group cannot start at the end of the text
            int high = HexValue(text[at]);
            if (high < 0)
                return false;
            unsigned value = static_cast<unsigned>(high);
            ++at;
            // The second hex digit is optional: "0:a:b:1:2:3" gives 00 0a 0b 01 02 03.
            if (at < text.size() && HexValue(text[at]) >= 0) {
                value = value * 16 + static_cast<unsigned>(HexValue(text[at]));
                ++at;
            }
            mac[group] = static_cast<BYTE>(value);
            // Ending before the sixth group only delays refusal, because the next group finds no
            // text. One separator after the sixth group is accepted, and "-" and ":" may be mixed.
            if (at == text.size())
                continue;
            if (text[at] != '-' && text[at] != ':')
                return false;
            ++at;
        }
        if (at != text.size())
            return false;
    }
    address->macIpMapping = true;
    address->ip = kLoopbackIp;
    address->ethernet = mac;
    return true;
}

bool ParseIpAddress(std::string_view text, DestinationAddress* address) {
    unsigned octets[4] = {};
    size_t at = 0;
    for (int group = 0; group < 4; ++group) {
        if (at >= text.size())
            break; // the remaining groups are empty
        if (!ReadDecimal(text, &at, &octets[group]))
            return false;
        if (at == text.size())
            break;
        if (text[at] != '.')
            return false;
        ++at;
    }
    if (at != text.size())
        return false; // something follows the fourth group and its one "."
    address->macIpMapping = false;
    address->ip = octets[0] << 24 | octets[1] << 16 | octets[2] << 8 | octets[3];
    address->ethernet.fill(0);
    return true;
}

bool ParseAddress(std::string_view text, DestinationAddress* address) {
    if (text.size() >= kMaximumText)
        return false;
    return ParseMacAddress(text, address) || ParseIpAddress(text, address);
}

std::string FormatAddress(const DestinationAddress& address) {
    // 32 bytes fit the longest outputs: 17 characters for a MAC and 15 for IPv4.
    char text[32];
    if (address.macIpMapping) {
        const std::array<BYTE, 6>& m = address.ethernet;
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3],
                      m[4], m[5]);
    } else {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address.ip >> 24) & 0xFF,
                      (address.ip >> 16) & 0xFF, (address.ip >> 8) & 0xFF, address.ip & 0xFF);
    }
    return text;
}

std::string MacRegistryText(const std::array<BYTE, 6>& mac) {
    // Six numbers of up to three digits plus five dots come to at most 23 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u.%u.%u", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

} // namespace portman
