// The kernel's case folding, by which the names of registry keys, objects and devices compare.

#include "platform/base/text.h"

namespace vsp {

namespace {

// The case mapping: upper-case ranges whose lower-case letters follow at an offset, and
// ranges where upper and lower case alternate (upper first). Beyond ASCII it covers Latin-1,
// Latin Extended-A, Greek, Cyrillic and the full-width Latin letters; dotless i, the long s
// and the final sigma's upper case are left alone, so that no two different ASCII names
// compare equal.
struct OffsetRange {
    WCHAR upperFirst;
    WCHAR upperLast;
    WCHAR offset;
};
constexpr OffsetRange kOffsetRanges[] = {
    {0x0041, 0x005A, 0x20}, {0x00C0, 0x00D6, 0x20}, {0x00D8, 0x00DE, 0x20}, {0x0391, 0x03A1, 0x20},
    {0x03A3, 0x03AB, 0x20}, {0x0400, 0x040F, 0x50}, {0x0410, 0x042F, 0x20}, {0xFF21, 0xFF3A, 0x20},
};
struct AlternatingRange {
    WCHAR first; // an upper-case letter; its lower case follows
    WCHAR last;
};
constexpr AlternatingRange kAlternatingRanges[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148},
    {0x014A, 0x0177}, {0x0179, 0x017E}, {0x0460, 0x0481},
};
constexpr WCHAR kCapitalYWithDiaeresis = 0x0178;
constexpr WCHAR kSmallYWithDiaeresis = 0x00FF;

} // namespace

WCHAR UpcaseCharacter(WCHAR c) {
    if (c < u'a')
        return c;
    for (const OffsetRange& range : kOffsetRanges)
        if (c >= range.upperFirst + range.offset && c <= range.upperLast + range.offset)
            return static_cast<WCHAR>(c - range.offset);
    for (const AlternatingRange& range : kAlternatingRanges)
        if (c > range.first && c <= range.last && (c - range.first) % 2 == 1)
            return static_cast<WCHAR>(c - 1);
    return c == kSmallYWithDiaeresis ? kCapitalYWithDiaeresis : c;
}

WCHAR DowncaseCharacter(WCHAR c) {
    if (c < u'A')
        return c;
    for (const OffsetRange& range : kOffsetRanges)
        if (c >= range.upperFirst && c <= range.upperLast)
            return static_cast<WCHAR>(c + range.offset);
    for (const AlternatingRange& range : kAlternatingRanges)
        if (c >= range.first && c < range.last && (c - range.first) % 2 == 0)
            return static_cast<WCHAR>(c + 1);
    return c == kCapitalYWithDiaeresis ? kSmallYWithDiaeresis : c;
}

std::u16string ToUpper(std::u16string_view text) {
    std::u16string upper(text);
    for (char16_t& c : upper)
        c = UpcaseCharacter(c);
    return upper;
}

std::string ToUpperAnsi(std::string_view ansi) {
    return ToAnsi(ToUpper(FromAnsi(ansi)));
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpcaseCharacter(a[i]) != UpcaseCharacter(b[i]))
            return false;
    return true;
}

} // namespace vsp
