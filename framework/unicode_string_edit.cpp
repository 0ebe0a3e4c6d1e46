// CUnicodeString: substrings, case, trimming, insertion, deletion and replacement.
#include "framework/unicode_string.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {

// Only space, tab, carriage return and line feed count as blanks for the trims that take no
// argument.
bool IsBlank(WCHAR character) {
    return character == u' ' || character == u'\t' || character == u'\r' || character == u'\n';
}

// A linear scan of a zero-terminated set. An empty set matches nothing, so trimming with it
// removes nothing.
bool InSet(const WCHAR* set, WCHAR character) {
    for (const WCHAR* p = set; *p != 0; ++p) {
        if (*p == character)
            return true;
    }
    return false;
}

// Assumes low <= high. Mid clips `first` first, so length - first is never negative when it
// becomes a bound.
int Clip(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

} // namespace

CUnicodeString CUnicodeString::Mid(int first, int count) const {
    int length = GetLength();
    first = Clip(first, 0, length);
    count = Clip(count, 0, length - first);
    CUnicodeString part;
    // Alloc with setLength makes part's length equal count. If the allocation comes back clipped,
    // part is emptied rather than left with a partial copy. Example: "abcdef".Mid(4, 5) clips
    // count to 2 and gives "ef".
    if (part.Alloc(count, TRUE) == count && count > 0)
        RtlCopyMemory(part.Buffer, Buffer + first, count * sizeof(WCHAR));
    else
        part.Empty();
    return part;
}

CUnicodeString CUnicodeString::Mid(int first) const {
    // `first` is not clipped here; Mid(first, count) clips both. On a 6-character string, Mid(10)
    // becomes Mid(6, -4) and gives empty, and Mid(-2) becomes Mid(0, 8) and gives the whole text.
    return Mid(first, GetLength() - first);
}

CUnicodeString CUnicodeString::Left(int count) const {
    return Mid(0, count);
}

CUnicodeString CUnicodeString::Right(int count) const {
    // Clipping the count first keeps the start at 0 or above. Right(10) on "abc" becomes Mid(0,
    // 3).
    count = Clip(count, 0, GetLength());
    return Mid(GetLength() - count, count);
}

void CUnicodeString::MakeUpper() {
    for (int i = 0; i < GetLength(); ++i)
        Buffer[i] = RtlUpcaseUnicodeChar(Buffer[i]);
}

void CUnicodeString::MakeLower() {
    for (int i = 0; i < GetLength(); ++i)
        Buffer[i] = RtlDowncaseUnicodeChar(Buffer[i]);
}

// Walks back from the end and only shortens the length; no characters move.
template <class Predicate> void CUnicodeString::TrimRightWhere(Predicate isTrimmed) {
    int length = GetLength();
    while (length > 0 && isTrimmed(Buffer[length - 1]))
        --length;
    if (length != GetLength())
        SetLengthCharacters(length);
}

template <class Predicate> void CUnicodeString::TrimLeftWhere(Predicate isTrimmed) {
    int length = GetLength();
    int first = 0;
    while (first < length && isTrimmed(Buffer[first]))
        ++first;
    if (first == 0)
        return;
    // The kept part overlaps its destination, hence RtlMoveMemory. Example: "  ab" has first = 2,
    // so two characters move to the front and the length becomes 2. A fully trimmed string moves
    // nothing and ends empty.
    RtlMoveMemory(Buffer, Buffer + first, (length - first) * sizeof(WCHAR));
    SetLengthCharacters(length - first);
}

void CUnicodeString::TrimRight() {
    TrimRightWhere(IsBlank);
}

void CUnicodeString::TrimRight(WCHAR character) {
    TrimRightWhere([character](WCHAR c) { return c == character; });
}

void CUnicodeString::TrimRight(const WCHAR* set) {
    // A null set leaves the string unchanged.
    if (set != nullptr)
        TrimRightWhere([set](WCHAR c) { return InSet(set, c); });
}

void CUnicodeString::TrimLeft() {
    TrimLeftWhere(IsBlank);
}

void CUnicodeString::TrimLeft(WCHAR character) {
    TrimLeftWhere([character](WCHAR c) { return c == character; });
}

void CUnicodeString::TrimLeft(const WCHAR* set) {
    if (set != nullptr)
        TrimLeftWhere([set](WCHAR c) { return InSet(set, c); });
}

int CUnicodeString::Delete(int index, int count) {
    int length = GetLength();
    if (index < 0)
        index = 0;
    // A negative index starts at 0. A zero count, or an index at or past the end, changes nothing.
    if (count == 0 || index >= length)
        return length;
    // A negative count, or one that runs past the end, deletes to the end. Example:
    // "abcdef".Delete(2, 10) makes the count 4 and leaves "ab", returning 2.
    if (count < 0 || count > length - index)
        count = length - index;
    RtlMoveMemory(Buffer + index, Buffer + index + count, (length - index - count) * sizeof(WCHAR));
    SetLengthCharacters(length - count);
    return length - count;
}

int CUnicodeString::Insert(int index, WCHAR character) {
    // A string that cannot grow keeps its text rather than losing its last character.
    int length = GetLength();
    // The room is secured before anything moves. With FALSE the length stays the same, so a
    // clipped Alloc returns with the text intact.
    if (Alloc(length + 1, FALSE) != length + 1)
        return length;
    index = Clip(index, 0, length);
    RtlMoveMemory(Buffer + index + 1, Buffer + index, (length - index) * sizeof(WCHAR));
    Buffer[index] = character;
    SetLengthCharacters(length + 1);
    return length + 1;
}

int CUnicodeString::Insert(int index, const WCHAR* text) {
    int length = GetLength();
    if (text == nullptr || *text == 0)
        return length;
    // wcsnlen stops at kMaxCharacters, so an over-long text is never read beyond that.
    int count = static_cast<int>(wcsnlen(text, kMaxCharacters));
    index = Clip(index, 0, length);
    // The text must not move under the copy: one inside the own buffer goes through a copy.
    CUnicodeString copy;
    // The range check covers the whole buffer (MaximumLength / 2 characters), not only the text.
    if (Buffer != nullptr && text >= Buffer && text < Buffer + MaximumLength / 2) {
        if (copy.Alloc(count, TRUE) != count)
            return length;
        RtlCopyMemory(copy.Buffer, text, count * sizeof(WCHAR));
        text = copy.Buffer;
    }
    // As much as fits: the text first, then what room is left of the tail.
    int newLength = Alloc(length + count, FALSE);
    // A clipped Alloc cuts the inserted text first and the tail second. Example: capacity 10,
    // length 8, index 3 and a 5-character text give inserted 5 and tail 2, for a length of 10.
    int inserted = count < newLength - index ? count : newLength - index;
    int tail = newLength - index - inserted;
    if (tail > length - index)
        tail = length - index;
    // The tail moves right before the text is copied in, and the regions overlap.
    RtlMoveMemory(Buffer + index + inserted, Buffer + index, tail * sizeof(WCHAR));
    RtlCopyMemory(Buffer + index, text, inserted * sizeof(WCHAR));
    SetLengthCharacters(index + inserted + tail);
    return index + inserted + tail;
}

int CUnicodeString::Remove(WCHAR character) {
    int length = GetLength();
    int kept = 0;
    // One pass that compacts in place and keeps the order; the return value is the number of
    // characters removed.
    for (int i = 0; i < length; ++i) {
        if (Buffer[i] != character)
            Buffer[kept++] = Buffer[i];
    }
    if (kept != length)
        SetLengthCharacters(kept);
    return length - kept;
}

int CUnicodeString::Replace(WCHAR oldCharacter, WCHAR newCharacter) {
    if (oldCharacter == newCharacter)
        return 0;
    int replaced = 0;
    for (int i = 0; i < GetLength(); ++i) {
        if (Buffer[i] == oldCharacter) {
            Buffer[i] = newCharacter;
            ++replaced;
        }
    }
    return replaced;
}

int CUnicodeString::Replace(const WCHAR* pattern, const WCHAR* replacement) {
    if (pattern == nullptr || *pattern == 0)
        return 0;
    if (replacement == nullptr)
        replacement = u"";
    int length = GetLength();
    int patternLength = static_cast<int>(wcsnlen(pattern, kMaxCharacters));
    int replacementLength = static_cast<int>(wcsnlen(replacement, kMaxCharacters));
    int occurrences = 0;
    // Matches do not overlap, because the next search starts past the match: "aaaa" holds "aa"
    // twice.
    for (int i = Find(pattern); i >= 0; i = Find(pattern, i + patternLength))
        ++occurrences;
    if (occurrences == 0)
        return 0;
    // The product is computed in long long so the int does not overflow. Example: "a-b-c" with "-"
    // replaced by "--" gives 5 + 1*2 = 7.
    long long newLength =
        length + static_cast<long long>(replacementLength - patternLength) * occurrences;
    if (newLength > kMaxCharacters)
        return 0;
    // Built aside, so that the pattern and the replacement may come from this string itself; a
    // string that cannot hold the result stays as it was.
    CUnicodeString result;
    if (result.Alloc(static_cast<int>(newLength), TRUE) != newLength)
        return 0;
    int from = 0;
    int to = 0;
    // This string has not changed since the counting pass, so this loop meets the same occurrences
    // again.
    for (int i = Find(pattern); i >= 0; i = Find(pattern, i + patternLength)) {
        RtlCopyMemory(result.Buffer + to, Buffer + from, (i - from) * sizeof(WCHAR));
        to += i - from;
        RtlCopyMemory(result.Buffer + to, replacement, replacementLength * sizeof(WCHAR));
        to += replacementLength;
        from = i + patternLength;
    }
    RtlCopyMemory(result.Buffer + to, Buffer + from, (length - from) * sizeof(WCHAR));
    // This string grows only once the result is complete; a failure here leaves the old text and
    // returns 0.
    if (Alloc(static_cast<int>(newLength), FALSE) != newLength)
        return 0;
    RtlCopyMemory(Buffer, result.Buffer, newLength * sizeof(WCHAR));
    SetLengthCharacters(static_cast<int>(newLength));
    return occurrences;
}

RUXEN_END_NAMESPACE
