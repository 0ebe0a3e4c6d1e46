#pragma once
// Helpers of the settings tests: storage for a value of any type, and a readable listing of
// compiled expression code.

#include "applet/common/byte_buffer.h"
#include "applet/common/cfg_type.h"
#include "applet/common/expr_types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vsp::test {

// A value of any settings type: a number of up to 8 bytes, a text or a byte buffer.
struct AnyValue {
    std::uint64_t number = 0;
    CString text;
    CByteBuffer buffer;

    void* For(CfgType type);
};

// "PUSH 10", "PUSH \"text\"", "PUSH x" (a setting), operation names; separated by blanks.
std::string Listing(const ExprCode& code, const ExprStringPool& pool);

// A test-name-safe form of a case's text: letters and digits as they are, any other character
// as "_" and its two hexadecimal digits. Parameterised cases print themselves with it, so that
// their test names are readable, unique and free of blanks and semicolons.
std::string SafeLabel(std::string_view text);

// Writes text to a new file in folder and returns its path.
std::string WriteFile(const std::string& folder, const std::string& name, const std::string& text);

} // namespace vsp::test
