#include "applet/ds/ds_status.h"

#include "applet/common/mac_text.h"
#include "platform/win32/crt32.h"

#include <cstring>

namespace {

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

BOOL DSStatus::Parse(LPCSTR data) {
    Clear(TRUE);
    if (data == nullptr || !TextToMac(data, ethernet))
        return FALSE;
    const char* slash = std::strchr(data, '/');
    if (slash == nullptr)
        return FALSE;
    dataport = static_cast<DWORD>(crt32::atol(slash + 1)) & 0xFFFF;
    const char* status = std::strchr(slash + 1, '/');
    if (status == nullptr)
        return TRUE; // old firmware: no status information
    ++status;
    std::size_t length = std::strlen(status);
    if (length == 1) {
        // The firmware loader answers with a single character after the data port.
        extstatus = 1;
        flags[kFlagMode] = 'L';
        return TRUE;
    }
    if (length < kFlagCount)
        return TRUE;
    std::memcpy(flags, status, kFlagCount);
    const char* names = status + kFlagCount;
    if (*names == '/') {
        const char* second = std::strchr(names + 1, '/');
        if (second != nullptr) {
            ownername = CString(names + 1, static_cast<int>(second - names - 1));
            const char* end = std::strchr(second + 1, '|');
            devicename = end != nullptr ? CString(second + 1, static_cast<int>(end - second - 1))
                                        : CString(second + 1);
            extstatus = 1;
        }
    }
    return TRUE;
}

BOOL ParseDiscoveryReply(const char* buffer, int length, DSStatus* status) {
    // The status letter is taken in either case, as every reply letter is.
    if (buffer == nullptr || length <= 0 || (buffer[0] != 'A' && buffer[0] != 'a'))
        return FALSE;
    // The datagram need not end with a NUL: parse a terminated copy.
    CString data(buffer + 1, length - 1);
    return status->Parse(data);
}

int ParseNumberList(LPCSTR* cursor, char separator, int* const targets[]) {
    int count = 0;
    const char* text = *cursor;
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
    ParseNumberList(&cursor, '/', numbers);

    static const char kPortAlphabets[5][16] = {"*O", "HF", "*R", "*EOMS", "78"};
    int* const portFields[] = {&portState, &commMode, &flowControl, &parity, &dataBits, nullptr};
    if (ParseCharacterFields(cursor, portFields, kPortAlphabets) < 5 || cursor[5] != '/')
        return FALSE;

    static const char kLineAlphabets[4][16] = {"*R", "*C", "*T", "*S"};
    int* const lines[] = {&rts, &cts, &dtr, &dsr, nullptr};
    rts = cts = dtr = dsr = -1;
    ParseCharacterFields(cursor + 6, lines, kLineAlphabets);
    valid = 1;
    return TRUE;
}
