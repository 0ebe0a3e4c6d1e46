/*
 * Helpers that back the settings tests. AnyValue hands out the member that matches a type code,
 * Listing renders compiled expression code as text, SafeLabel makes case text usable in test
 * names, and WriteFile drops fixture files on disk.
 */
#include "tests/settings/settings_test_support.h"

#include "applet/common/config_item.h"

#include <cctype>
#include <fstream>

namespace vsp::test {

void* AnyValue::For(CfgType type) {
    // The form flags are stripped first, so CFG_STRING | CFG_STORE_DWORD still selects text. Every
    // other code, integer or floating, shares the 64-bit number.
    CfgType code = CfgTypeCode(type);
    if (code == CFG_STRING)
        return &text;
    if (code == CFG_BINARY)
        return &buffer;
    return &number;
}

std::string Listing(const ExprCode& code, const ExprStringPool& pool) {
    std::string listing;
    for (const ExprInstruction& instruction : code) {
        if (!listing.empty())
            listing += ' ';
        if (instruction.kind == ExprInstruction::Kind::Operate) {
            listing += ExprOperationName(instruction.operation);
            continue;
        }
        const ExprValue& operand = instruction.operand;
        listing += "PUSH ";
        // A setting operand prints its owner's name, a string operand prints the pool entry its
        // payload indexes, and any other operand prints its payload as a signed 32-bit number.
        if (operand.storage == ExprStorage::Setting)
            listing += std::string(operand.setting->GetOwner()->GetName());
        else if (operand.type == EXPR_STRING)
            listing += "\"" + std::string(pool.at(operand.payload)) + "\"";
        else
            listing += std::to_string(static_cast<std::int32_t>(operand.payload));
    }
    return listing;
}

std::string SafeLabel(std::string_view text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string label;
    for (char character : text) {
        auto byte = static_cast<unsigned char>(character);
        if (std::isalnum(byte)) {
            label += character;
        } else {
            label += '_';
            // Each other byte becomes "_" and its two hexadecimal digits: a blank becomes "_20".
            label += kDigits[byte >> 4];
            label += kDigits[byte & 0x0F];
        }
    }
    // An empty text would give an empty name, so "_" stands in for it.
    return label.empty() ? "_" : label;
}

std::string WriteFile(const std::string& folder, const std::string& name, const std::string& text) {
    std::string path = folder + "/" + name;
    // Binary mode writes the line ends exactly as they appear in text.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace vsp::test
