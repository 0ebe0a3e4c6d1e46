/*
 * Parses the device server's "X" and "U" replies into DSStatus and DSRoutingStatus. The "X" parse
 * reads from the front of a string_view with small Take helpers; TakeNumber and TakeSlash leave
 * the view untouched when they fail. It builds a local copy and assigns that to *this only when
 * one accepted form matched. The "U" parse walks NUL-terminated text with two list helpers, which
 * write in the reply's field order through null-ended arrays of int pointers.
 */
#include "applet/ds/ds_status.h"

#include "platform/win32/crt32.h"

#include <cstring>
#include <optional>

namespace {

// Same eight characters as the header's member initializer, so Clear and a freshly built DSStatus
// agree.
constexpr char kDefaultFlags[kFlagCount] = {'N', '*', '*', 'M', '*', '/', '*', '*'};

} // namespace

void DSStatus::Clear(BOOL clearMac) {
    extstatus = 0;
    if (clearMac)
        std::memset(ethernet, 0, sizeof ethernet);
    dataport = 1001;
    std::memcpy(flags, kDefaultFlags, sizeof flags);
    devicename.Empty();
    ownername.Empty();
}

namespace {

// A decimal number of at most `digits` digits and at most `maximum` at the start of `text`,
// consumed; none when there is no digit, more digits or a larger value.
std::optional<DWORD> TakeNumber(std::string_view& text, std::size_t digits, DWORD maximum) {
    std::size_t length = 0;
    DWORD value = 0;
    // The digit count is checked before each digit is added, so five digits cap value at 99999 and
    // it cannot overflow. For example, "65536" passes the count and then fails only on 65536 >
    // 0xFFFF, while "123456" stops at its sixth digit.
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
        if (++length > digits)
            return std::nullopt;
        value = value * 10 + static_cast<DWORD>(text[length - 1] - '0');
    }
    if (length == 0 || value > maximum)
        return std::nullopt;
    text.remove_prefix(length);
    return value;
}

// Six numbers 0 to 255 joined by dots and nothing else: a reply is read strictly, unlike a MAC
// a person types.
bool TakeMac(std::string_view& text, BYTE mac[6]) {
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != '.')
                return false;
            text.remove_prefix(1);
        }
        std::optional<DWORD> number = TakeNumber(text, 3, 255);
        if (!number)
            return false;
        // Bytes land as they are read, so a failure can leave earlier ones set in the target
        // array.
        mac[i] = static_cast<BYTE>(*number);
    }
    return true;
}

bool TakeSlash(std::string_view& text) {
    if (text.empty() || text.front() != '/')
        return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

BOOL DSStatus::Parse(std::string_view data) {
    Clear(TRUE);
    // Built apart from *this so that a half-read reply never shows. Its member defaults equal what
    // Clear(TRUE) sets.
    DSStatus result;
    std::string_view rest = data;
    if (data.find('\0') != std::string_view::npos || !TakeMac(rest, result.ethernet) ||
        !TakeSlash(rest))
        return FALSE;
    std::optional<DWORD> port = TakeNumber(rest, 5, 0xFFFF);
    if (!port)
        return FALSE;
    result.dataport = *port;
    BOOL parsed = FALSE;
    if (rest.empty()) {
        parsed = TRUE; // old firmware: no status information
    } else if (!TakeSlash(rest)) {
        parsed = FALSE;
    } else if (rest.size() == 1) {
        // The firmware loader answers with a single character after the data port.
        result.extstatus = 1;
        result.flags[kFlagMode] = 'L';
        parsed = TRUE;
    } else if (rest.size() >= kFlagCount && rest[kFlagSeparator] == '/') {
        std::memcpy(result.flags, rest.data(), kFlagCount);
        rest.remove_prefix(kFlagCount);
        if (rest.empty()) {
            parsed = TRUE; // the flags without the names
        } else if (TakeSlash(rest)) {
            std::size_t second = rest.find('/');
            if (second != std::string_view::npos) {
                result.ownername = CString(rest.substr(0, second));
                std::string_view device = rest.substr(second + 1);
                // The device name runs to the first "|" or the end and may itself hold slashes.
                // For example, "/own/dev|x" gives owner "own" and device "dev".
                result.devicename = CString(device.substr(0, device.find('|')));
                result.extstatus = 1;
                parsed = TRUE;
            }
        }
    }
    if (parsed)
        *this = result;
    return parsed;
}

BOOL ParseDiscoveryReply(const char* buffer, int length, DSStatus* status) {
    // The status letter is taken in either case, as every reply letter is.
    if (buffer == nullptr || length <= 0 || (buffer[0] != 'A' && buffer[0] != 'a'))
        return FALSE;
    // The letter is dropped, so a one-byte datagram leaves an empty view, which TakeMac rejects.
    return status->Parse(std::string_view(buffer + 1, static_cast<std::size_t>(length - 1)));
}

int ParseNumberList(LPCSTR* cursor, char separator, int* const targets[]) {
    int count = 0;
    const char* text = *cursor;
    // After atol, the cursor jumps past the next separator anywhere ahead, not only one right
    // after the digits. For example, "5x/7" fills 5 and then 7. Targets the text does not reach
    // keep their values.
    for (; targets[count] != nullptr && *text != '\0'; ++count) {
        *targets[count] = static_cast<int>(crt32::atol(text));
        const char* next = std::strchr(text, separator);
        text = next != nullptr ? next + 1 : text + std::strlen(text);
    }
    *cursor = text;
    return count;
}

int ParseCharacterFields(LPCSTR text, int* const targets[], const char (*alphabets)[16]) {
    int count = 0;
    for (; targets[count] != nullptr && text[count] != '\0'; ++count) {
        const char* alphabet = alphabets[count];
        // All 16 bytes are searched, padding included, but text[count] is never NUL inside the
        // loop, so padding never matches. For example, 'O' in "*EOMS" gives 2.
        const void* found = std::memchr(alphabet, text[count], 16);
        *targets[count] =
            found != nullptr ? static_cast<int>(static_cast<const char*>(found) - alphabet) : -1;
    }
    return count;
}

BOOL DSRoutingStatus::Parse(LPCSTR data) {
    if (data == nullptr)
        return FALSE;
    const char* slash = std::strchr(data, '/');
    if (slash == nullptr)
        return FALSE;
    remoteIp = CString(data, static_cast<int>(slash - data));
    const char* cursor = slash + 1;
    int* const numbers[] = {
        &remotePort,      &netToSerialData,     &netToSerialCapacity, &serialToNetCommitted,
        &serialToNetData, &serialToNetCapacity, &baudIndex,           nullptr};
    // The count is not checked, so fields the text does not reach keep earlier values. The cursor
    // ends on the first port character.
    ParseNumberList(&cursor, '/', numbers);

    static const char kPortAlphabets[5][16] = {"*O", "HF", "*R", "*EOMS", "78"};
    int* const portFields[] = {&portState, &commMode, &flowControl, &parity, &dataBits, nullptr};
    // The || short-circuits, so cursor[5] is read only after five non-NUL characters were seen.
    // For example, "OFR*8/" gives portState 1, commMode 1, flowControl 1, parity 0 and dataBits 1.
    if (ParseCharacterFields(cursor, portFields, kPortAlphabets) < 5 || cursor[5] != '/')
        return FALSE;

    static const char kLineAlphabets[4][16] = {"*R", "*C", "*T", "*S"};
    int* const lines[] = {&rts, &cts, &dtr, &dsr, nullptr};
    // Preset so that lines a short reply omits show as -1 rather than an earlier reading. For
    // example, "R*TS" gives rts 1, cts 0, dtr 1 and dsr 1.
    rts = cts = dtr = dsr = -1;
    ParseCharacterFields(cursor + 6, lines, kLineAlphabets);
    // Reached only on success. A FALSE return leaves the fields written so far and does not touch
    // valid.
    valid = 1;
    return TRUE;
}
