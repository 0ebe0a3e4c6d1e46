// The digest word: a setting of the tools' key, with the maker's word as its default.

#include "platform/win32/registry.h"
#include "signing/signature.h"

#include <cstring>

namespace nvlsign {

namespace {
constexpr const char* kSettingsKey = "Software\\OMBREL\\nvlsign";
constexpr const char* kDigestWordValue = "DigestWord";
constexpr const char* kDefaultDigestWord = "OMBREL";
} // namespace

// Starts from the default word, so an absent key or value returns true with the default. It
// returns false only for a stored value that is not six characters between 0x21 and 0x7E.
bool ReadDigestWord(char (&word)[kDigestWordLength + 1]) {
    std::memcpy(word, kDefaultDigestWord, kDigestWordLength + 1);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return true;
    // The buffer holds one byte more than a valid word and its NUL, and the query is given one
    // byte less than the buffer. The text therefore stays NUL-terminated, and a longer value
    // fails.
    char text[kDigestWordLength + 2] = {};
    DWORD type = 0;
    DWORD size = sizeof text - 1;
    LONG result = RegQueryValueExA(key, kDigestWordValue, nullptr, &type,
                                   reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (result == ERROR_FILE_NOT_FOUND)
        return true;
    bool valid =
        result == ERROR_SUCCESS && type == REG_SZ && std::strlen(text) == kDigestWordLength;
    for (DWORD i = 0; valid && i < kDigestWordLength; ++i)
        valid = text[i] > 0x20 && text[i] < 0x7F;
    if (!valid) {
        Diagnostic("HKLM\\Software\\OMBREL\\nvlsign\\DigestWord must be 6 ASCII characters");
        return false;
    }
    std::memcpy(word, text, kDigestWordLength + 1);
    return true;
}

} // namespace nvlsign
