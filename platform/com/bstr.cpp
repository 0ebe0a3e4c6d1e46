/*
 * Lays out each BSTR as one malloc block: a 32-bit byte count, then the data, then three zero
 * bytes, with the BSTR pointing just past the count. Every allocator goes through AllocateBytes.
 * The length readers read the count back from in front of the pointer, and SysFreeString steps
 * back to the block's start before freeing it.
 */
#include "platform/com/bstr.h"

#include "platform/kernel/rtl.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(std::uint32_t);

// A block with room for `bytes` bytes of data and the terminating NUL character.
BSTR AllocateBytes(size_t bytes) {
    // The limit is 0x01000000 characters of two bytes, so a request beyond 0x02000000 bytes gets
    // NULL.
    if (bytes > static_cast<size_t>(vsp::com::kMaximumStringLength) * sizeof(OLECHAR))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR) + 1));
    if (block == nullptr)
        return nullptr;
    auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, kPrefix);
    // Three zero bytes follow the data so that a whole zero OLECHAR follows even an odd byte
    // count: with 3 bytes of data, bytes 3 to 5 are zero, and the character at bytes 4-5 ends the
    // string.
    std::memset(block + kPrefix + bytes, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

size_t TextLength(const OLECHAR* text) {
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

} // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr)
        return nullptr;
    size_t length = TextLength(text);
    if (length > vsp::com::kMaximumStringLength)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    BSTR string = AllocateBytes(static_cast<size_t>(length) * sizeof(OLECHAR));
    if (string == nullptr)
        return nullptr;
    if (text != nullptr)
        std::memcpy(string, text, static_cast<size_t>(length) * sizeof(OLECHAR));
    else
        std::memset(string, 0, static_cast<size_t>(length) * sizeof(OLECHAR));
    return string;
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
    BSTR string = AllocateBytes(length);
    if (string == nullptr)
        return nullptr;
    if (bytes != nullptr)
        std::memcpy(string, bytes, length);
    else
        std::memset(string, 0, length);
    return string;
}

INT SysReAllocString(BSTR* string, const OLECHAR* text) {
    if (string == nullptr)
        return FALSE;
    // The copy is made before the old string is freed, so on failure *string is left as it was. A
    // NULL text yields NULL, which frees the old string and returns TRUE.
    BSTR copy = SysAllocString(text);
    if (copy == nullptr && text != nullptr)
        return FALSE;
    SysFreeString(*string);
    *string = copy;
    return TRUE;
}

void SysFreeString(BSTR string) {
    if (string != nullptr)
        std::free(reinterpret_cast<unsigned char*>(string) - kPrefix);
}

UINT SysStringByteLen(BSTR string) {
    if (string == nullptr)
        return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, reinterpret_cast<unsigned char*>(string) - kPrefix, kPrefix);
    return length;
}

UINT SysStringLen(BSTR string) {
    // An odd byte length rounds down: 3 bytes read as 1 character.
    return SysStringByteLen(string) / sizeof(OLECHAR);
}

namespace vsp::com {

std::u16string_view View(BSTR string) {
    return string == nullptr ? std::u16string_view()
                             : std::u16string_view(string, SysStringLen(string));
}

BSTR AllocString(std::u16string_view text) {
    if (text.size() > kMaximumStringLength)
        return nullptr;
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR AllocAnsiString(std::string_view ansi) {
    return AllocString(vsp::FromAnsi(ansi));
}

std::string ToAnsi(BSTR string) {
    return vsp::ToAnsi(View(string));
}

} // namespace vsp::com
