// Text, number and file helpers.

#include "platform/vcl/sysutils.h"

#include "platform/vcl/classes.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/file_api.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace vsp::vcl {

std::string IntToStr(long long value) {
    return std::to_string(value);
}

int StrToInt(const std::string& text) {
    size_t position = 0;
    bool negative = false;
    // At most one sign is taken: in "+-5" the '-' is not a digit, so the text fails.
    if (position < text.size() && (text[position] == '-' || text[position] == '+'))
        negative = text[position++] == '-';
    long long value = 0;
    size_t digits = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]));
         ++position, ++digits) {
        value = value * 10 + (text[position] - '0');
        // Accumulation stops once past INT_MAX + 1 so the long long cannot overflow on long digit
        // runs; the unread digits then leave position short of the end and the text fails. INT_MAX
        // + 1 itself is kept so that "-2147483648" negates to INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    // Empty text, a lone sign, trailing characters or blanks, and values outside int all throw:
    // "2147483648" fails, "-2147483648" passes.
    if (digits == 0 || position != text.size() || value > INT_MAX || value < INT_MIN)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int>(value);
}

int StrToIntDef(const std::string& text, int fallback) {
    try {
        // Only conversion errors turn into the fallback; any other exception passes through.
        return StrToInt(text);
    } catch (const EConvertError&) {
        return fallback;
    }
}

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    // Every byte up to the space, control characters included, counts as blank.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

std::string UpperCase(const std::string& text) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        // Only ASCII letters change; bytes from 0x80 up are kept as they are, so code-page or
        // multibyte text is not altered.
        return c < 0x80 ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    });
    return upper;
}

std::string StringReplaceAll(const std::string& text, const std::string& from,
                             const std::string& to) {
    if (from.empty())
        return text;
    std::string result;
    size_t position = 0;
    // The search resumes after each match, so matches never overlap: "aaa" with "aa" replaced by
    // "b" gives "ba".
    for (size_t found; (found = text.find(from, position)) != std::string::npos;
         position = found + from.size())
        result += text.substr(position, found - position) + to;
    return result + text.substr(position);
}

std::string Copy(const std::string& text, int index, int count) {
    // An index below 1 starts at the first character, and substr clips the count, so Copy("abc",
    // 2, 5) is "bc".
    if (index < 1)
        index = 1;
    if (count <= 0 || static_cast<size_t>(index) > text.size())
        return std::string();
    return text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

bool FileExists(const std::string& path) {
    // Sharing read and write lets a file another process holds open for writing still count;
    // without backup semantics a directory does not open, so a folder reports false.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

std::string ExtractFilePath(const std::string& path) {
    // "C:\dir\a.txt" gives "C:\dir\"; a name with no separator gives an empty string.
    size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

} // namespace vsp::vcl
